// ctest: tz-berlin
#include "data/data_provider/impl/bluetooth_measurement_series_data_provider_impl.h"
#include "fakes/fake_ble_central.h"
#include "services/impl/qt_ble_central.h"
#include "support/device_transfer.h"
#include "support/provider_spies.h"
#include "util/logger.h"

#include <QBluetoothLocalDevice>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::statusesOf;

using Status = MeasurementSeriesDataProviderStatus;

namespace {

// The meter's production GATT layout. The rx and tx values below carry these UUIDs with distinct
// second fields, so a notification can be matched to one exact characteristic.
const DeviceBluetoothConfig gatt = DeviceBluetoothConfig::production();
const BleCharacteristic rx {gatt.rxCharacteristicUuid, 11};
const BleCharacteristic tx {gatt.txCharacteristicUuid, 12};

// A discovery advertising the name "Meter 1" and the meter service at RSSI -60. That name appears
// in the connection error lines checked below.
BleDiscovery meter(const QString &address = QStringLiteral("C4:4F:33:0C:AB:7F"))
{
    return BleDiscovery {BlePeripheral {QUuid(), address},
                         BleAdvertisement {QStringLiteral("Meter 1"), {gatt.serviceUuid}}, -60};
}

// What the fake central reports after connecting: Generic Access plus the meter service with both
// tx and rx. Rows of the failure test remove parts of this.
QList<BleService> meterServices()
{
    return {BleService {QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::GenericAccess), {}},
            BleService {gatt.serviceUuid, {tx, rx}}};
}

} // namespace

class TestBluetoothMeasurementSeriesDataProviderImpl : public QObject
{
    Q_OBJECT

private:
    // Shared with the provider, which opens its links through it. Tests inspect those links
    // through lastConnection() and connections.
    std::shared_ptr<FakeBleCentral> m_central;
    std::unique_ptr<BluetoothMeasurementSeriesDataProviderImpl> m_provider;
    std::unique_ptr<QSignalSpy> m_statuses;
    std::unique_ptr<QSignalSpy> m_data;
    // Critical log lines caught by the sink set in init(). Tests count and match them.
    QStringList m_errors;

    // Builds a fresh provider with a 5000 ms command time and 300 ms empty-device and
    // awaiting-next times. The spies attach before connect, so the lists start with connecting.
    void makeProvider()
    {
        m_provider = std::make_unique<BluetoothMeasurementSeriesDataProviderImpl>(
            BluetoothConnectionConfiguration {meter()}, gatt, m_central,
            HardwareCommunicationTimeouts {std::chrono::milliseconds(5000), std::chrono::milliseconds(300),
                                           std::chrono::milliseconds(300)});
        m_statuses
            = std::make_unique<QSignalSpy>(m_provider.get(), &MeasurementSeriesDataProvider::statusStream);
        m_data = std::make_unique<QSignalSpy>(m_provider.get(), &MeasurementSeriesDataProvider::dataStream);
    }

    // Connects and returns the link the provider opened, so a test can push notifications into it
    // or inspect its writes.
    FakeBleConnection *connectProvider()
    {
        makeProvider();
        QCoro::waitFor(m_provider->connect());
        return m_central->lastConnection();
    }

private Q_SLOTS:
    // Each test starts with no caught errors and a new central that offers the full meter layout.
    void init()
    {
        m_errors.clear();
        Logger::setSink([this](QtMsgType type, const QString &line) {
            if (type == QtCriticalMsg) {
                m_errors << line;
            }
        });
        m_central = std::make_shared<FakeBleCentral>();
        m_central->services = meterServices();
    }

    // Spies go before the provider they watch, and the provider before the central it uses. The
    // log sink is restored last.
    void cleanup()
    {
        m_statuses.reset();
        m_data.reset();
        m_provider.reset();
        m_central.reset();
        Logger::setSink({});
    }

    // After connecting to the discovered address, notifications are switched on for rx only. tx is
    // used for writes.
    void connect_findsTheMeterServiceAndSwitchesNotificationsOn()
    {
        FakeBleConnection *link = connectProvider();
        QVERIFY(link);
        QCOMPARE(link->peripheral().address, QStringLiteral("C4:4F:33:0C:AB:7F"));
        QCOMPARE(statusesOf(*m_statuses), (QList<Status> {Status::connecting, Status::connected}));
        QCOMPARE(link->notifying, QList<BleCharacteristic> {rx});
        QVERIFY(m_errors.isEmpty());
    }

    // Three rows strip the meter service or one of its characteristics. The fourth row has the
    // central refuse the connection with a message.
    void connect_failsWithoutTheMetersGattParts_data()
    {
        QTest::addColumn<QList<BleService>>("services");
        QTest::addColumn<QString>("connectError");
        QTest::newRow("no meter service") << QList<BleService> {meterServices()[0]} << QString();
        QTest::newRow("no rx characteristic") << QList<BleService> {{gatt.serviceUuid, {tx}}} << QString();
        QTest::newRow("no tx characteristic") << QList<BleService> {{gatt.serviceUuid, {rx}}} << QString();
        QTest::newRow("connection refused") << meterServices() << QStringLiteral("device refused");
    }

    void connect_failsWithoutTheMetersGattParts()
    {
        QFETCH(QList<BleService>, services);
        QFETCH(QString, connectError);
        m_central->services = services;
        m_central->connectError = connectError;
        connectProvider();
        // Every row fails the same way: connecting then connectionFailed. Exactly one critical
        // line names the device.
        QCOMPARE(statusesOf(*m_statuses), (QList<Status> {Status::connecting, Status::connectionFailed}));
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors[0].startsWith(
                     QLatin1String("Error while connecting to bluetooth device with name Meter 1, error: ")),
                 qPrintable(m_errors[0]));
        // Only the refusal row has an error text. It must appear at the end of the logged line.
        if (!connectError.isEmpty()) {
            QVERIFY(m_errors[0].endsWith(connectError));
        }
    }

    // The provider prefixes the command bytes with a leading byte and cuts the result into writes
    // of at most maxWriteLength bytes. A length of 20 fits all three bytes. A length of 2 gives
    // two bytes and then one.
    void command_goesOutWithLeadingByteInPiecesOfMaximumLength_data()
    {
        QTest::addColumn<int>("maxWriteLength");
        QTest::addColumn<QByteArrayList>("writes");
        QTest::newRow("fits") << 20 << QByteArrayList {QByteArray("\x01\x26\x73", 3)};
        QTest::newRow("two bytes") << 2 << QByteArrayList {QByteArray("\x01\x26", 2), QByteArray("\x73", 1)};
        QTest::newRow("one byte") << 1 << QByteArrayList {"\x01", "&", "s"};
        // A maximum length of 0 is handled as 1, so each byte goes out alone as in the row above.
        QTest::newRow("nonsense length") << 0 << QByteArrayList {"\x01", "&", "s"};
    }

    void command_goesOutWithLeadingByteInPiecesOfMaximumLength()
    {
        QFETCH(int, maxWriteLength);
        QFETCH(QByteArrayList, writes);
        m_central->maxWriteLength = maxWriteLength;
        FakeBleConnection *link = connectProvider();
        QCoro::waitFor(m_provider->sendCommand(DeviceCommand::loadAllManualLogs));
        QCOMPARE(link->writes, writes);
    }

    void endMarkerNotification_reachesParserWithoutItsFirstByte()
    {
        FakeBleConnection *link = connectProvider();
        QCoro::waitFor(m_provider->sendCommand(DeviceCommand::loadAllManualLogs));
        // The provider strips the first byte of every notification. Only the bytes after it reach
        // the parser.
        link->notify(rx, QByteArray("\x00\x26\x3D\x0D\x0A", 5));
        // "&=" CR LF ends the (empty) transfer at once and stops the empty-device timer, which
        // would publish a second empty series.
        QTRY_COMPARE(m_data->size(), 1);
        QCOMPARE(statusesOf(*m_statuses).last(), Status::executionSucceeded);
        // 400 ms is past the 300 ms empty-device time. A second series here would mean that timer
        // was not stopped.
        QTest::qWait(400);
        QCOMPARE(m_data->size(), 1);
    }

    // Replays a recorded transfer over rx in notifications of at most 20 data bytes. Each
    // notification starts with an arbitrary leading byte that must be stripped.
    void fullTransferOverNotifications_isAcknowledgedAndPublished()
    {
        FakeBleConnection *link = connectProvider();
        QCoro::waitFor(m_provider->sendCommand(DeviceCommand::loadAllManualLogs));
        const QByteArrayList pieces
            = DeviceTransfer::split(DeviceTransfer::fixture("answer_three_measurements.bin"));
        for (const QByteArray &piece : pieces) {
            // Notifications of at most 20 data bytes, each behind its leading byte.
            for (qsizetype at = 0; at < piece.size(); at += 20) {
                link->notify(rx, QByteArray(1, '\x7f') + piece.mid(at, 20));
            }
        }
        QTRY_COMPARE(m_data->size(), 1);
        QCOMPARE(m_data->at(0).at(0).value<MeasurementSeries>().measurements.size(), 3);
        // One write for the command, plus one acknowledgement for every piece except the last,
        // which is the end marker.
        QCOMPARE(link->writes.size(), 1 + pieces.size() - 1);
        // Every write carries the leading byte. The command goes first and an acknowledgement goes
        // last.
        QCOMPARE(link->writes.first(), QByteArray("\x01&s"));
        QCOMPARE(link->writes.last(), QByteArray("\x01&="));
    }

    // An end marker on tx, or on a characteristic with rx's UUID but another second field, must
    // not reach the parser. The command stays executing.
    void notificationsOfOtherCharacteristics_areIgnored()
    {
        FakeBleConnection *link = connectProvider();
        QCoro::waitFor(m_provider->sendCommand(DeviceCommand::loadAllManualLogs));
        const QByteArray end("\x00&=\r\n", 5);
        link->notify(tx, end);
        link->notify(BleCharacteristic {gatt.rxCharacteristicUuid, 99}, end); // same UUID, other attribute
        QCOMPARE(m_data->size(), 0);
        QCOMPARE(statusesOf(*m_statuses).last(), Status::executing);
    }

    // A link lost while a command runs reports unexpectedDisconnect.
    void droppedLink_reportsUnexpectedDisconnect()
    {
        FakeBleConnection *link = connectProvider();
        QCoro::waitFor(m_provider->sendCommand(DeviceCommand::loadAllManualLogs));
        link->drop();
        QCOMPARE(statusesOf(*m_statuses).last(), Status::unexpectedDisconnect);
        QTest::qWait(500); // past the empty-device time: nothing is published for the lost command
        QCOMPARE(m_data->size(), 0);
    }

    // A link to another address from the same central. Its notification and its drop must change
    // nothing for the provider.
    void eventsOfOtherPeripherals_areIgnored()
    {
        connectProvider();
        auto other = m_central->connection(BlePeripheral {QUuid(), QStringLiteral("00:11:22:33:44:55")});
        auto *otherLink = static_cast<FakeBleConnection *>(other.get());
        otherLink->notify(rx, QByteArray("\x00&=\r\n", 5));
        otherLink->drop();
        QCOMPARE(statusesOf(*m_statuses), (QList<Status> {Status::connecting, Status::connected}));
    }

    // A user disconnect emits no status and destroys the link object.
    void userDisconnect_reportsNoUnexpectedDisconnect()
    {
        FakeBleConnection *link = connectProvider();
        QPointer<FakeBleConnection> watched = link;
        QCoro::waitFor(m_provider->disconnect());
        // QPointer clears itself when the object is deleted, so a null pointer here proves the
        // link was released.
        QVERIFY(!watched); // released with the link
        QCOMPARE(statusesOf(*m_statuses), (QList<Status> {Status::connecting, Status::connected}));
        // Connecting again works on a new link.
        QCoro::waitFor(m_provider->connect());
        QCOMPARE(statusesOf(*m_statuses).last(), Status::connected);
        QCOMPARE(m_central->connections.size(), 2);
    }

    // The gate holds the write of the second piece after the first piece has gone out. The test
    // then disconnects while the command coroutine is suspended there.
    void userDisconnectDuringSuspendedWrite_reportsNothing()
    {
        FakeBleConnection *link = connectProvider();
        link->maxWriteLength = 2; // "&s" goes out as two pieces
        Gate gate;
        link->writeGate = &gate;
        auto command = m_provider->sendCommand(DeviceCommand::loadAllManualLogs);
        // Waits until the write is actually suspended. Disconnecting earlier would test a
        // different case.
        QTRY_COMPARE(gate.waiting(), 1);
        QCoro::waitFor(m_provider->disconnect());
        gate.release();
        // The command finishes on a link that no longer exists.
        QCoro::waitFor(std::move(command));
        QTest::qWait(500); // past the empty-device time
        // The write failed on the closed link: that is no command failure.
        QCOMPARE(m_errors, QStringList());
        // Nothing after executing. Neither executionFailed nor a published series is emitted for
        // the command that was cut off.
        QCOMPARE(statusesOf(*m_statuses),
                 (QList<Status> {Status::connecting, Status::connected, Status::executing}));
        QCOMPARE(m_data->size(), 0);
    }

    // A write error on an open link ends the command as executionFailed and logs the central's
    // error text.
    void failedWrite_reportsExecutionFailed()
    {
        FakeBleConnection *link = connectProvider();
        link->writeError = QStringLiteral("link busy");
        QCoro::waitFor(m_provider->sendCommand(DeviceCommand::deleteManualLogs));
        // mid(2) skips the connecting and connected entries left by connectProvider().
        QCOMPARE(statusesOf(*m_statuses).mid(2),
                 (QList<Status> {Status::executing, Status::executionFailed}));
        QCOMPARE(m_errors, QStringList {"Error while writing to characteristic, error: link busy"});
    }

    // Uses the real Qt central. On a machine with no Bluetooth adapter it reports unsupported, and
    // connect fails in under five seconds with one error line.
    void productionCentralWithoutAdapter_reportsConnectionFailed()
    {
        // The expected failure cannot happen where an adapter exists, so the test is skipped
        // there.
        if (!QBluetoothLocalDevice::allDevices().isEmpty()) {
            QSKIP("this machine has a Bluetooth adapter");
        }
        auto central = std::make_shared<QtBleCentral>();
        QCOMPARE(central->adapterState(), BleAdapterState::unsupported);
        BluetoothMeasurementSeriesDataProviderImpl provider(BluetoothConnectionConfiguration {meter()}, gatt,
                                                            central);
        QSignalSpy statuses(&provider, &MeasurementSeriesDataProvider::statusStream);
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(provider.connect());
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(statusesOf(statuses), (QList<Status> {Status::connecting, Status::connectionFailed}));
        QCOMPARE(m_errors.size(), 1);
        QCoro::waitFor(provider.disconnect());
    }
};

QTEST_GUILESS_MAIN(TestBluetoothMeasurementSeriesDataProviderImpl)
#include "tst_bluetooth_measurement_series_data_provider_impl.moc"
