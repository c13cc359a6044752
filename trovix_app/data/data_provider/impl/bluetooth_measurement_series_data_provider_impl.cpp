/*
 * Runs the meter over a BLE link. connect() opens the peripheral, finds the configured GATT
 * service with its rx and tx characteristics, and turns on notifications for rx. Commands are
 * written to tx in chunks no longer than the link allows, and rx notifications are handed to
 * _onDataReceived after their first byte is dropped. m_link identifies the current attempt:
 * connect() and disconnect() replace or clear it, and suspended work compares its own link with
 * m_link to notice that it has been superseded. Status changes leave through _updateStatus.
 */
#include "data/data_provider/impl/bluetooth_measurement_series_data_provider_impl.h"

#include "env.h"
#include "service_locator.h"
#include "util/logger.h"

#include <QPointer>

#include <algorithm>
#include <utility>

using Status = MeasurementSeriesDataProviderStatus;

// Uses the GATT identifiers from env(), the locator's BleCentral (the null argument) and default
// timeouts.
BluetoothMeasurementSeriesDataProviderImpl::BluetoothMeasurementSeriesDataProviderImpl(
    BluetoothConnectionConfiguration configuration, QObject *parent)
    : BluetoothMeasurementSeriesDataProviderImpl(std::move(configuration), env().deviceBluetoothConfig,
                                                 nullptr, {}, parent)
{ }

BluetoothMeasurementSeriesDataProviderImpl::BluetoothMeasurementSeriesDataProviderImpl(
    BluetoothConnectionConfiguration configuration, DeviceBluetoothConfig gattIdentifiers,
    std::shared_ptr<BleCentral> central, HardwareCommunicationTimeouts timeouts, QObject *parent)
    : HardwareCommunicationDataProviderImpl(timeouts, parent)
    , m_configuration(std::move(configuration))
    , m_gatt(std::move(gattIdentifiers))
    , centralManager(central ? std::move(central) : locator<BleCentral>())
{ }

BluetoothMeasurementSeriesDataProviderImpl::~BluetoothMeasurementSeriesDataProviderImpl()
{
    // The signal connections that call back into this object are cut before its members are
    // destroyed.
    dropSubscriptions();
}

QCoro::Task<> BluetoothMeasurementSeriesDataProviderImpl::connect()
{
    _updateStatus(Status::connecting);
    // Signals from a previous link must not reach this attempt.
    dropSubscriptions();
    // m_link is cleared before the await, so a connect still pending on the old link sees itself
    // superseded.
    if (const auto previous = std::exchange(m_link, nullptr)) {
        co_await previous->disconnectPeripheral();
    }
    // Cleared so that a failed attempt leaves no service or characteristic behind.
    gattService.reset();
    _rxCharacteristic.reset();
    _txCharacteristic.reset();

    auto link = std::shared_ptr<BleConnection>(
        centralManager->connection(m_configuration.discoveredDevice.peripheral));
    m_link = link;
    notificationSubscription = QObject::connect(
        link.get(), &BleConnection::characteristicNotified, this,
        [this](const BleCharacteristic &c, const QByteArray &value) { _onCharacteristicNotified(c, value); });
    connectionStateSubscription
        = QObject::connect(link.get(), &BleConnection::connectionStateChanged, this,
                           [this](BleConnectionState state) { _onConnectedStateChanged(state); });

    QPointer<BluetoothMeasurementSeriesDataProviderImpl> self(this);
    // Another connect() or disconnect() has replaced this attempt.
    auto superseded = [&] { return !self || m_link != link; };
    try {
        co_await link->connectPeripheral();
        if (superseded()) {
            co_return;
        }
        const QList<BleService> services = co_await link->discoverServices();
        if (superseded()) {
            co_return;
        }
        for (const BleService &service : services) {
            if (service.uuid == m_gatt.serviceUuid) {
                gattService = service;
                break;
            }
        }
        if (gattService) {
            for (const BleCharacteristic &c : gattService->characteristics) {
                // Only the first characteristic with each uuid is kept.
                if (!_rxCharacteristic && c.uuid == m_gatt.rxCharacteristicUuid) {
                    _rxCharacteristic = c;
                }
                if (!_txCharacteristic && c.uuid == m_gatt.txCharacteristicUuid) {
                    _txCharacteristic = c;
                }
            }
        }
        // No await lies between the last superseded() check and this point, so the failure belongs
        // to the current attempt.
        if (!gattService || !_rxCharacteristic || !_txCharacteristic) {
            connectionFailed(
                QStringLiteral("the device does not offer the meter's service and characteristics"));
            co_return;
        }
        // Notifications on rx are turned on before connected is reported, so no answer to a
        // command can be missed.
        co_await link->setNotifyValue(*_rxCharacteristic, true);
        if (superseded()) {
            co_return;
        }
    } catch (const std::exception &e) {
        // Failures of a superseded attempt are dropped silently. The newer attempt reports its own
        // outcome.
        if (!superseded()) {
            connectionFailed(QString::fromUtf8(e.what()));
        }
        co_return;
    }
    _updateStatus(Status::connected);
}

void BluetoothMeasurementSeriesDataProviderImpl::connectionFailed(const QString &error)
{
    logError() << QStringLiteral("Error while connecting to bluetooth device with name ")
            + m_configuration.discoveredDevice.advertisement.name.value_or(QString())
            + QStringLiteral(", error: ") + error;
    _updateStatus(Status::connectionFailed);
}

QCoro::Task<> BluetoothMeasurementSeriesDataProviderImpl::disconnect()
{
    dropSubscriptions();
    _abortTransfer();
    // m_link is emptied before awaiting, so a pending connect() or write() sees the change and
    // stops.
    const std::shared_ptr<BleConnection> link = std::move(m_link);
    m_link.reset();
    if (link) {
        co_await link->disconnectPeripheral();
    }
}

QCoro::Task<bool> BluetoothMeasurementSeriesDataProviderImpl::performSendCommand(DeviceCommand command)
{
    QPointer<BluetoothMeasurementSeriesDataProviderImpl> self(this);
    const std::shared_ptr<BleConnection> link = m_link;
    QString failure;
    try {
        // A single byte of value 1 is put in front of the command's bytes.
        co_await write(QByteArray(1, '\x01') + commandBytes(command));
        co_return true;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    // A write that fails because the user closed the link meanwhile is no command failure.
    if (self && (!link || m_link == link)) {
        logError() << QStringLiteral("Error while writing to characteristic, error: ") + failure;
        _updateStatus(Status::executionFailed);
    }
    co_return false;
}

QCoro::Task<> BluetoothMeasurementSeriesDataProviderImpl::write(QByteArray bytes)
{
    const std::shared_ptr<BleConnection> link = m_link;
    const std::optional<BleCharacteristic> tx = _txCharacteristic;
    if (!link || !tx) {
        throw BleException("not connected");
    }
    // A length below one would never finish the write.
    QPointer<BluetoothMeasurementSeriesDataProviderImpl> self(this);
    // Sent in slices of `length` bytes. For example, 45 bytes with length 20 go out as 20, 20 and
    // 5.
    const int length = std::max(1, co_await link->maximumWriteLength());
    for (qsizetype at = 0; at < bytes.size(); at += length) {
        // The rest is not sent on a link that was closed or replaced meanwhile.
        if (!self || m_link != link) {
            co_return;
        }
        // Writes without response, so the slices are sent one after another with no
        // acknowledgement awaited.
        co_await link->writeWithoutResponse(*tx, bytes.mid(at, length));
    }
}

void BluetoothMeasurementSeriesDataProviderImpl::_onCharacteristicNotified(
    const BleCharacteristic &characteristic, const QByteArray &value)
{
    // Only notifications from the rx characteristic that carry at least 2 bytes count. The first
    // byte is then dropped: a 3-byte value passes on its last 2 bytes.
    if (!_rxCharacteristic || characteristic != *_rxCharacteristic || value.size() < 2) {
        return;
    }
    _onDataReceived(value.mid(1));
}

void BluetoothMeasurementSeriesDataProviderImpl::_onConnectedStateChanged(BleConnectionState state)
{
    // Only disconnected is reported, and only while the subscription exists. disconnect() drops
    // the subscription first, so a deliberate close does not produce unexpectedDisconnect.
    if (state == BleConnectionState::disconnected) {
        _updateStatus(Status::unexpectedDisconnect);
    }
}

void BluetoothMeasurementSeriesDataProviderImpl::dropSubscriptions()
{
    // Disconnecting an empty or already-cut connection is harmless, so this is called freely from
    // connect, disconnect and the destructor.
    QObject::disconnect(notificationSubscription);
    QObject::disconnect(connectionStateSubscription);
}
