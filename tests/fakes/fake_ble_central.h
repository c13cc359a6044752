#pragma once

#include "data/fakes/gate.h"
#include "services/ble_central.h"

#include <QByteArrayList>
#include <QList>
#include <QPointer>

// A Bluetooth LE central without radio. Tests set the adapter state, report discoveries and
// drive each connection (services offered, notifications, a dropped link); every write is
// recorded.
class FakeBleConnection : public BleConnection
{
public:
    explicit FakeBleConnection(BlePeripheral peripheral)
        : m_peripheral(std::move(peripheral))
    { }

    // Set up by the test before the transport connects.
    QList<BleService> services;
    int maxWriteLength = 20;
    QString connectError; // non-empty: connectPeripheral() fails with it
    QString writeError; // non-empty: every write fails with it
    // When set, every write waits here until the test releases it, and fails when the link
    // was closed meanwhile (as a radio write does).
    Gate *writeGate = nullptr;
    // What happened.
    QByteArrayList writes;
    QList<BleCharacteristic> notifying;
    bool connected = false;
    int disconnectCalls = 0;

    BlePeripheral peripheral() const override { return m_peripheral; }

    QCoro::Task<> connectPeripheral() override
    {
        if (!connectError.isEmpty()) {
            throw BleException(connectError.toStdString());
        }
        connected = true;
        co_return;
    }

    // Copies: QCoro's co_return moves from what it is given.
    QCoro::Task<QList<BleService>> discoverServices() override { co_return QList<BleService>(services); }

    QCoro::Task<> setNotifyValue(BleCharacteristic characteristic, bool enabled) override
    {
        if (enabled) {
            notifying << characteristic;
        } else {
            notifying.removeAll(characteristic);
        }
        co_return;
    }

    QCoro::Task<int> maximumWriteLength() override { co_return maxWriteLength; }

    QCoro::Task<> writeWithoutResponse(BleCharacteristic, QByteArray value) override
    {
        if (!writeError.isEmpty()) {
            throw BleException(writeError.toStdString());
        }
        writes << value;
        if (writeGate) {
            co_await writeGate->wait();
            if (!connected) {
                throw BleException("not connected");
            }
        }
    }

    QCoro::Task<> disconnectPeripheral() override
    {
        ++disconnectCalls;
        connected = false;
        co_return;
    }

    // The peripheral sends a notification.
    void notify(const BleCharacteristic &characteristic, const QByteArray &value)
    {
        Q_EMIT characteristicNotified(characteristic, value);
    }
    // The peripheral drops the link.
    void drop()
    {
        connected = false;
        Q_EMIT connectionStateChanged(BleConnectionState::disconnected);
    }

private:
    BlePeripheral m_peripheral;
};

class FakeBleCentral : public BleCentral
{
public:
    BleAdapterState state = BleAdapterState::poweredOn;
    int startCalls = 0;
    int stopCalls = 0;
    QString startError; // non-empty: startDiscovery() fails with it
    // Applied to every new connection.
    QList<BleService> services;
    int maxWriteLength = 20;
    QString connectError;
    // Every connection handed out, oldest first.
    QList<QPointer<FakeBleConnection>> connections;

    BleAdapterState adapterState() const override { return state; }

    QCoro::Task<> startDiscovery() override
    {
        ++startCalls;
        if (!startError.isEmpty()) {
            throw BleException(startError.toStdString());
        }
        co_return;
    }

    QCoro::Task<> stopDiscovery() override
    {
        ++stopCalls;
        co_return;
    }

    std::unique_ptr<BleConnection> connection(const BlePeripheral &peripheral) override
    {
        auto link = std::make_unique<FakeBleConnection>(peripheral);
        link->services = services;
        link->maxWriteLength = maxWriteLength;
        link->connectError = connectError;
        connections << link.get();
        return link;
    }

    void setAdapterState(BleAdapterState next)
    {
        state = next;
        Q_EMIT adapterStateChanged(next);
    }
    void discover(const BleDiscovery &discovery) { Q_EMIT discovered(discovery); }
    FakeBleConnection *lastConnection() const
    {
        return connections.isEmpty() ? nullptr : connections.last().data();
    }
};
