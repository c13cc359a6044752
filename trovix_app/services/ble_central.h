#pragma once

#include <QBluetoothUuid>
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <stdexcept>

// The platform's Bluetooth Low Energy central as the application uses it. One instance serves
// the whole process (registered in the ServiceLocator as BleCentral): the device discovery
// dialog and the Bluetooth measurement source share it. Production: QtBleCentral (QtBluetooth);
// tests use FakeBleCentral (tests/fakes/fake_ble_central.h).
//
// Every signal arrives on the thread that created the object (the event loop). Every coroutine
// throws BleException when the platform reports a failure.

// A failed Bluetooth operation; what() describes it.
class BleException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// State of the local Bluetooth adapter, as the platform reports it.
enum class BleAdapterState { unknown, unsupported, unauthorized, poweredOff, poweredOn };

enum class BleConnectionState { disconnected, connected };

// A remote device. `uuid` identifies it for the application: the last six of its 16 bytes hold
// the device address (bytes 10 to 15, first address byte first), the rest are zero.
struct BlePeripheral
{
    QUuid uuid;
    QString address; // "AA:BB:CC:DD:EE:FF"

    bool operator==(const BlePeripheral &) const = default;
};

struct BleAdvertisement
{
    std::optional<QString> name; // the advertised name, absent when none was advertised
    QList<QBluetoothUuid> serviceUuids;

    bool operator==(const BleAdvertisement &) const = default;
};

// One discovery event: a peripheral in range and what it advertised.
struct BleDiscovery
{
    BlePeripheral peripheral;
    BleAdvertisement advertisement;
    int rssi = 0;

    bool operator==(const BleDiscovery &) const = default;
};

// A GATT characteristic of a connected peripheral; `handle` is its attribute handle, which
// tells apart characteristics that share a UUID.
struct BleCharacteristic
{
    QBluetoothUuid uuid;
    int handle = 0;

    bool operator==(const BleCharacteristic &) const = default;
};

struct BleService
{
    QBluetoothUuid uuid;
    QList<BleCharacteristic> characteristics;
};

// The link to one peripheral. Notifications and state changes of this peripheral only arrive
// on its own connection object.
class BleConnection : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual BlePeripheral peripheral() const = 0;
    virtual QCoro::Task<> connectPeripheral() = 0;
    virtual QCoro::Task<QList<BleService>> discoverServices() = 0;
    virtual QCoro::Task<> setNotifyValue(BleCharacteristic characteristic, bool enabled) = 0;
    // The longest value that one write without response may carry.
    virtual QCoro::Task<int> maximumWriteLength() = 0;
    virtual QCoro::Task<> writeWithoutResponse(BleCharacteristic characteristic, QByteArray value) = 0;
    // Closes the link; completes once the peripheral is disconnected. Never throws.
    virtual QCoro::Task<> disconnectPeripheral() = 0;

Q_SIGNALS:
    void characteristicNotified(const BleCharacteristic &characteristic, const QByteArray &value);
    // Reported when the link comes up and when it goes down (also when the peripheral drops it).
    void connectionStateChanged(BleConnectionState state);
};

class BleCentral : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual BleAdapterState adapterState() const = 0;
    // Discovers every advertising peripheral (no service filter) until stopped.
    virtual QCoro::Task<> startDiscovery() = 0;
    virtual QCoro::Task<> stopDiscovery() = 0;
    // A new, not yet connected link object for the peripheral.
    virtual std::unique_ptr<BleConnection> connection(const BlePeripheral &peripheral) = 0;

Q_SIGNALS:
    void adapterStateChanged(BleAdapterState state);
    void discovered(const BleDiscovery &discovery);
};

Q_DECLARE_METATYPE(BleAdapterState)
Q_DECLARE_METATYPE(BleConnectionState)
Q_DECLARE_METATYPE(BleDiscovery)
Q_DECLARE_METATYPE(BleCharacteristic)
