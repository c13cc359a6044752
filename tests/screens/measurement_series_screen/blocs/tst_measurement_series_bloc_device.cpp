// ctest: serial-shim
// ctest: tz-berlin
// ctest: timeout=120
// The workspace end to end: the state holder over the real repository, the real serial
// transport (libserialport through the pseudo-terminal shim), the device simulator and the
// preference file. A series loaded from the device survives a restart, and so does what the
// device reports on its own.
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/repository/impl/measurement_series_repository_impl.h"
#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_bloc.h"
#include "service_locator.h"
#include "services/impl/lib_serial_port_library.h"
#include "support/device_simulator_process.h"
#include "support/provider_spies.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using testsupport::statusesOf;

using namespace MeasurementSeriesEvents;
using Status = MeasurementSeriesDataProviderStatus;
using Strategy = MeasurementSeriesIntegrationStrategy;

namespace {

// Each measurement as serial number, start and its logs' moisture values: what a load must
// bring over whole.
QStringList contentOf(const MeasurementSeries &series)
{
    QStringList lines;
    for (const Measurement &m : series.measurements) {
        QString line = m.serialNumber + QLatin1Char(' ') + m.startDateTime.toString(Qt::ISODate);
        for (const MeasurementLog &log : m.logs) {
            line += QLatin1Char(' ') + QString::number(log.logNr) + QLatin1Char(':')
                + QString::number(log.moisture);
        }
        lines << line;
    }
    return lines;
}

} // namespace

class TestMeasurementSeriesBlocDevice : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // One run of the application: the services as the start routine registers them.
    struct Run
    {
        std::shared_ptr<SharedPreferencesStorageDataProvider> storage;
        std::shared_ptr<MeasurementSeriesRepositoryImpl> repository;
        std::unique_ptr<MeasurementSeriesBloc> bloc;
    };
    Run start(const QString &storeFile = QStringLiteral("prefs.json"))
    {
        ServiceLocator &services = ServiceLocator::instance();
        services.reset();
        services.registerSingleton<SerialPortLibrary>(std::make_shared<LibSerialPortLibrary>());
        Run run;
        run.storage = std::make_shared<SharedPreferencesStorageDataProvider>(
            std::make_shared<FakeCredentialStore>(), dir.filePath(storeFile));
        services.registerSingleton<StorageDataProvider>(run.storage);
        run.repository = std::make_shared<MeasurementSeriesRepositoryImpl>();
        services.registerSingleton<MeasurementSeriesRepository>(run.repository);
        services.registerSingleton<AuthRepository>(std::make_shared<SignedOutAuthRepository>());
        run.bloc = std::make_unique<MeasurementSeriesBloc>();
        run.bloc->add(Init {});
        return run;
    }

    // The serial source on the simulator's port, connected.
    static bool connectTo(MeasurementSeriesBloc &bloc, const DeviceSimulatorProcess &simulator)
    {
        SerialConnectionConfiguration configuration;
        configuration.serialLine = simulator.portName();
        configuration.baudRate = 9600;
        bloc.add(SourceChange {Source::serial, configuration, {}, {}, {}});
        return QTest::qWaitFor(
            [&] { return bloc.state().dataProviderStatus == std::optional<Status>(Status::connected); },
            10000);
    }

    // Sends a load command and waits for the outcome it reports; answers the statuses reported
    // (none when no outcome came).
    static QList<Status> load(Run &run, Strategy strategy)
    {
        QSignalSpy statuses(run.repository.get(), &MeasurementSeriesRepository::dataProviderStatusStream);
        run.bloc->add(DeviceCommandSend {DeviceCommand::loadAllManualLogs, strategy});
        const bool ended = QTest::qWaitFor(
            [&] {
                const QList<Status> seen = statusesOf(statuses);
                return seen.contains(Status::executionSucceeded) || seen.contains(Status::executionFailed)
                    || seen.contains(Status::commandTimeout);
            },
            20000);
        return ended ? statusesOf(statuses) : QList<Status> {};
    }

    // Ends a run as the application does when it quits.
    static void quit(Run &run)
    {
        run.bloc->close();
        run.storage->flush();
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanupTestCase() { ServiceLocator::instance().reset(); }

    // The meter reports a measurement of its own while it answers a Replace load of its 30
    // measurements: the load reports its outcome once, at its end, and the table and the store
    // hold what a load without the interruption gives.
    void ownTransferDuringAReplaceLoad_leavesTheAnswerWhole()
    {
        DeviceSimulatorProcess simulator;
        QVERIFY(simulator.start(
            {"--memory", QStringLiteral(TROVIX_SOURCE_DIR "/tools/device_simulator/default_memory.txt")}));
        QStringList expected;
        {
            Run run = start(QStringLiteral("interrupted.json"));
            QVERIFY(connectTo(*run.bloc, simulator));
            QCOMPARE(load(run, Strategy::replace),
                     (QList<Status> {Status::executing, Status::executionSucceeded}));
            QTRY_VERIFY(run.bloc->state().measurementSeries);
            expected = contentOf(*run.bloc->state().measurementSeries);
            QCOMPARE(expected.size(), 30);

            // Between two logs of the fourth measurement.
            QVERIFY(simulator.control("set online-after 11"));
            QSignalSpy statuses(run.repository.get(), &MeasurementSeriesRepository::dataProviderStatusStream);
            QSignalSpy own(run.repository.get(), &MeasurementSeriesRepository::onlineMeasurementSeriesStream);
            run.bloc->add(DeviceCommandSend {DeviceCommand::loadAllManualLogs, Strategy::replace});
            QTRY_VERIFY_WITH_TIMEOUT(statusesOf(statuses).contains(Status::executionSucceeded), 20000);
            QCOMPARE(statusesOf(statuses), (QList<Status> {Status::executing, Status::executionSucceeded}));
            QTRY_COMPARE(own.size(), 1);
            QTRY_COMPARE(contentOf(*run.bloc->state().measurementSeries), expected);
            quit(run);
        }
        Run run = start(QStringLiteral("interrupted.json"));
        QTRY_VERIFY(run.bloc->state().measurementSeries);
        QCOMPARE(contentOf(*run.bloc->state().measurementSeries), expected);
        run.bloc->close();
    }

    // What the meter reports on its own is stored as it is joined: quitting right after keeps it.
    void ownTransfer_isStoredAndSurvivesARestart()
    {
        DeviceSimulatorProcess simulator;
        QVERIFY(simulator.start());
        {
            Run run = start(QStringLiteral("own.json"));
            QVERIFY(connectTo(*run.bloc, simulator));
            QVERIFY(simulator.control("online"));
            QTRY_VERIFY_WITH_TIMEOUT(run.bloc->state().measurementSeries, 5000);
            QCOMPARE(run.bloc->state().measurementSeries->measurements.size(), 1);
            quit(run);
        }
        Run run = start(QStringLiteral("own.json"));
        QTRY_VERIFY(run.bloc->state().measurementSeries);
        const MeasurementSeries &restored = *run.bloc->state().measurementSeries;
        QCOMPARE(restored.measurements.size(), 1);
        QCOMPARE(restored.measurements[0].additionalData,
                 std::optional<QString>(QStringLiteral("Door lintel")));
        QCOMPARE(restored.measurements[0].logs.size(), 2);
        run.bloc->close();
    }

    // A silent meter (off, or another port) cannot be told from an empty one: its empty answer
    // leaves the table and the store as they were, whatever the strategy, and the screen is told.
    void silentMeter_keepsTheTableAndTheStore_data()
    {
        QTest::addColumn<int>("strategy");
        QTest::newRow("replace") << int(Strategy::replace);
        QTest::newRow("merge") << int(Strategy::merge);
    }
    void silentMeter_keepsTheTableAndTheStore()
    {
        QFETCH(int, strategy);
        DeviceSimulatorProcess simulator;
        QVERIFY(simulator.start());
        const QString file = QStringLiteral("silent-%1.json").arg(strategy);
        {
            Run run = start(file);
            QVERIFY(connectTo(*run.bloc, simulator));
            QCOMPARE(load(run, Strategy::replace),
                     (QList<Status> {Status::executing, Status::executionSucceeded}));
            QTRY_VERIFY(run.bloc->state().measurementSeries);
            const auto loaded = run.bloc->state().measurementSeries;
            QCOMPARE(loaded->measurements.size(), 3);

            QVERIFY(simulator.control("set silent on"));
            QSignalSpy deviceIsEmpty(run.bloc.get(), &MeasurementSeriesBloc::deviceIsEmpty);
            QCOMPARE(load(run, Strategy(strategy)),
                     (QList<Status> {Status::executing, Status::executionSucceeded}));
            QTRY_COMPARE(deviceIsEmpty.size(), 1);
            QCOMPARE(run.bloc->state().measurementSeries, loaded);
            QCOMPARE(run.bloc->state().nextMeasurementSeriesIntegrationStrategy, Strategy::replace);
            quit(run);
        }
        Run run = start(file);
        QTRY_VERIFY(run.bloc->state().measurementSeries);
        QCOMPARE(run.bloc->state().measurementSeries->measurements.size(), 3);
        run.bloc->close();
    }

    // The 30 measurements of the demo memory in the table, loaded from one simulator, then the
    // source switched to `slow` (the three measurements of the test memory).
    static bool thirtyInTableThenSwitchTo(Run &run, const DeviceSimulatorProcess &full,
                                          const DeviceSimulatorProcess &slow)
    {
        if (!connectTo(*run.bloc, full) || load(run, Strategy::replace).isEmpty()) {
            return false;
        }
        if (!QTest::qWaitFor([&] {
                return run.bloc->state().measurementSeries
                    && run.bloc->state().measurementSeries->measurements.size() == 30;
            })) {
            return false;
        }
        return connectTo(*run.bloc, slow);
    }

    // The meter starts answering only after it was found empty: "empty" is said first, then the
    // answer is integrated by the strategy chosen for the load (Replace replaces, it does not
    // join), the screen is told, and the store holds the outcome.
    void lateAnswer_isIntegratedByTheStrategyOfItsLoad_data()
    {
        QTest::addColumn<int>("strategy");
        QTest::addColumn<int>("expected");
        QTest::newRow("replace") << int(Strategy::replace) << 3;
        QTest::newRow("merge") << int(Strategy::merge) << 33;
    }
    void lateAnswer_isIntegratedByTheStrategyOfItsLoad()
    {
        QFETCH(int, strategy);
        QFETCH(int, expected);
        DeviceSimulatorProcess full;
        QVERIFY(full.start(
            {"--memory", QStringLiteral(TROVIX_SOURCE_DIR "/tools/device_simulator/default_memory.txt")}));
        DeviceSimulatorProcess slow;
        QVERIFY(slow.start({"--first-delay-ms", "2500"}));
        const QString file = QStringLiteral("late-%1.json").arg(strategy);
        {
            Run run = start(file);
            QVERIFY(thirtyInTableThenSwitchTo(run, full, slow));
            QSignalSpy empty(run.bloc.get(), &MeasurementSeriesBloc::deviceIsEmpty);
            QSignalSpy late(run.bloc.get(), &MeasurementSeriesBloc::lateAnswerLoaded);
            QSignalSpy statuses(run.repository.get(), &MeasurementSeriesRepository::dataProviderStatusStream);
            run.bloc->add(DeviceCommandSend {DeviceCommand::loadAllManualLogs, Strategy(strategy)});
            QTRY_COMPARE_WITH_TIMEOUT(late.size(), 1, 15000);
            QCOMPARE(empty.size(), 1);
            QCOMPARE(run.bloc->state().measurementSeries->measurements.size(), expected);
            QTRY_COMPARE(statusesOf(statuses),
                         (QList<Status> {Status::executing, Status::executionSucceeded, Status::executing,
                                         Status::executionSucceeded}));
            QCOMPARE(run.bloc->state().nextMeasurementSeriesIntegrationStrategy, Strategy::replace);
            quit(run);
        }
        Run run = start(file);
        QTRY_VERIFY(run.bloc->state().measurementSeries);
        QCOMPARE(run.bloc->state().measurementSeries->measurements.size(), expected);
        run.bloc->close();
    }

    // A late answer that then times out is not joined in parts: what the meter still sends after
    // the time-out is dropped, the table keeps its 30 measurements and the time-out stands.
    void lateAnswerThatTimesOut_leavesTheTableAsItWas()
    {
        DeviceSimulatorProcess full;
        QVERIFY(full.start(
            {"--memory", QStringLiteral(TROVIX_SOURCE_DIR "/tools/device_simulator/default_memory.txt")}));
        DeviceSimulatorProcess slow;
        QVERIFY(slow.start({"--delay-ms", "2500"}));
        Run run = start(QStringLiteral("late-timeout.json"));
        QVERIFY(thirtyInTableThenSwitchTo(run, full, slow));
        const QStringList before = contentOf(*run.bloc->state().measurementSeries);
        QSignalSpy late(run.bloc.get(), &MeasurementSeriesBloc::lateAnswerLoaded);
        QSignalSpy statuses(run.repository.get(), &MeasurementSeriesRepository::dataProviderStatusStream);
        run.bloc->add(DeviceCommandSend {DeviceCommand::loadAllManualLogs, Strategy::replace});
        QTRY_VERIFY_WITH_TIMEOUT(statusesOf(statuses).contains(Status::commandTimeout), 15000);
        // The rest of the answer comes at once: two whole measurements of three.
        QVERIFY(slow.control("set delay 0"));
        QTest::qWait(4000);
        QCOMPARE(statusesOf(statuses),
                 (QList<Status> {Status::executing, Status::executionSucceeded, Status::executing,
                                 Status::commandTimeout}));
        QCOMPARE(contentOf(*run.bloc->state().measurementSeries), before);
        QCOMPARE(late.size(), 0);
        QCOMPARE(run.bloc->state().dataProviderStatus, std::optional<Status>(Status::commandTimeout));
        run.bloc->close();
    }

    // A long answer counts its measurements in the state while it runs; the count is gone with
    // the outcome.
    void longAnswer_countsReceivedMeasurementsInTheState()
    {
        DeviceSimulatorProcess simulator;
        QVERIFY(simulator.start(
            {"--memory", QStringLiteral(TROVIX_SOURCE_DIR "/tools/device_simulator/default_memory.txt"),
             "--delay-ms", "15"}));
        Run run = start(QStringLiteral("progress.json"));
        QVERIFY(connectTo(*run.bloc, simulator));
        QList<int> counts;
        QObject::connect(run.bloc.get(), &StateHolder::stateChanged, run.bloc.get(), [&] {
            const int count = run.bloc->state().receivedMeasurementCount;
            if (count > 0 && (counts.isEmpty() || counts.last() != count)) {
                counts << count;
            }
        });
        QCOMPARE(load(run, Strategy::replace), (QList<Status> {Status::executing, Status::executionSucceeded}));
        QTRY_VERIFY(run.bloc->state().measurementSeries);
        QCOMPARE(run.bloc->state().measurementSeries->measurements.size(), 30);
        QVERIFY2(counts.size() >= 2, qPrintable(QString::number(counts.size())));
        QVERIFY(std::is_sorted(counts.begin(), counts.end()));
        QVERIFY(counts.last() <= 30);
        QCOMPARE(run.bloc->state().receivedMeasurementCount, 0);
        run.bloc->close();
    }

    void seriesLoadedFromTheDevice_survivesARestart()
    {
        DeviceSimulatorProcess simulator;
        QVERIFY(simulator.start());
        {
            Run run = start();
            MeasurementSeriesBloc &bloc = *run.bloc;
            SerialConnectionConfiguration configuration;
            configuration.serialLine = simulator.portName();
            configuration.baudRate = 9600;
            bloc.add(SourceChange {Source::serial, configuration, {}, {}, {}});
            QTRY_COMPARE_WITH_TIMEOUT(bloc.state().dataProviderStatus,
                                      std::optional<Status>(Status::connected), 10000);
            QCOMPARE(bloc.state().sourceDeviceName(), std::optional<QString>(simulator.portName()));

            bloc.add(DeviceCommandSend {DeviceCommand::loadAllManualLogs,
                                        MeasurementSeriesIntegrationStrategy::replace});
            QTRY_COMPARE_WITH_TIMEOUT(bloc.state().dataProviderStatus,
                                      std::optional<Status>(Status::executionSucceeded), 20000);
            QTRY_VERIFY(bloc.state().measurementSeries);
            QCOMPARE(bloc.state().measurementSeries->measurements.size(), 3);
            QCOMPARE(bloc.state().lastDeviceCommand,
                     std::optional<DeviceCommand>(DeviceCommand::loadAllManualLogs));

            bloc.add(SourceDisconnect {});
            QTRY_COMPARE(bloc.state().source, std::nullopt);
            run.bloc->close();
            // As the application does when it quits. Without it the next run could read the file
            // before the series is written: the save that waits for it keeps this store alive.
            run.storage->flush();
        }

        // A new run on the same preference file.
        Run run = start();
        QTRY_VERIFY(run.bloc->state().measurementSeries);
        const MeasurementSeries &restored = *run.bloc->state().measurementSeries;
        QCOMPARE(restored.measurements.size(), 3);
        QCOMPARE(restored.measurements[0].serialNumber, QStringLiteral("40213377"));
        QCOMPARE(restored.measurements[0].additionalData,
                 std::optional<QString>(QStringLiteral("Roof beam north")));
        QCOMPARE(restored.measurements[0].startDateTime,
                 QDateTime(QDate(2024, 3, 11), QTime(9, 15, 0), Qt::UTC));
        QCOMPARE(restored.measurements[0].logs.size(), 3);
        QCOMPARE(restored.measurements[1].logs[0].bulk, std::optional<double>(1973));
        QCOMPARE(QCoro::waitFor(run.repository->getStoredLastUsedBaudRate()), std::optional<int>(9600));
        // No source until the user chooses one.
        QCOMPARE(run.bloc->state().source, std::nullopt);
        run.bloc->close();
    }
};

QTEST_GUILESS_MAIN(TestMeasurementSeriesBlocDevice)
#include "tst_measurement_series_bloc_device.moc"
