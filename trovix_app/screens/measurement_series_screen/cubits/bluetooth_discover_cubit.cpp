/*
 * Keeps the Bluetooth discovery state of a device dialog: the adapter state, whether a discovery
 * runs, the devices found and whether all devices are shown. The holder follows the central's
 * adapter-state and discovery signals from construction until onClose cuts them. A powered-on
 * adapter starts a discovery, and any other state sets an error and clears the list. Found devices
 * pass a name and service filter and replace earlier sightings of the same peripheral. A start
 * that finishes after the holder closed is stopped in the background.
 */
#include "screens/measurement_series_screen/cubits/bluetooth_discover_cubit.h"

#include "env.h"
#include "service_locator.h"
#include "util/logger.h"

#include <QCoroTimer>

// poweredOn breaks out of the switch so that every path returns, including a value outside the
// listed ones.
QString bleAdapterStateName(BleAdapterState state)
{
    switch (state) {
    case BleAdapterState::unknown:
        return QStringLiteral("unknown");
    case BleAdapterState::unsupported:
        return QStringLiteral("unsupported");
    case BleAdapterState::unauthorized:
        return QStringLiteral("unauthorized");
    case BleAdapterState::poweredOff:
        return QStringLiteral("poweredOff");
    case BleAdapterState::poweredOn:
        break;
    }
    return QStringLiteral("poweredOn");
}

namespace {
// When either side has an address, only addresses count, ignoring case: "AA:01" matches "aa:01",
// but an address never matches an empty one. Uuids are compared only when both addresses are
// empty.
bool samePeripheral(const BlePeripheral &a, const BlePeripheral &b)
{
    if (!a.address.isEmpty() || !b.address.isEmpty()) {
        return a.address.compare(b.address, Qt::CaseInsensitive) == 0;
    }
    return a.uuid == b.uuid;
}

// A central that cannot be stopped any more by a closed holder is stopped here, so that no
// discovery outlives the dialog.
void stopOrphanedDiscovery(std::shared_ptr<BleCentral> central)
{
    // The central is passed into the coroutine as an argument, not captured, so the coroutine
    // frame owns it until the stop ends, after the lambda temporary is gone.
    runDetached(
        [](std::shared_ptr<BleCentral> c) -> QCoro::Task<> {
            try {
                co_await c->stopDiscovery();
            } catch (const std::exception &e) {
                logWarning() << QStringLiteral("Error while stopping bluetooth discovery, error: ")
                        + QString::fromUtf8(e.what());
            }
        }(std::move(central)),
        QStringLiteral("stopping bluetooth discovery"));
}
} // namespace

BluetoothDiscoverCubit::BluetoothDiscoverCubit(std::shared_ptr<BleCentral> central,
                                               std::optional<QBluetoothUuid> serviceUuid, QObject *parent)
    : Cubit<BluetoothDiscoverState>(BluetoothDiscoverState {}, parent)
    , m_central(central ? std::move(central) : locator<BleCentral>())
    , m_serviceUuid(serviceUuid ? *serviceUuid : env().deviceBluetoothConfig.serviceUuid)
{
    // The adapter state at creation, without publishing.
    const BluetoothDiscoverState initial {
        BluetoothDiscoverStatus::initial, {}, m_central->adapterState(), false};
    emitState(initial);
    m_stateSubscription = connect(m_central.get(), &BleCentral::adapterStateChanged, this,
                                  &BluetoothDiscoverCubit::_onStateChanged);
    m_discoverySubscription
        = connect(m_central.get(), &BleCentral::discovered, this, &BluetoothDiscoverCubit::_onDiscovered);
}

BluetoothDiscoverCubit::~BluetoothDiscoverCubit()
{
    close();
}

void BluetoothDiscoverCubit::onClose()
{
    // After this, no adapter change or discovery reaches a closed holder.
    disconnect(m_stateSubscription);
    disconnect(m_discoverySubscription);
}

QCoro::Task<bool> BluetoothDiscoverCubit::startCentral()
{
    // The holder pointer and central are taken before the wait: the central outlives the holder,
    // and self shows afterwards whether the holder is still there. A failed start only logs and
    // returns false, leaving the status unchanged.
    QPointer<BluetoothDiscoverCubit> self(this);
    const std::shared_ptr<BleCentral> central = m_central;
    try {
        co_await central->startDiscovery();
    } catch (const std::exception &e) {
        logWarning() << QStringLiteral("Error while starting bluetooth discovery, error: ")
                + QString::fromUtf8(e.what());
        co_return false;
    }
    // A discovery started for a holder that is gone or closed would keep scanning, so it is
    // stopped here.
    if (!self || self->isClosed()) {
        stopOrphanedDiscovery(central);
        co_return false;
    }
    // Success drops the devices of any earlier discovery.
    emitState(state().copyWith(BluetoothDiscoverStatus::discovering, QList<BleDiscovery> {}));
    co_return true;
}

QCoro::Task<> BluetoothDiscoverCubit::startDiscovery()
{
    // Both guards read the published state, which shows discovering only once a start has
    // completed.
    if (state().bluetoothState != BleAdapterState::poweredOn
        || state().status == BluetoothDiscoverStatus::discovering) {
        co_return;
    }
    co_await startCentral();
}

QCoro::Task<> BluetoothDiscoverCubit::stopDiscovery()
{
    if (state().bluetoothState != BleAdapterState::poweredOn
        || state().status != BluetoothDiscoverStatus::discovering) {
        co_return;
    }
    QPointer<BluetoothDiscoverCubit> self(this);
    const std::shared_ptr<BleCentral> central = m_central;
    try {
        co_await central->stopDiscovery();
    } catch (const std::exception &e) {
        logWarning() << QStringLiteral("Error while stopping bluetooth discovery, error: ")
                + QString::fromUtf8(e.what());
        co_return;
    }
    if (!self) {
        co_return;
    }
    emitState(state().copyWith(BluetoothDiscoverStatus::stopped));
}

QCoro::Task<> BluetoothDiscoverCubit::restartDiscovery()
{
    if (state().bluetoothState != BleAdapterState::poweredOn) {
        co_return;
    }
    QPointer<BluetoothDiscoverCubit> self(this);
    const std::shared_ptr<BleCentral> central = m_central;
    // Without a running discovery the start follows at once, with no pause.
    if (state().status == BluetoothDiscoverStatus::discovering) {
        try {
            co_await central->stopDiscovery();
        } catch (const std::exception &e) {
            logWarning() << QStringLiteral("Error while stopping bluetooth discovery, error: ")
                    + QString::fromUtf8(e.what());
            // A failed stop ends the restart, and the status stays at discovering.
            co_return;
        }
        // Once the holder is gone its member cannot be read, so the default pause is used.
        const std::chrono::milliseconds pause = self ? m_restartPause : defaultRestartPause;
        co_await QCoro::sleepFor(pause);
        if (!self || self->isClosed()) {
            // The dialog went away meanwhile: the discovery stays stopped.
            co_return;
        }
    }
    co_await startCentral();
}

void BluetoothDiscoverCubit::toggleShowAllDevices()
{
    // The flag is flipped before the restart, so the filter in _onDiscovered already applies to
    // every result of the new discovery.
    emitState(state().copyWith(std::nullopt, std::nullopt, std::nullopt, !state().showAllDevices));
    runDetached(restartDiscovery(), QStringLiteral("restarting bluetooth discovery"));
}

void BluetoothDiscoverCubit::refreshAdapterState()
{
    // Handles the current state as an adapter signal would, so a powered-on adapter starts a
    // discovery.
    _onStateChanged(m_central->adapterState());
}

void BluetoothDiscoverCubit::_onStateChanged(BleAdapterState adapterState)
{
    if (adapterState != BleAdapterState::poweredOn) {
        logWarning() << QStringLiteral("Error while discovering bluetooth devices, state: ")
                + bleAdapterStateName(adapterState);
        // Any state but poweredOn empties the list; switching the adapter off mid-scan drops every
        // shown device.
        emitState(state().copyWith(BluetoothDiscoverStatus::error, QList<BleDiscovery> {}, adapterState));
        return;
    }
    emitState(state().copyWith(std::nullopt, std::nullopt, BleAdapterState::poweredOn));
    // The guards in startDiscovery make a repeated poweredOn report do nothing while a discovery
    // runs.
    runDetached(startDiscovery(), QStringLiteral("starting bluetooth discovery"));
}

void BluetoothDiscoverCubit::_onDiscovered(const BleDiscovery &event)
{
    const std::optional<QString> &name = event.advertisement.name;
    if (!name || name->isEmpty()) {
        return;
    }
    // With showAllDevices off, only devices advertising the configured service uuid are kept.
    if (!state().showAllDevices && !event.advertisement.serviceUuids.contains(m_serviceUuid)) {
        return;
    }
    QList<BleDiscovery> devices = state().discoveredDevices;
    bool replaced = false;
    // A peripheral seen again takes the newest sighting in its old place, and a new one is
    // appended at the end.
    for (BleDiscovery &known : devices) {
        if (samePeripheral(known.peripheral, event.peripheral)) {
            known = event;
            replaced = true;
            break;
        }
    }
    if (!replaced) {
        devices.append(event);
    }
    emitState(state().copyWith(std::nullopt, std::move(devices)));
}
