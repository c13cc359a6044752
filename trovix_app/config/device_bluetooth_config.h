#pragma once

#include <QBluetoothUuid>

// The meter's GATT service and the two characteristics of its serial channel.
struct DeviceBluetoothConfig
{
    QBluetoothUuid serviceUuid;
    // Written by the application.
    QBluetoothUuid txCharacteristicUuid;
    // Notifies the application.
    QBluetoothUuid rxCharacteristicUuid;

    // The meter's UUIDs, parsed from their text form.
    static DeviceBluetoothConfig production();

    friend bool operator==(const DeviceBluetoothConfig &, const DeviceBluetoothConfig &) = default;
};
