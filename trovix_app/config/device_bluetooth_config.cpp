/*
 * Supplies the meter's fixed GATT service and characteristic UUIDs, each parsed from its text
 * form.
 */
#include "config/device_bluetooth_config.h"

DeviceBluetoothConfig DeviceBluetoothConfig::production()
{
    return DeviceBluetoothConfig {
        QBluetoothUuid(QStringLiteral("6e400001-c352-11e5-953d-0002a5d5c51b")),
        QBluetoothUuid(QStringLiteral("6e400002-c352-11e5-953d-0002a5d5c51b")),
        QBluetoothUuid(QStringLiteral("6e400003-c352-11e5-953d-0002a5d5c51b")),
    };
}
