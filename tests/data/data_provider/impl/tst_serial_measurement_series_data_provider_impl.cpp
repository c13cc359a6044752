// ctest: serial-shim
// ctest: tz-berlin
// ctest: timeout=240
// The serial transport against the real libserialport (through the pseudo-terminal shim) and the
// device simulator, plus the settings it hands to the library.
#include "data/data_provider/impl/serial_measurement_series_data_provider_impl.h"
#include "services/impl/lib_serial_port_library.h"
#include "support/device_simulator_process.h"
#include "support/provider_spies.h"
#include "util/logger.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

using testsupport::seriesAt;
using testsupport::statusesOf;

using namespace std::chrono_literals;
using Status = MeasurementSeriesDataProviderStatus;

namespace {

// A library that records what the transport asks of it; its port fails where told to.
class RecordingLibrary : public SerialPortLibrary
{
public:
    // Shared record of what the transport did with the ports it obtained. The test keeps the
    // library, and the provider owns the port, so both reach the same record after connect() and
    // disconnect().
    struct Log
    {
        // Name given to the most recent portByName call. Every port made by this library reports
        // it as its own name.
        QString portName;
        // Empty until configure() runs. connect_appliesSettingsAsLibraryCodes dereferences it, so
        // it depends on configure being reached.
        std::optional<SerialPortSettings> settings;
        // Set by the port's close(). It stays false when open() throws and nothing closes the port
        // afterwards.
        bool closed = false;
        // Started at close(), so elapsed() later measures the time since the port was closed, not
        // since it was opened.
        QElapsedTimer closedAt;
    };
    // Held through a shared pointer so that each Port keeps the same Log alive, even after the
    // library or the port is destroyed first.
    std::shared_ptr<Log> log = std::make_shared<Log>();
    // Read once per portByName call and copied into the new Port, so changing it later does not
    // affect ports already handed out.
    bool refuseOpen = false;

    // Lists no ports. The tests that use this library only ask for a port by name.
    QStringList availablePorts() override { return {}; }

    // Records the requested name, then hands out a new Port tied to the shared log, whatever the
    // name is.
    std::unique_ptr<SerialPort> portByName(const QString &name) override
    {
        log->portName = name;
        return std::make_unique<Port>(log, refuseOpen);
    }

private:
    class Reader : public SerialPortReader
    {
    public:
        // Closing the reader does nothing; no bytes are ever delivered through it.
        void close() override { }
    };
    class Port : public SerialPort
    {
    public:
        Port(std::shared_ptr<Log> log, bool refuseOpen)
            : m_log(std::move(log))
            , m_refuseOpen(refuseOpen)
        { }
        // Reads the name from the shared log rather than keeping a copy, so it always reflects the
        // latest portByName call.
        QString name() const override { return m_log->portName; }
        // Either succeeds silently or throws, depending on refuseOpen. The provider's error path
        // on a failed open is exercised only through the throw.
        void open() override
        {
            if (m_refuseOpen) {
                // The message is what refusedOpen_failsAndDisconnectStillClosesThePortThenWaits
                // expects after the logged prefix.
                throw SerialPortException(QStringLiteral("Permission denied"), 13);
            }
        }
        // Keeps the last settings the transport passed, so the test can compare them field by
        // field.
        void configure(const SerialPortSettings &settings) override { m_log->settings = settings; }
        // Reports every byte as written, so a write never comes up short.
        int write(const QByteArray &bytes) override { return int(bytes.size()); }
        std::unique_ptr<SerialPortReader> createReader() override { return std::make_unique<Reader>(); }
        // Marks the port closed and starts the clock used to check that disconnect() still waits
        // after closing.
        void close() override
        {
            m_log->closed = true;
            m_log->closedAt.start();
        }

    private:
        std::shared_ptr<Log> m_log;
        bool m_refuseOpen;
    };
};

} // namespace

// Each test starts its own simulator and provider through connectToSimulator(). init() and
// cleanup() reset the captured log lines and tear down the provider, spies and simulator between
// tests.
class TestSerialMeasurementSeriesDataProviderImpl : public QObject
{
    Q_OBJECT

private:
    // Separate simulator process per test. It is reset last in cleanup(), after the provider that
    // reads from its port.
    std::unique_ptr<DeviceSimulatorProcess> m_simulator;
    std::unique_ptr<SerialMeasurementSeriesDataProviderImpl> m_provider;
    // The three spies are created before connect() so the connecting and connected statuses are
    // recorded, which the status-sequence comparisons rely on.
    std::unique_ptr<QSignalSpy> m_statuses;
    std::unique_ptr<QSignalSpy> m_data;
    std::unique_ptr<QSignalSpy> m_online;
    // Critical log lines go here, warnings go to m_warnings; init() clears both before each test.
    QStringList m_errors;
    QStringList m_warnings;

    // Starts the simulator and a transport connected to it.
    bool connectToSimulator(const QStringList &simulatorArguments = {},
                            HardwareCommunicationTimeouts timeouts = {10000ms, 600ms, 600ms})
    {
        // Replaces any previous simulator. cleanup() has already reset it by the time a new test
        // calls this.
        m_simulator = std::make_unique<DeviceSimulatorProcess>();
        // A simulator that fails to start makes the caller's QVERIFY fail before any provider
        // exists, so cleanup skips disconnect().
        if (!m_simulator->start(simulatorArguments)) {
            return false;
        }
        SerialConnectionConfiguration configuration;
        // The transport talks to the simulator through the port name the simulator reports, with
        // the baud rate fixed at 9600.
        configuration.serialLine = m_simulator->portName();
        configuration.baudRate = 9600;
        // Uses the real libserialport-backed library rather than RecordingLibrary, so bytes travel
        // through the port for real.
        m_provider = std::make_unique<SerialMeasurementSeriesDataProviderImpl>(
            configuration, std::make_shared<LibSerialPortLibrary>(), timeouts);
        m_statuses
            = std::make_unique<QSignalSpy>(m_provider.get(), &MeasurementSeriesDataProvider::statusStream);
        m_data = std::make_unique<QSignalSpy>(m_provider.get(), &MeasurementSeriesDataProvider::dataStream);
        m_online = std::make_unique<QSignalSpy>(m_provider.get(),
                                                &MeasurementSeriesDataProvider::onlineDataStream);
        // QCoro::waitFor runs the event loop until connect() finishes, so the status is final when
        // the next line reads it.
        QCoro::waitFor(m_provider->connect());
        // Returns true only for the connected status. Callers wrap this in QVERIFY.
        return m_provider->status() == Status::connected;
    }

    // Blocks until sendCommand's task ends. The command may still be executing then, as
    // commandDuringOwnTransfer_waitsForItsEnd shows, so tests wait for the outcome separately.
    void send(DeviceCommand command) { QCoro::waitFor(m_provider->sendCommand(command)); }

    // Only the latest recorded status counts. For [connecting, connected, executing] and a target
    // of executionSucceeded, it keeps waiting in 50 ms steps until that status comes last or
    // timeoutMs runs out.
    bool waitForStatus(Status status, int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (!m_statuses->isEmpty() && statusesOf(*m_statuses).last() == status) {
                return true;
            }
            // wait() runs the event loop for up to 50 ms, so queued status signals reach the spy
            // between checks.
            m_statuses->wait(50);
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Without the simulator path the whole class is skipped, not failed.
        if (DeviceSimulatorProcess::program().isEmpty()) {
            QSKIP("TROVIX_DEVICE_SIMULATOR is not set (run through ctest)");
        }
    }

    void init()
    {
        m_errors.clear();
        m_warnings.clear();
        // The sink captures this test object. cleanup() clears it with an empty sink, so no log
        // line lands in a finished test's lists.
        Logger::setSink([this](QtMsgType type, const QString &line) {
            // Other message types, such as debug or info, are dropped.
            if (type == QtCriticalMsg) {
                m_errors << line;
            } else if (type == QtWarningMsg) {
                m_warnings << line;
            }
        });
    }

    void cleanup()
    {
        // Only a provider built by connectToSimulator is disconnected here. Tests that build their
        // own provider on the stack handle it themselves.
        if (m_provider) {
            QCoro::waitFor(m_provider->disconnect());
        }
        // The spies watching the provider are dropped before the provider itself. The simulator
        // goes last, after the port reading from it has closed.
        m_statuses.reset();
        m_data.reset();
        m_online.reset();
        m_provider.reset();
        m_simulator.reset();
        Logger::setSink({});
    }

    // Every row expects the same series from the simulator's default memory. For manual logs that
    // is three measurements with 3, 1 and 2 logs; the last manual log alone is the final
    // measurement with 2 logs; the automatic memory is one measurement with 4 logs.
    void loadAll_publishesTheMemoryInOrder_data()
    {
        QTest::addColumn<QStringList>("simulatorArguments");
        QTest::addColumn<DeviceCommand>("command");
        QTest::addColumn<QList<int>>("logCounts");
        QTest::newRow("manual") << QStringList {} << DeviceCommand::loadAllManualLogs << QList<int> {3, 1, 2};
        QTest::newRow("automatic, logs without times")
            << QStringList {} << DeviceCommand::loadAllAutomaticLogs << QList<int> {4};
        QTest::newRow("last manual") << QStringList {} << DeviceCommand::loadLastManualLog << QList<int> {2};
        // The later rows change only how the simulator writes the same answer: split writes,
        // delays, a bare end marker or noise. Each is expected to be read back unchanged.
        QTest::newRow("blocks split into 5-byte writes")
            << QStringList {"--split", "5"} << DeviceCommand::loadAllManualLogs << QList<int> {3, 1, 2};
        QTest::newRow("100 ms before every block")
            << QStringList {"--delay-ms", "100"} << DeviceCommand::loadAllManualLogs << QList<int> {3, 1, 2};
        QTest::newRow("end marker without CR LF")
            << QStringList {"--bare-end"} << DeviceCommand::loadAllManualLogs << QList<int> {3, 1, 2};
        QTest::newRow("line noise in front of the first block")
            << QStringList {"--garbage"} << DeviceCommand::loadAllManualLogs << QList<int> {3, 1, 2};
    }

    void loadAll_publishesTheMemoryInOrder()
    {
        QFETCH(QStringList, simulatorArguments);
        QFETCH(DeviceCommand, command);
        QFETCH(QList<int>, logCounts);
        QVERIFY(connectToSimulator(simulatorArguments));
        // Connecting reports exactly two statuses, with nothing in between.
        QCOMPARE(statusesOf(*m_statuses), (QList<Status> {Status::connecting, Status::connected}));
        send(command);
        QVERIFY(waitForStatus(Status::executionSucceeded));
        QCOMPARE(statusesOf(*m_statuses),
                 (QList<Status> {Status::connecting, Status::connected, Status::executing,
                                 Status::executionSucceeded}));
        // The whole answer arrives as one series on the data stream, and nothing appears on the
        // online stream.
        QCOMPARE(m_data->size(), 1);
        QCOMPARE(m_online->size(), 0);
        const MeasurementSeries series = seriesAt(*m_data, 0);
        QList<int> counts;
        for (const Measurement &m : series.measurements) {
            counts << int(m.logs.size());
            // Every measurement carries the same serial number.
            QCOMPARE(m.serialNumber, QStringLiteral("40213377"));
        }
        QCOMPARE(counts, logCounts);
        if (command == DeviceCommand::loadAllManualLogs) {
            const Measurement &first = series.measurements[0];
            QCOMPARE(first.additionalData, std::optional<QString>(QStringLiteral("Roof beam north")));
            // QDateTime compares instants, so this holds whatever local zone the tz-berlin label
            // gives the run.
            QCOMPARE(first.startDateTime, QDateTime(QDate(2024, 3, 11), QTime(9, 15, 0), Qt::UTC));
            // The second measurement's single log carries a bulk value of 1973.
            QCOMPARE(series.measurements[1].logs[0].bulk, std::optional<double>(1973));
        }
        // Four logs over 90 minutes are 30 minutes apart, so log index 1 falls at 07:30.
        if (command == DeviceCommand::loadAllAutomaticLogs) {
            // Four logs spread evenly over 07:00 to 08:30.
            QCOMPARE(*series.measurements[0].logs[1].timestamp,
                     QDateTime(QDate(2024, 3, 18), QTime(7, 30, 0), Qt::UTC));
        }
        // A correct answer must produce no critical log line, even with noise or split writes.
        QVERIFY(m_errors.isEmpty());
    }

    // An empty logStart skips the error-log check. A publishedMeasurements of -1 expects no series
    // at all, while 0 expects one empty series.
    void faultyDevice_endsInItsStatusAndNextCommandStartsClean_data()
    {
        QTest::addColumn<QStringList>("simulatorArguments");
        QTest::addColumn<Status>("outcome");
        QTest::addColumn<int>("publishedMeasurements"); // -1: nothing published
        QTest::addColumn<QString>("logStart");
        // A meter that never answers still ends in executionSucceeded, with one series holding no
        // measurements.
        QTest::newRow("silence: empty answer")
            << QStringList {"--silent"} << Status::executionSucceeded << 0 << QString();
        // The 1000 ms delay exceeds the 600 ms values connectToSimulator passes by default, and
        // the row expects the same empty successful result as silence.
        QTest::newRow("next block too late")
            << QStringList {"--delay-ms", "1000"} << Status::executionSucceeded << 0 << QString();
    }

    void faultyDevice_endsInItsStatusAndNextCommandStartsClean()
    {
        QFETCH(QStringList, simulatorArguments);
        QFETCH(Status, outcome);
        QFETCH(int, publishedMeasurements);
        QFETCH(QString, logStart);
        QVERIFY(connectToSimulator(simulatorArguments));
        send(DeviceCommand::loadAllManualLogs);
        QVERIFY(waitForStatus(outcome));
        if (publishedMeasurements < 0) {
            QCOMPARE(m_data->size(), 0);
        } else {
            QCOMPARE(m_data->size(), 1);
            QCOMPARE(seriesAt(*m_data, 0).measurements.size(), publishedMeasurements);
        }
        if (!logStart.isEmpty()) {
            QVERIFY(!m_errors.isEmpty());
            QVERIFY2(m_errors[0].startsWith(logStart), qPrintable(m_errors[0]));
        }

        // Once the meter behaves, the next command loads everything.
        for (const char *line : {"set silent off", "set garbage off", "set delay 0"}) {
            // All three faults are switched off whichever row set them, so one reset works for
            // every row.
            QVERIFY(m_simulator->control(line));
        }
        QTest::qWait(1500); // lets late blocks of the faulty answer pass
        // Cleared so the checks below see only the second command's series and statuses.
        m_data->clear();
        m_statuses->clear();
        send(DeviceCommand::loadAllManualLogs);
        QVERIFY(waitForStatus(Status::executionSucceeded));
        QVERIFY(!m_data->isEmpty());
        // The last series is checked because late blocks of the faulty answer could still add
        // earlier ones.
        QCOMPARE(seriesAt(*m_data, m_data->size() - 1).measurements.size(), 3);
    }

    // The meter reports a measurement of its own while it answers: the answer is published
    // whole and once, the report apart on the online stream.
    void ownTransferInsideAnswer_isPublishedApartAndTheAnswerCompletes_data()
    {
        QTest::addColumn<QStringList>("simulatorArguments");
        // An online-after value of 0 puts the report ahead of every answer block, and 9 puts it
        // after the ninth and last block.
        QTest::newRow("before the first answer block") << QStringList {"--online-after", "0"};
        QTest::newRow("between two logs of a measurement") << QStringList {"--online-after", "2"};
        QTest::newRow("after the last answer block") << QStringList {"--online-after", "9"};
        QTest::newRow("100 ms before every block, noise in front")
            << QStringList {"--online-after", "5", "--delay-ms", "100", "--garbage"};
    }
    void ownTransferInsideAnswer_isPublishedApartAndTheAnswerCompletes()
    {
        QFETCH(QStringList, simulatorArguments);
        QVERIFY(connectToSimulator(simulatorArguments));
        send(DeviceCommand::loadAllManualLogs);
        // The report may arrive after the answer's outcome, so the online stream is awaited with
        // QTRY rather than compared at once.
        QVERIFY(waitForStatus(Status::executionSucceeded));
        QTRY_COMPARE(m_online->size(), 1);
        QCOMPARE(statusesOf(*m_statuses),
                 (QList<Status> {Status::connecting, Status::connected, Status::executing,
                                 Status::executionSucceeded}));
        QCOMPARE(m_data->size(), 1);
        QList<int> counts;
        for (const Measurement &m : seriesAt(*m_data, 0).measurements) {
            counts << int(m.logs.size());
        }
        // The report inside the answer leaves the answer's per-measurement log counts untouched.
        QCOMPARE(counts, (QList<int> {3, 1, 2}));
        const MeasurementSeries reported = seriesAt(*m_online, 0);
        QCOMPARE(reported.measurements.size(), 1);
        QCOMPARE(reported.measurements[0].additionalData,
                 std::optional<QString>(QStringLiteral("Door lintel")));
        // The report is one measurement of two logs, also seen in
        // onlinePush_isPublishedOnOnlineStreamOnly.
        QCOMPARE(reported.measurements[0].logs.size(), 2);
        QVERIFY(m_errors.isEmpty());
    }

    // The command's time guards the meter's silence, not the length of its answer: with it
    // shorter than the whole answer, the answer still completes.
    void answerLongerThanTheCommandTime_completes()
    {
        // With 80 ms before each block, the nine blocks take about 720 ms. That is longer than the
        // 300 ms command time, yet no single gap reaches it.
        QVERIFY(connectToSimulator({"--delay-ms", "80"}, {300ms, 600ms, 600ms}));
        QElapsedTimer timer;
        timer.start();
        send(DeviceCommand::loadAllManualLogs);
        QVERIFY(waitForStatus(Status::executionSucceeded));
        // More than 300 ms elapsed proves the answer outlasted the command time and still
        // succeeded.
        QVERIFY2(timer.elapsed() > 300, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(statusesOf(*m_statuses),
                 (QList<Status> {Status::connecting, Status::connected, Status::executing,
                                 Status::executionSucceeded}));
        QCOMPARE(m_data->size(), 1);
        QCOMPARE(seriesAt(*m_data, 0).measurements.size(), 3);
        QVERIFY(m_errors.isEmpty());
    }

    // A meter that repeats its end marker (16 KB or 200 KB of them in one write) ends its answer
    // once: one series, one outcome, no crash.
    void repeatedEndMarkers_endTheAnswerOnce_data()
    {
        QTest::addColumn<int>("markers");
        // 4096 markers make 16 KB and 51200 make 200 KB, which puts each marker at 4 bytes.
        QTest::newRow("16 KB") << 4096;
        QTest::newRow("200 KB") << 51200;
    }
    void repeatedEndMarkers_endTheAnswerOnce()
    {
        QFETCH(int, markers);
        QVERIFY(connectToSimulator({"--end-markers", QString::number(markers)}));
        send(DeviceCommand::loadAllManualLogs);
        QVERIFY(waitForStatus(Status::executionSucceeded));
        QTest::qWait(700); // past the engine's timers, and every marker read
        // mid(2) drops connecting and connected. Exactly one executing and one outcome must
        // follow, however many markers arrive.
        QCOMPARE(statusesOf(*m_statuses).mid(2),
                 (QList<Status> {Status::executing, Status::executionSucceeded}));
        QCOMPARE(m_data->size(), 1);
        QCOMPARE(seriesAt(*m_data, 0).measurements.size(), 3);
        // The next command runs as usual.
        QVERIFY(m_simulator->control("set end-markers 1"));
        send(DeviceCommand::loadLastManualLog);
        QTRY_COMPARE_WITH_TIMEOUT(m_data->size(), 2, 5000);
        // Loading the last manual log gives one measurement.
        QCOMPARE(seriesAt(*m_data, 1).measurements.size(), 1);
    }

    // A command given while the meter reports a measurement of its own waits for the report's
    // end: the report is published, then the command runs and is answered.
    void commandDuringOwnTransfer_waitsForItsEnd()
    {
        // Blocks come 300 ms apart, so a report started here is still under way when the command
        // is sent.
        QVERIFY(connectToSimulator({"--delay-ms", "300"}));
        QVERIFY(m_simulator->control("online"));
        // The report's first block has arrived, its last one has not.
        QTest::qWait(450);
        send(DeviceCommand::loadAllManualLogs);
        // sendCommand has returned while the status still reads executing: the command was
        // accepted but waits for the report to end.
        QCOMPARE(statusesOf(*m_statuses).last(), Status::executing);
        // Dropping the delay lets the report and then the answer arrive quickly. 10000 ms still
        // covers any slow tail.
        QVERIFY(m_simulator->control("set delay 0"));
        QVERIFY(waitForStatus(Status::executionSucceeded, 10000));
        QCOMPARE(m_online->size(), 1);
        QCOMPARE(seriesAt(*m_online, 0).measurements.size(), 1);
        QCOMPARE(seriesAt(*m_online, 0).measurements[0].logs.size(), 2);
        // The answer's series may be emitted after the final status, hence QTRY.
        QTRY_COMPARE(m_data->size(), 1);
        QCOMPARE(seriesAt(*m_data, 0).measurements.size(), 3);
        QCOMPARE(statusesOf(*m_statuses).mid(2),
                 (QList<Status> {Status::executing, Status::executionSucceeded}));
        QVERIFY(m_errors.isEmpty());
    }

    // A meter that starts its answer only after the empty-device time: the answer is still read
    // as the command's (reported as executing again), and the outcome follows it.
    void answerAfterEmptyDeviceTime_isReadAsTheAnswer()
    {
        // The first block comes only after 1000 ms, longer than the default 600 ms, so the command
        // first ends empty.
        QVERIFY(connectToSimulator({"--first-delay-ms", "1000"}));
        send(DeviceCommand::loadAllManualLogs);
        // Two series are expected: an empty one when the wait ran out, then the late answer with
        // all three measurements.
        QTRY_COMPARE_WITH_TIMEOUT(m_data->size(), 2, 10000);
        QVERIFY(seriesAt(*m_data, 0).measurements.isEmpty());
        QCOMPARE(seriesAt(*m_data, 1).measurements.size(), 3);
        QTRY_COMPARE(statusesOf(*m_statuses).mid(2),
                     (QList<Status> {Status::executing, Status::executionSucceeded, Status::executing,
                                     Status::executionSucceeded}));
    }

    // Once the answer has timed out, the blocks the meter still sends are acknowledged (so the
    // meter finishes) but no part of the answer is published and no further outcome reported.
    void blocksAfterTheAnswerTimedOut_areDropped()
    {
        // Blocks come 600 ms apart, while both shorter timeouts are 250 ms. The silence before the
        // first block ends the command empty, and the gap after it times out.
        QVERIFY(connectToSimulator({"--delay-ms", "600"}, {10000ms, 250ms, 250ms}));
        QElapsedTimer sent;
        sent.start();
        send(DeviceCommand::loadAllManualLogs);
        QVERIFY(waitForStatus(Status::commandTimeout, 5000));
        // Nine blocks and the end marker, 600 ms apart.
        QVERIFY(QTest::qWaitFor([&] { return sent.elapsed() > 7000; }, 10000));
        // The late blocks produce exactly one such warning, not one per block.
        QCOMPARE(m_warnings.filter(QStringLiteral("after their command had ended")).size(), 1);
        // Only the empty series from the first silence is published. Nothing from the blocks that
        // came after the timeout is published.
        QCOMPARE(m_data->size(), 1);
        QVERIFY(seriesAt(*m_data, 0).measurements.isEmpty());
        QCOMPARE(statusesOf(*m_statuses).mid(2),
                 (QList<Status> {Status::executing, Status::executionSucceeded, Status::executing,
                                 Status::commandTimeout}));
        // The meter finished: the next command is answered whole.
        QVERIFY(m_simulator->control("set delay 0"));
        send(DeviceCommand::loadAllManualLogs);
        QTRY_COMPARE_WITH_TIMEOUT(m_data->size(), 2, 5000);
        QCOMPARE(seriesAt(*m_data, 1).measurements.size(), 3);
    }

    // A long answer tells how many of its measurements have arrived, a few times a second and
    // not once per block.
    void longAnswer_reportsReceivedMeasurementsOnTheWay()
    {
        // A larger memory file with 30 measurements and 15 ms between blocks makes an answer long
        // enough for progress to be reported during it.
        QVERIFY(connectToSimulator(
            {"--memory", QStringLiteral(TROVIX_SOURCE_DIR "/tools/device_simulator/default_memory.txt"),
             "--delay-ms", "15"}));
        // Created after connect(), so it holds only progress events for this command.
        QSignalSpy progress(m_provider.get(), &MeasurementSeriesDataProvider::receivedMeasurementsStream);
        send(DeviceCommand::loadAllManualLogs);
        QVERIFY(waitForStatus(Status::executionSucceeded, 20000));
        QCOMPARE(seriesAt(*m_data, 0).measurements.size(), 30);
        // At least two events, but fewer than the 30 measurements: progress is reported more than
        // once, yet not for every measurement.
        QVERIFY2(progress.size() >= 2, qPrintable(QString::number(progress.size())));
        QVERIFY2(progress.size() < 30, qPrintable(QString::number(progress.size())));
        int previous = 0;
        for (const QList<QVariant> &event : progress) {
            const int count = event.at(0).toInt();
            // Each count must rise above the one before and never exceed the 30 measurements in
            // the memory.
            QVERIFY2(count > previous && count <= 30, qPrintable(QString::number(count)));
            previous = count;
        }
    }

    void deleteCommand_emptiesTheMemory()
    {
        QVERIFY(connectToSimulator());
        send(DeviceCommand::deleteManualLogs);
        // Checked right after send returns, without waiting: the delete has already succeeded by
        // then.
        QCOMPARE(statusesOf(*m_statuses).mid(2),
                 (QList<Status> {Status::executing, Status::executionSucceeded}));
        send(DeviceCommand::loadAllManualLogs);
        QVERIFY(m_data->wait(3000));
        QVERIFY(seriesAt(*m_data, 0).measurements.isEmpty());
        // The automatic memory is untouched.
        send(DeviceCommand::loadAllAutomaticLogs);
        QTRY_COMPARE_WITH_TIMEOUT(m_data->size(), 2, 3000);
        // The automatic memory still holds its single measurement.
        QCOMPARE(seriesAt(*m_data, 1).measurements.size(), 1);
    }

    void onlinePush_isPublishedOnOnlineStreamOnly()
    {
        QVERIFY(connectToSimulator());
        QVERIFY(m_simulator->control("online"));
        // A report arrives with no command sent, on the online stream only.
        QVERIFY(m_online->wait(3000));
        QCOMPARE(seriesAt(*m_online, 0).measurements.size(), 1);
        QCOMPARE(seriesAt(*m_online, 0).measurements[0].logs.size(), 2);
        // A later report without titles is read with the titles of the first.
        QVERIFY(m_simulator->control("online headless"));
        QTRY_COMPARE_WITH_TIMEOUT(m_online->size(), 2, 3000);
        QCOMPARE(seriesAt(*m_online, 1).measurements[0].logs.size(), 1);
        // Exact double comparison: the value from the headless report is expected to be 15.2 as
        // parsed.
        QCOMPARE(seriesAt(*m_online, 1).measurements[0].logs[0].moisture, 15.2);
        QCOMPARE(m_data->size(), 0);
        // Each report adds one executionSucceeded status, with no executing before it.
        QCOMPARE(statusesOf(*m_statuses).mid(2),
                 (QList<Status> {Status::executionSucceeded, Status::executionSucceeded}));
    }

    void hangUpMidTransfer_reportsUnexpectedDisconnectAndPublishesNothing()
    {
        // The simulator hangs up after two blocks, in the middle of the answer.
        QVERIFY(connectToSimulator({"--hangup-after", "2"}));
        send(DeviceCommand::loadAllManualLogs);
        QVERIFY(waitForStatus(Status::unexpectedDisconnect, 5000));
        QVERIFY(!m_errors.isEmpty());
        // The last critical line comes from the read that failed.
        QVERIFY2(m_errors.last().startsWith(QLatin1String("Error while reading from serial port, error: ")),
                 qPrintable(m_errors.last()));
        QTest::qWait(1500); // past every engine timer
        // A partly read answer is never published.
        QCOMPARE(m_data->size(), 0);
        QCOMPARE(statusesOf(*m_statuses).last(), Status::unexpectedDisconnect);
        // The port is closed: a command is refused until the transport connects again.
        send(DeviceCommand::loadAllManualLogs);
        // A command sent on the closed port leaves the status at unexpectedDisconnect; no
        // executing is reported.
        QCOMPARE(statusesOf(*m_statuses).last(), Status::unexpectedDisconnect);
    }

    void reconnect_afterDisconnectLoadsAgain()
    {
        QVERIFY(connectToSimulator());
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(m_provider->disconnect());
        // disconnect() takes at least 100 ms, which matches the pause after closing checked in
        // refusedOpen_failsAndDisconnectStillClosesThePortThenWaits.
        QVERIFY(timer.elapsed() >= 100);
        QCoro::waitFor(m_provider->connect());
        QCOMPARE(m_provider->status(), Status::connected);
        send(DeviceCommand::loadAllManualLogs);
        QVERIFY(waitForStatus(Status::executionSucceeded));
        QCOMPARE(seriesAt(*m_data, 0).measurements.size(), 3);
    }

    // The reader's worker waits for receive events in steps of LibSerialPortLibrary::readerWaitMs.
    // Closing the port must not wait for the step to end: disconnect() and connect() run on the
    // event loop, and the window would freeze meanwhile. Right after connecting the worker has
    // just begun such a wait.
    void disconnectAndReconnect_returnAtOnceAndLoadAgain()
    {
        QVERIFY(connectToSimulator());
        // A quarter of the reader's wait step is the most that disconnect() or connect() may block
        // before returning its task.
        constexpr qint64 prompt = LibSerialPortLibrary::readerWaitMs / 4;
        QElapsedTimer timer;
        timer.start();
        auto pause = m_provider->disconnect(); // runs up to its 100 ms pause, which is a wait
        const qint64 closing = timer.elapsed();
        QVERIFY2(closing < prompt, qPrintable(QStringLiteral("closing blocked for %1 ms").arg(closing)));
        // The task is still pending in its pause, so the closing itself happened before the first
        // suspension.
        QVERIFY(!pause.isReady());
        QCoro::waitFor(std::move(pause));
        // Awaiting the rest still takes the full 100 ms pause.
        QVERIFY(timer.elapsed() >= 100);

        QCoro::waitFor(m_provider->connect());
        QCOMPARE(m_provider->status(), Status::connected);
        // Connecting a connected transport again closes its port first.
        timer.restart();
        // connect() on a connected transport closes the old port first, and that close must also
        // return promptly.
        auto reconnect = m_provider->connect();
        const qint64 reopening = timer.elapsed();
        QCoro::waitFor(std::move(reconnect));
        QVERIFY2(reopening < prompt,
                 qPrintable(QStringLiteral("reconnect blocked for %1 ms").arg(reopening)));
        QCOMPARE(m_provider->status(), Status::connected);
        send(DeviceCommand::loadAllManualLogs);
        QVERIFY(waitForStatus(Status::executionSucceeded));
        QCOMPARE(seriesAt(*m_data, 0).measurements.size(), 3);
    }

    void unknownPort_reportsConnectionFailed()
    {
        SerialConnectionConfiguration configuration;
        // No simulator runs for this test, and the port name is not expected to exist, so creating
        // the port fails.
        configuration.serialLine = QStringLiteral("/dev/ttyTROVIXnone");
        // A provider local to this test: m_provider stays null, and cleanup() has nothing to
        // disconnect.
        SerialMeasurementSeriesDataProviderImpl provider(configuration,
                                                         std::make_shared<LibSerialPortLibrary>());
        QSignalSpy statuses(&provider, &MeasurementSeriesDataProvider::statusStream);
        QCoro::waitFor(provider.connect());
        QCOMPARE(statusesOf(statuses), (QList<Status> {Status::connecting, Status::connectionFailed}));
        // Exactly one critical line, from creating the port.
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors[0].startsWith(QLatin1String("Error while creating serial port, error: ")));
    }

    // Each row pairs a parity and a flow control with the integer codes expected in
    // SerialPortSettings.
    void connect_appliesSettingsAsLibraryCodes_data()
    {
        QTest::addColumn<SerialPortParity>("parity");
        QTest::addColumn<SerialPortFlowControl>("flowControl");
        QTest::addColumn<int>("parityCode");
        QTest::addColumn<int>("flowControlCode");
        QTest::newRow("none/none") << SerialPortParity::none << SerialPortFlowControl::none << 0 << 0;
        QTest::newRow("mark/DTR-DSR") << SerialPortParity::mark << SerialPortFlowControl::dtrDsr << 3 << 3;
        QTest::newRow("space/RTS-CTS") << SerialPortParity::space << SerialPortFlowControl::rtsCts << 4 << 2;
        QTest::newRow("odd/XON-XOFF") << SerialPortParity::odd << SerialPortFlowControl::xonXoff << 1 << 1;
    }

    void connect_appliesSettingsAsLibraryCodes()
    {
        QFETCH(SerialPortParity, parity);
        QFETCH(SerialPortFlowControl, flowControl);
        QFETCH(int, parityCode);
        QFETCH(int, flowControlCode);
        auto library = std::make_shared<RecordingLibrary>();
        // The configuration lists 2 before 7, but the expected settings list 7 before 2. The
        // comparison checks that each field lands in its own place, not by position.
        SerialMeasurementSeriesDataProviderImpl provider({"COM7", 19200, 2, 7, parity, flowControl}, library);
        QCoro::waitFor(provider.connect());
        QCOMPARE(provider.status(), Status::connected);
        QCOMPARE(library->log->portName, QStringLiteral("COM7"));
        // Settings are recorded only if configure() ran, which also shows that open() succeeded
        // before it.
        QCOMPARE(*library->log->settings, (SerialPortSettings {19200, 7, 2, parityCode, flowControlCode}));
    }

    void refusedOpen_failsAndDisconnectStillClosesThePortThenWaits()
    {
        auto library = std::make_shared<RecordingLibrary>();
        library->refuseOpen = true;
        SerialMeasurementSeriesDataProviderImpl provider({"COM3"}, library);
        QCoro::waitFor(provider.connect());
        QCOMPARE(provider.status(), Status::connectionFailed);
        // The logged line is the fixed prefix followed by the exception's message.
        QCOMPARE(m_errors, QStringList {"Error while opening serial port, error: Permission denied"});
        // The failed open leaves the port unclosed until disconnect().
        QVERIFY(!library->log->closed);
        QCoro::waitFor(provider.disconnect());
        QVERIFY(library->log->closed);
        // The close happened at least 100 ms before disconnect() returned, so the pause comes
        // after closing, even when the open failed.
        QVERIFY(library->log->closedAt.elapsed() >= 100);
    }
};

// Runs without a GUI application; the tests need only an event loop for signals, timers and QCoro.
QTEST_GUILESS_MAIN(TestSerialMeasurementSeriesDataProviderImpl)
#include "tst_serial_measurement_series_data_provider_impl.moc"
