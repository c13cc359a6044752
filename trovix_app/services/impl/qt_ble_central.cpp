/*
 * Turns QtBluetooth into the application's BleCentral. The discovery agent hands each sighting to
 * onDeviceSeen, which records low-energy devices by address and emits discovered. connection()
 * then builds a QtBleConnection from that record, or from the address alone. Each connection
 * creates its controller on first use. Every asynchronous platform step is turned into a coroutine
 * wait: its completion and error signals are wired to an Outcome on the coroutine frame, which is
 * awaited through awaitOutcome with the shared time-out. discoverServices must run before
 * setNotifyValue or writeWithoutResponse, because both look characteristics up in the list it
 * fills.
 */
#include "services/impl/qt_ble_central.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothLocalDevice>
#include <QCoroSignal>
#include <QLowEnergyController>
#include <QLowEnergyService>
#include <QPointer>

#include <vector>

namespace {

// True when at least one local Bluetooth device is listed; it is checked before the central or a
// connection creates platform objects.
bool hasAdapter()
{
    return !QBluetoothLocalDevice::allDevices().isEmpty();
}

// Collects the outcome of one platform operation: done() with an empty text on success,
// with the error otherwise.
class Outcome : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // An empty text is the success marker that awaitOutcome tests for.
    void succeed() { Q_EMIT done(QString()); }
    void fail(const QString &error)
    {
        // An empty error text is replaced, so a failure can never be mistaken for success.
        Q_EMIT done(error.isEmpty() ? QStringLiteral("unknown error") : error);
    }

Q_SIGNALS:
    void done(const QString &error);
};

// Waits for `outcome`; throws BleException on failure or after the time-out.
QCoro::Task<> awaitOutcome(Outcome *outcome, const QString &what)
{
    // qCoro with a time-out yields an optional of done's argument; an empty optional means the
    // time-out ran out before done was emitted.
    const auto result = co_await qCoro(outcome, &Outcome::done, QtBleCentral::operationTimeout);
    if (!result) {
        throw BleException((what + QStringLiteral(" timed out")).toStdString());
    }
    if (!result->isEmpty()) {
        throw BleException((what + QStringLiteral(" failed: ") + *result).toStdString());
    }
}

// One connection to one peripheral. It owns the controller and every service object it creates,
// since all are parented to it.
class QtBleConnection : public BleConnection
{
    Q_OBJECT
public:
    QtBleConnection(BlePeripheral peripheral, QBluetoothDeviceInfo info)
        : m_peripheral(std::move(peripheral))
        , m_info(std::move(info))
    { }

    BlePeripheral peripheral() const override { return m_peripheral; }

    QCoro::Task<> connectPeripheral() override
    {
        if (!hasAdapter()) {
            throw BleException("no Bluetooth adapter available");
        }
        // The controller is made once per connection object and reused by later connect calls, so
        // the permanent state-forwarding connections are made only once and never duplicated.
        if (!m_controller) {
            m_controller = QLowEnergyController::createCentral(m_info, this);
            QObject::connect(m_controller, &QLowEnergyController::connected, this,
                             [this] { Q_EMIT connectionStateChanged(BleConnectionState::connected); });
            QObject::connect(m_controller, &QLowEnergyController::disconnected, this,
                             [this] { Q_EMIT connectionStateChanged(BleConnectionState::disconnected); });
        }
        // A fresh Outcome on the coroutine frame for each attempt. Its connections use it as the
        // context object, so Qt drops them when it is destroyed at the end of the call, and a
        // later connected or errorOccurred signal cannot reach a dead object or an earlier
        // attempt.
        Outcome outcome;
        QObject::connect(m_controller, &QLowEnergyController::connected, &outcome, &Outcome::succeed);
        QObject::connect(m_controller, &QLowEnergyController::errorOccurred, &outcome,
                         [&outcome, this] { outcome.fail(m_controller->errorString()); });
        m_controller->connectToDevice();
        co_await awaitOutcome(&outcome, QStringLiteral("Connecting"));
    }

    QCoro::Task<QList<BleService>> discoverServices() override
    {
        if (!m_controller) {
            throw BleException("not connected");
        }
        {
            Outcome outcome;
            QObject::connect(m_controller, &QLowEnergyController::discoveryFinished, &outcome,
                             &Outcome::succeed);
            QObject::connect(m_controller, &QLowEnergyController::errorOccurred, &outcome,
                             [&outcome, this] { outcome.fail(m_controller->errorString()); });
            m_controller->discoverServices();
            co_await awaitOutcome(&outcome, QStringLiteral("Service discovery"));
        }
        QList<BleService> services;
        // Each discovered UUID gets a service object parented to this connection; a UUID for which
        // no object is made is left out of the result.
        const QList<QBluetoothUuid> uuids = m_controller->services();
        for (const QBluetoothUuid &uuid : uuids) {
            QLowEnergyService *service = m_controller->createServiceObject(uuid, this);
            if (!service) {
                continue;
            }
            // Services are detailed one after another. Only the RemoteServiceDiscovered state
            // resolves the wait; the other states pass without effect.
            Outcome outcome;
            QObject::connect(service, &QLowEnergyService::stateChanged, &outcome,
                             [&outcome](QLowEnergyService::ServiceState state) {
                                 if (state == QLowEnergyService::RemoteServiceDiscovered) {
                                     outcome.succeed();
                                 }
                             });
            QObject::connect(service, &QLowEnergyService::errorOccurred, &outcome,
                             [&outcome](QLowEnergyService::ServiceError error) {
                                 outcome.fail(QStringLiteral("service error %1").arg(int(error)));
                             });
            service->discoverDetails();
            co_await awaitOutcome(&outcome, QStringLiteral("Characteristic discovery"));
            // Notifications are matched against the known list by characteristic equality and
            // re-emitted with the handle given here; a characteristic that is not in the list is
            // ignored.
            QObject::connect(
                service, &QLowEnergyService::characteristicChanged, this,
                [this](const QLowEnergyCharacteristic &c, const QByteArray &value) {
                    for (const Known &known : m_characteristics) {
                        if (known.characteristic == c) {
                            Q_EMIT characteristicNotified(BleCharacteristic {c.uuid(), known.handle}, value);
                            return;
                        }
                    }
                });
            BleService entry {uuid, {}};
            const QList<QLowEnergyCharacteristic> characteristics = service->characteristics();
            for (const QLowEnergyCharacteristic &c : characteristics) {
                // Qt keeps attribute handles to itself: our own numbering tells them apart.
                const int handle = int(m_characteristics.size()) + 1;
                entry.characteristics << BleCharacteristic {c.uuid(), handle};
                m_characteristics.push_back(Known {handle, service, c});
            }
            services << entry;
        }
        co_return services;
    }

    QCoro::Task<> setNotifyValue(BleCharacteristic characteristic, bool enabled) override
    {
        // find throws for a characteristic that discoverServices did not register; notifications
        // also need the client characteristic configuration descriptor.
        const auto [service, c] = find(characteristic);
        const QLowEnergyDescriptor descriptor
            = c.descriptor(QBluetoothUuid::DescriptorType::ClientCharacteristicConfiguration);
        if (!descriptor.isValid()) {
            throw BleException("characteristic cannot notify");
        }
        Outcome outcome;
        QObject::connect(service, &QLowEnergyService::descriptorWritten, &outcome, &Outcome::succeed);
        QObject::connect(service, &QLowEnergyService::errorOccurred, &outcome,
                         [&outcome](QLowEnergyService::ServiceError error) {
                             outcome.fail(QStringLiteral("service error %1").arg(int(error)));
                         });
        // Any descriptorWritten signal from this service resolves the wait as success.
        service->writeDescriptor(descriptor,
                                 enabled ? QLowEnergyCharacteristic::CCCDEnableNotification
                                         : QLowEnergyCharacteristic::CCCDDisable);
        co_await awaitOutcome(&outcome, QStringLiteral("Switching notifications"));
    }

    QCoro::Task<int> maximumWriteLength() override
    {
        // The ATT header takes three bytes of the MTU.
        const int mtu = m_controller ? m_controller->mtu() : 0;
        // For example, an MTU of 247 gives 244 bytes. With no controller, or an MTU of 3 or less,
        // the answer is 20, the payload of the default 23-byte MTU.
        co_return mtu > 3 ? mtu - 3 : 20;
    }

    QCoro::Task<> writeWithoutResponse(BleCharacteristic characteristic, QByteArray value) override
    {
        const auto [service, c] = find(characteristic);
        // A write without response has no completion signal to await; only the service's error
        // state right after queuing the write is checked.
        service->writeCharacteristic(c, value, QLowEnergyService::WriteWithoutResponse);
        if (service->error() != QLowEnergyService::NoError) {
            throw BleException(QStringLiteral("write failed with service error %1")
                                   .arg(int(service->error()))
                                   .toStdString());
        }
        co_return;
    }

    QCoro::Task<> disconnectPeripheral() override
    {
        // Nothing to do when the device was never connected or is already unconnected.
        if (!m_controller || m_controller->state() == QLowEnergyController::UnconnectedState) {
            co_return;
        }
        // The QPointer guards against the controller being deleted during disconnectFromDevice.
        // The wait is skipped when the disconnect has already finished, and a time-out on it is
        // not reported as an error.
        QPointer<QLowEnergyController> controller = m_controller;
        controller->disconnectFromDevice();
        if (controller && controller->state() != QLowEnergyController::UnconnectedState) {
            co_await qCoro(controller.data(), &QLowEnergyController::disconnected,
                           QtBleCentral::operationTimeout);
        }
    }

private:
    // Both the handle and the UUID must match, so a characteristic from another connection object,
    // or one that was never discovered, throws.
    std::pair<QLowEnergyService *, QLowEnergyCharacteristic>
    find(const BleCharacteristic &characteristic) const
    {
        for (const Known &known : m_characteristics) {
            if (known.handle == characteristic.handle && known.characteristic.uuid() == characteristic.uuid) {
                return {known.service, known.characteristic};
            }
        }
        throw BleException("unknown characteristic");
    }

    BlePeripheral m_peripheral;
    QBluetoothDeviceInfo m_info;
    QLowEnergyController *m_controller = nullptr;
    // A characteristic registered by discoverServices: its handle, the service that owns it and
    // Qt's characteristic object.
    struct Known
    {
        int handle;
        QLowEnergyService *service;
        QLowEnergyCharacteristic characteristic;
    };
    std::vector<Known> m_characteristics;
};

// Any host mode other than powered off, whether connectable or discoverable, counts as powered on.
BleAdapterState stateOf(QBluetoothLocalDevice::HostMode mode)
{
    return mode == QBluetoothLocalDevice::HostPoweredOff ? BleAdapterState::poweredOff
                                                         : BleAdapterState::poweredOn;
}

} // namespace

QtBleCentral::QtBleCentral(QObject *parent)
    : BleCentral(parent)
{
    // Without an adapter no local device is made, so adapterState reports unsupported and no state
    // changes are emitted.
    if (hasAdapter()) {
        m_localDevice = std::make_unique<QBluetoothLocalDevice>();
        QObject::connect(
            m_localDevice.get(), &QBluetoothLocalDevice::hostModeStateChanged, this,
            [this](QBluetoothLocalDevice::HostMode mode) { Q_EMIT adapterStateChanged(stateOf(mode)); });
    }
}

QtBleCentral::~QtBleCentral() = default;

BleAdapterState QtBleCentral::adapterState() const
{
    if (!m_localDevice || !m_localDevice->isValid()) {
        return BleAdapterState::unsupported;
    }
    return stateOf(m_localDevice->hostMode());
}

BlePeripheral QtBleCentral::peripheralOf(const QBluetoothDeviceInfo &info)
{
    // For example, address 11:22:33:44:55:66 fills bytes 10 to 15 with 0x11 to 0x66 after ten zero
    // bytes, giving the UUID 00000000-0000-0000-0000-112233445566. The address text is the key
    // that connection() looks up in m_seen.
    QByteArray bytes(16, '\0');
    const quint64 address = info.address().toUInt64();
    for (int i = 0; i < 6; ++i) {
        bytes[10 + i] = char((address >> (8 * (5 - i))) & 0xFF);
    }
    return BlePeripheral {QUuid::fromRfc4122(bytes), info.address().toString()};
}

BleDiscovery QtBleCentral::discoveryOf(const QBluetoothDeviceInfo &info)
{
    BleAdvertisement advertisement;
    // An empty name leaves the advertisement's name unset.
    if (!info.name().isEmpty()) {
        advertisement.name = info.name();
    }
    advertisement.serviceUuids = info.serviceUuids();
    return BleDiscovery {peripheralOf(info), advertisement, info.rssi()};
}

void QtBleCentral::onDeviceSeen(const QBluetoothDeviceInfo &info)
{
    // Classic-only devices are skipped. Every sighting, including updates, overwrites the record
    // for its address and emits discovered again, so a listener sees a device many times.
    if (!(info.coreConfigurations() & QBluetoothDeviceInfo::LowEnergyCoreConfiguration)) {
        return;
    }
    m_seen.insert(info.address().toString(), info);
    Q_EMIT discovered(discoveryOf(info));
}

QCoro::Task<> QtBleCentral::startDiscovery()
{
    if (!hasAdapter()) {
        throw BleException("no Bluetooth adapter available");
    }
    // The agent is made once and reused by later starts, which keeps its two signal connections
    // single.
    if (!m_agent) {
        m_agent = new QBluetoothDeviceDiscoveryAgent(this);
        m_agent->setLowEnergyDiscoveryTimeout(0); // until stopped
        QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
                         [this](const QBluetoothDeviceInfo &info) { onDeviceSeen(info); });
        QObject::connect(m_agent, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
                         [this](const QBluetoothDeviceInfo &info) { onDeviceSeen(info); });
    }
    m_agent->start(QBluetoothDeviceDiscoveryAgent::LowEnergyMethod);
    // A start failure is read from the agent right after start and thrown with the agent's text.
    if (m_agent->error() != QBluetoothDeviceDiscoveryAgent::NoError) {
        throw BleException(m_agent->errorString().toStdString());
    }
    co_return;
}

QCoro::Task<> QtBleCentral::stopDiscovery()
{
    if (m_agent && m_agent->isActive()) {
        m_agent->stop();
    }
    co_return;
}

std::unique_ptr<BleConnection> QtBleCentral::connection(const BlePeripheral &peripheral)
{
    // For an address never seen, value() gives an invalid info, and a minimal low-energy info is
    // built from the address alone so a controller can still be created.
    QBluetoothDeviceInfo info = m_seen.value(peripheral.address);
    if (!info.isValid()) {
        info = QBluetoothDeviceInfo(QBluetoothAddress(peripheral.address), QString(), 0);
        info.setCoreConfigurations(QBluetoothDeviceInfo::LowEnergyCoreConfiguration);
    }
    return std::make_unique<QtBleConnection>(peripheral, info);
}

#include "qt_ble_central.moc"
