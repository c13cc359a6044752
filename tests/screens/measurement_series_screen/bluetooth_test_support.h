/*
 * Test helpers for Bluetooth discovery: `discovery` builds a scanned peripheral whose UUID and
 * address are both derived from three bytes, and `GatedBleCentral` lets a test hold discovery
 * start and stop at gates. Stops are counted and can be made to throw.
 */
#pragma once

#include "data/fakes/gate.h"
#include "fakes/fake_ble_central.h"

#include <QBluetoothUuid>

// The meter's service.
inline QBluetoothUuid meterService()
{
    return QBluetoothUuid(QStringLiteral("6e400001-c352-11e5-953d-0002a5d5c51b"));
}

// A discovery event of the peripheral with address 00:00:00:<a>:<b>:<c>.
inline BleDiscovery discovery(std::optional<QString> name, quint8 a, quint8 b, quint8 c, bool meter = true)
{
    // A 16-byte buffer for `fromRfc4122`; bytes 13–15 carry a, b and c, so distinct triples give
    // distinct UUIDs.
    QByteArray bytes(16, '\0');
    bytes[13] = char(a);
    bytes[14] = char(b);
    bytes[15] = char(c);
    BleDiscovery event;
    event.peripheral.uuid = QUuid::fromRfc4122(bytes);
    // Each byte becomes two hex digits, zero-padded and upper-cased; for example a=1, b=0xab, c=0
    // gives "00:00:00:01:AB:00".
    event.peripheral.address = QStringLiteral("00:00:00:%1:%2:%3")
                                   .arg(a, 2, 16, QLatin1Char('0'))
                                   .arg(b, 2, 16, QLatin1Char('0'))
                                   .arg(c, 2, 16, QLatin1Char('0'))
                                   .toUpper();
    event.advertisement.name = std::move(name);
    // Every event advertises the battery service; the meter service is added only when `meter` is
    // true.
    event.advertisement.serviceUuids = {QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::BatteryService)};
    if (meter) {
        event.advertisement.serviceUuids.append(meterService());
    }
    return event;
}

// A fake central whose starts and stops wait at gates (open unless a test closes them).
class GatedBleCentral : public FakeBleCentral
{
public:
    Gate startGate {true};
    Gate stopGate {true};
    QString stopError;

    QCoro::Task<> startDiscovery() override
    {
        co_await startGate.wait();
        co_await FakeBleCentral::startDiscovery();
    }
    QCoro::Task<> stopDiscovery() override
    {
        co_await stopGate.wait();
        // The call is counted after the gate opens but before any throw, so a failing stop still
        // counts.
        ++stopCalls;
        // An empty `stopError` means the stop succeeds.
        if (!stopError.isEmpty()) {
            throw BleException(stopError.toStdString());
        }
    }
};
