#pragma once

#include "config/device_bluetooth_config.h"
#include "data/data_provider/impl/hardware_communication_data_provider_impl.h"
#include "data/model/bluetooth_connection_configuration.h"
#include "services/ble_central.h"

#include <QMetaObject>

#include <memory>
#include <optional>

// The meter over Bluetooth LE: commands are written to its TX characteristic with a leading
// 0x01, cut to the peripheral's maximum write length; its RX characteristic notifies the answer,
// each notification with one leading byte that is not part of the data. Notifications and
// connection-state changes are taken from the connected peripheral's own link only.
class BluetoothMeasurementSeriesDataProviderImpl : public HardwareCommunicationDataProviderImpl
{
    Q_OBJECT
public:
    // With the meter's GATT identifiers of the environment and the registered BleCentral.
    explicit BluetoothMeasurementSeriesDataProviderImpl(BluetoothConnectionConfiguration configuration,
                                                        QObject *parent = nullptr);
    // `central`: the registered BleCentral when none is given.
    BluetoothMeasurementSeriesDataProviderImpl(BluetoothConnectionConfiguration configuration,
                                               DeviceBluetoothConfig gattIdentifiers,
                                               std::shared_ptr<BleCentral> central = nullptr,
                                               HardwareCommunicationTimeouts timeouts = {},
                                               QObject *parent = nullptr);
    ~BluetoothMeasurementSeriesDataProviderImpl() override;

    const BluetoothConnectionConfiguration &configuration() const { return m_configuration; }

    QCoro::Task<> connect() override;
    // Drops both subscriptions first (so no unexpectedDisconnect is reported), then disconnects.
    QCoro::Task<> disconnect() override;

protected:
    QCoro::Task<bool> performSendCommand(DeviceCommand command) override;

private:
    QCoro::Task<> write(QByteArray bytes);
    void _onCharacteristicNotified(const BleCharacteristic &characteristic, const QByteArray &value);
    void _onConnectedStateChanged(BleConnectionState state);
    void connectionFailed(const QString &error);
    void dropSubscriptions();

    BluetoothConnectionConfiguration m_configuration;
    DeviceBluetoothConfig m_gatt;
    std::shared_ptr<BleCentral> centralManager;
    std::shared_ptr<BleConnection> m_link;
    std::optional<BleService> gattService;
    std::optional<BleCharacteristic> _rxCharacteristic;
    std::optional<BleCharacteristic> _txCharacteristic;
    QMetaObject::Connection notificationSubscription;
    QMetaObject::Connection connectionStateSubscription;
};
