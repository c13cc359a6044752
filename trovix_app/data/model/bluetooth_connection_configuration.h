#pragma once

#include "services/ble_central.h"

// What the Bluetooth source needs to connect: the discovery event the user chose (the
// peripheral and its advertisement, whose advertised name is shown and logged).
struct BluetoothConnectionConfiguration
{
    BleDiscovery discoveredDevice;

    bool operator==(const BluetoothConnectionConfiguration &) const = default;
};
