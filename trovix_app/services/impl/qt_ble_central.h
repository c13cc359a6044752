#pragma once

#include "services/ble_central.h"

#include <QBluetoothDeviceInfo>
#include <QHash>

#include <memory>

class QBluetoothDeviceDiscoveryAgent;
class QBluetoothLocalDevice;

// BleCentral over QtBluetooth. Without a Bluetooth adapter the adapter state is unsupported,
// a discovery fails to start and every connection attempt fails at once.
class QtBleCentral : public BleCentral
{
    Q_OBJECT
public:
    explicit QtBleCentral(QObject *parent = nullptr);
    ~QtBleCentral() override;

    BleAdapterState adapterState() const override;
    QCoro::Task<> startDiscovery() override;
    QCoro::Task<> stopDiscovery() override;
    std::unique_ptr<BleConnection> connection(const BlePeripheral &peripheral) override;

    // The application's identity of a device: its address in the last six bytes.
    static BlePeripheral peripheralOf(const QBluetoothDeviceInfo &info);
    static BleDiscovery discoveryOf(const QBluetoothDeviceInfo &info);

    // How long a connection, a service discovery or a notification switch may take.
    static constexpr std::chrono::milliseconds operationTimeout {20000};

private:
    void onDeviceSeen(const QBluetoothDeviceInfo &info);

    std::unique_ptr<QBluetoothLocalDevice> m_localDevice;
    QBluetoothDeviceDiscoveryAgent *m_agent = nullptr;
    QHash<QString, QBluetoothDeviceInfo> m_seen; // by address
};
