#pragma once

#include "services/ble_central.h"
#include "util/state_holder.h"

#include <QBluetoothUuid>
#include <QList>
#include <QMetaObject>

#include <chrono>
#include <memory>
#include <optional>

enum class BluetoothDiscoverStatus { initial, discovering, stopped, error };

struct BluetoothDiscoverState
{
    BluetoothDiscoverStatus status = BluetoothDiscoverStatus::initial;
    // At most one entry per peripheral address, in the order first found.
    QList<BleDiscovery> discoveredDevices;
    BleAdapterState bluetoothState = BleAdapterState::unknown;
    bool showAllDevices = false;

    BluetoothDiscoverState copyWith(std::optional<BluetoothDiscoverStatus> status = std::nullopt,
                                    std::optional<QList<BleDiscovery>> discoveredDevices = std::nullopt,
                                    std::optional<BleAdapterState> bluetoothState = std::nullopt,
                                    std::optional<bool> showAllDevices = std::nullopt) const
    {
        return BluetoothDiscoverState {
            status.value_or(this->status), discoveredDevices.value_or(this->discoveredDevices),
            bluetoothState.value_or(this->bluetoothState), showAllDevices.value_or(this->showAllDevices)};
    }
};

// The adapter state as the log names it ("poweredOff").
QString bleAdapterStateName(BleAdapterState state);

// Runs a discovery on the Bluetooth LE central while the device dialog is open, keeps the list
// of devices found and follows the adapter's state. By default only devices advertising the
// meter's service are listed; "show all devices" lists every device that advertises a name.
// Made by the dialog's opener for one opening and closed with the dialog; closing cancels the
// two subscriptions (the dialog stops a running discovery itself).
class BluetoothDiscoverCubit : public Cubit<BluetoothDiscoverState>
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultRestartPause {50};

    // Without a central the shared one comes from the ServiceLocator; without a service UUID the
    // meter's from the build configuration.
    explicit BluetoothDiscoverCubit(std::shared_ptr<BleCentral> central = nullptr,
                                    std::optional<QBluetoothUuid> serviceUuid = std::nullopt,
                                    QObject *parent = nullptr);
    ~BluetoothDiscoverCubit() override;

    QCoro::Task<> startDiscovery();
    QCoro::Task<> stopDiscovery();
    QCoro::Task<> restartDiscovery();
    void toggleShowAllDevices();
    // Reads the central's adapter state again and handles it like an adapter-state event (a
    // platform without a Bluetooth adapter never sends one).
    void refreshAdapterState();

    void setRestartPause(std::chrono::milliseconds pause) { m_restartPause = pause; }

protected:
    void onClose() override;

private:
    void _onStateChanged(BleAdapterState state);
    void _onDiscovered(const BleDiscovery &event);
    // Starts the central's discovery and publishes discovering; false when the start failed.
    QCoro::Task<bool> startCentral();

    std::shared_ptr<BleCentral> m_central;
    QBluetoothUuid m_serviceUuid;
    std::chrono::milliseconds m_restartPause = defaultRestartPause;
    QMetaObject::Connection m_stateSubscription;
    QMetaObject::Connection m_discoverySubscription;
};
