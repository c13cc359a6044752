// ctest: serial-shim
// ctest: tz-berlin
// ctest: timeout=120
// The workspace end to end: the state holder over the real repository, the real serial
// transport (libserialport through the pseudo-terminal shim), the device simulator and the
// preference file. A series loaded from the device survives a restart.
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/repository/impl/measurement_series_repository_impl.h"
#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_bloc.h"
#include "service_locator.h"
#include "services/impl/lib_serial_port_library.h"
#include "support/device_simulator_process.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace MeasurementSeriesEvents;
using Status = MeasurementSeriesDataProviderStatus;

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
    Run start()
    {
        ServiceLocator &services = ServiceLocator::instance();
        services.reset();
        services.registerSingleton<SerialPortLibrary>(std::make_shared<LibSerialPortLibrary>());
        Run run;
        run.storage = std::make_shared<SharedPreferencesStorageDataProvider>(
            std::make_shared<FakeCredentialStore>(), dir.filePath(QStringLiteral("prefs.json")));
        services.registerSingleton<StorageDataProvider>(run.storage);
        run.repository = std::make_shared<MeasurementSeriesRepositoryImpl>();
        services.registerSingleton<MeasurementSeriesRepository>(run.repository);
        services.registerSingleton<AuthRepository>(std::make_shared<SignedOutAuthRepository>());
        run.bloc = std::make_unique<MeasurementSeriesBloc>();
        run.bloc->add(Init {});
        return run;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanupTestCase() { ServiceLocator::instance().reset(); }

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
