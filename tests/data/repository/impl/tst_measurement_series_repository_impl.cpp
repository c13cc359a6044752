/*
 * Tests MeasurementSeriesRepositoryImpl over a real SharedPreferencesStorageDataProvider in a
 * temporary directory and a factory that builds FakeDataProvider instances. makeRepository records
 * each provider the factory builds in `built` and gives it a flag in `destroyed`, so a test can
 * check which source is current, which sources still forward events and when a replaced source is
 * released. Log lines reach `logLines` through a Logger sink that stays installed for the whole
 * test case. init runs before each test and gives it a fresh storage file and an empty log.
 */
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/fake_data_provider.h"
#include "data/fakes/sample_series.h"
#include "data/fakes/wait_for.h"
#include "data/repository/impl/measurement_series_repository_impl.h"
#include "util/detached_task.h"
#include "util/logger.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>


namespace {

// A serial configuration that updateSource accepts for Source::serial; every test that selects a
// serial source uses it.
SerialConnectionConfiguration serialConfiguration()
{
    SerialConnectionConfiguration configuration;
    configuration.serialLine = QStringLiteral("/dev/ttyUSB0");
    configuration.baudRate = 19200;
    return configuration;
}

} // namespace

class TestMeasurementSeriesRepositoryImpl : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Real storage over a JSON file in `dir`; init renews it, so no test sees data stored by
    // another.
    std::shared_ptr<SharedPreferencesStorageDataProvider> storage;
    // Providers the factory built, newest last; `destroyed` tells which ones are gone.
    QList<FakeDataProvider *> built;
    // One flag per built provider, indexed by build order, with the same order as `built`.
    std::shared_ptr<bool[]> destroyed;
    QStringList logLines;

    std::unique_ptr<MeasurementSeriesRepositoryImpl> makeRepository()
    {
        built.clear();
        // Room for 16 providers, and the trailing () value-initializes every flag to false.
        destroyed = std::shared_ptr<bool[]>(new bool[16]());
        // The lambda holds its own shared_ptr, so the array outlives a later makeRepository that
        // reassigns `destroyed`.
        auto flags = destroyed;
        auto factory = [this, flags](Source source, const auto &, const auto &, const auto &) {
            // A provider gets the flag at its build index: the first provider gets flags[0] and
            // the second gets flags[1]. Its name is the enum name of its source.
            auto provider = std::make_shared<FakeDataProvider>(enumName(source), &flags[built.size()]);
            built.append(provider.get());
            return std::shared_ptr<MeasurementSeriesDataProvider>(provider);
        };
        return std::make_unique<MeasurementSeriesRepositoryImpl>(storage, nullptr, factory);
    }

private slots:
    void initTestCase()
    {
        // Collects every logged line, so operations_withoutSource_onlyWarn can count the warnings.
        Logger::setSink([this](QtMsgType, const QString &line) { logLines.append(line); });
    }
    // Clearing the sink at the end keeps the logger from calling into this object after the tests
    // have run.
    void cleanupTestCase() { Logger::setSink({}); }
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        storage = std::make_shared<SharedPreferencesStorageDataProvider>(
            std::make_shared<FakeCredentialStore>(), dir->filePath(QStringLiteral("p.json")));
        logLines.clear();
    }

    void updateSource_withoutItsConfiguration_failsAndKeepsTheCurrentSource_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<QString>("message");
        // This row passes a serial configuration with Source::bluetooth, so the configuration is
        // present but of the wrong kind.
        QTest::newRow("bluetooth with a serial configuration")
            << Source::bluetooth << "No configuration given for given source Source.bluetooth";
        QTest::newRow("serial without one")
            << Source::serial << "No configuration given for given source Source.serial";
        QTest::newRow("cloud without one")
            << Source::backend << "No configuration given for given source Source.backend";
    }
    void updateSource_withoutItsConfiguration_failsAndKeepsTheCurrentSource()
    {
        QFETCH(Source, source);
        QFETCH(QString, message);
        auto repository = makeRepository();
        // A serial source is selected first, which gives a current provider (built[0]) that the
        // failing call must leave in place.
        repository->updateSource(Source::serial, serialConfiguration(), std::nullopt, std::nullopt);
        MeasurementSeriesDataProvider *current = repository->dataProvider();

        // Only the serial row drops the serial configuration. Bluetooth and backend configurations
        // are always nullopt, so in each row the one configuration its source needs is missing.
        const std::optional<SerialConnectionConfiguration> serial
            = source == Source::serial ? std::nullopt : std::optional(serialConfiguration());
        try {
            repository->updateSource(source, serial, std::nullopt, std::nullopt);
            QFAIL("updateSource did not fail");
        } catch (const std::invalid_argument &error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
        QCOMPARE(repository->dataProvider(), current);
        // The failed call built no provider, so the factory was not reached.
        QCOMPARE(built.size(), 1);
        // The current source still forwards its events.
        QSignalSpy statuses(repository.get(), &MeasurementSeriesRepository::dataProviderStatusStream);
        built[0]->publishStatus(MeasurementSeriesDataProviderStatus::connected);
        QCOMPARE(statuses.size(), 1);
    }

    void streams_followTheCurrentSourceWithoutResubscribing()
    {
        auto repository = makeRepository();
        QList<MeasurementSeriesDataProviderStatus> statuses;
        QStringList series;
        // These connections are made once, before any source exists, and must keep delivering
        // across both sources.
        connect(repository.get(), &MeasurementSeriesRepository::dataProviderStatusStream, this,
                [&](MeasurementSeriesDataProviderStatus status) { statuses.append(status); });
        connect(repository.get(), &MeasurementSeriesRepository::measurementSeriesStream, this,
                [&](const MeasurementSeries &s) {
                    series.append(QStringLiteral("data ") + s.name.value_or(""));
                });
        connect(repository.get(), &MeasurementSeriesRepository::onlineMeasurementSeriesStream, this,
                [&](const MeasurementSeries &s) {
                    series.append(QStringLiteral("online ") + s.name.value_or(""));
                });

        repository->updateSource(Source::serial, serialConfiguration(), std::nullopt, std::nullopt);
        QPointer<FakeDataProvider> serial = built[0];
        serial->publishStatus(MeasurementSeriesDataProviderStatus::connecting);
        MeasurementSeries named;
        named.name = QStringLiteral("one");
        serial->publishSeries(named);

        repository->updateSource(Source::bluetooth, std::nullopt, BluetoothConnectionConfiguration {},
                                 std::nullopt);
        FakeDataProvider *bluetooth = built[1];
        // The replaced source is released (nothing runs on it) and forwards nothing more.
        QVERIFY(destroyed[0]);
        bluetooth->publishStatus(MeasurementSeriesDataProviderStatus::connected);
        named.name = QStringLiteral("two");
        bluetooth->publishOnline(named);
        bluetooth->publishSeries(named);

        QCOMPARE(
            statuses,
            (QList<MeasurementSeriesDataProviderStatus> {MeasurementSeriesDataProviderStatus::connecting,
                                                         MeasurementSeriesDataProviderStatus::connected}));
        // Serial delivered "data one" before the switch. Bluetooth's online and data series follow
        // in the order they were published.
        QCOMPARE(series, (QStringList {"data one", "online two", "data two"}));
    }

    void replacedSource_livesUntilItsRunningOperationEnds()
    {
        auto repository = makeRepository();
        repository->updateSource(Source::serial, serialConfiguration(), std::nullopt, std::nullopt);
        // Holding the first provider's connect at its gate keeps the connect below suspended
        // inside that provider.
        built[0]->connectGate.setOpen(false);
        bool connected = false;
        // Started detached so the test can go on while connect waits; `connected` becomes true
        // only when it finishes.
        runDetached([](MeasurementSeriesRepository *r, bool *done) -> QCoro::Task<> {
            co_await r->connect();
            *done = true;
        }(repository.get(), &connected));

        QSignalSpy statuses(repository.get(), &MeasurementSeriesRepository::dataProviderStatusStream);
        // The old provider is replaced while its connect is still pending, so it must not be
        // destroyed yet.
        repository->updateSource(Source::serial, serialConfiguration(), std::nullopt, std::nullopt);
        QVERIFY(!destroyed[0]);
        // Still alive, but no longer the current source: its events are not forwarded.
        built[0]->publishStatus(MeasurementSeriesDataProviderStatus::connectionFailed);
        built[1]->publishStatus(MeasurementSeriesDataProviderStatus::connecting);
        // Only the new provider's connecting status is forwarded; the old provider's
        // connectionFailed is dropped.
        QCOMPARE(statuses.size(), 1);
        QCOMPARE(statuses[0][0].value<MeasurementSeriesDataProviderStatus>(),
                 MeasurementSeriesDataProviderStatus::connecting);
        // Opening the gate lets the pending connect finish. Only after that is the old provider
        // released, and built[1] stays the current source.
        built[0]->connectGate.release();
        QTRY_VERIFY(connected);
        QTRY_VERIFY(destroyed[0]);
        QCOMPARE(repository->dataProvider(), built[1]);
    }

    void operations_withoutSource_onlyWarn()
    {
        auto repository = makeRepository();
        // With no source chosen, each of the three operations completes without throwing and logs
        // one warning. That gives three matching lines and no provider built.
        waitOrThrow(repository->sendCommand(DeviceCommand::loadAllManualLogs));
        waitOrThrow(repository->connect());
        waitOrThrow(repository->disconnect());
        QCOMPARE(built.size(), 0);
        QCOMPARE(logLines.filter(QStringLiteral("no measurement series source chosen")).size(), 3);
    }

    void operations_reachTheCurrentSource()
    {
        auto repository = makeRepository();
        repository->updateSource(Source::serial, serialConfiguration(), std::nullopt, std::nullopt);
        waitOrThrow(repository->connect());
        waitOrThrow(repository->sendCommand(DeviceCommand::deleteManualLogs));
        waitOrThrow(repository->disconnect());
        // Each call reaches the provider in order, and the command is recorded by its enum name.
        QCOMPARE(built[0]->calls, (QStringList {"connect", "send deleteManualLogs", "disconnect"}));
    }

    void partners_whileSignedOut_comeFromTheLocalStore()
    {
        auto repository = makeRepository();
        // The partner is written to the storage directly; after setPartnerDataSource(false) the
        // repository reads it from that same storage.
        waitOrThrow(storage->createPartner({.name = QStringLiteral("Sawmill")}));
        repository->setPartnerDataSource(false);
        // The largest int is used as the page size.
        const QList<Partner> partners = waitOrThrow(repository->getPartners(0, 2147483647));
        QCOMPARE(partners.size(), 1);
        QCOMPARE(partners[0].name, std::optional<QString>(QStringLiteral("Sawmill")));
    }

    void storageOperations_passThrough()
    {
        auto repository = makeRepository();
        // Each save goes to storage, and the matching get below reads it back unchanged.
        // sampleSeries(2) holds two measurements, as the size check confirms.
        waitOrThrow(repository->saveMeasurementSeries(sampleSeries(2)));
        waitOrThrow(repository->saveMeasurementColumns({MeasurementColumn::image}));
        waitOrThrow(repository->saveMeasurementLogColumns({MeasurementLogColumn::bulk}));
        waitOrThrow(repository->saveLastUsedBaudRate(4800));
        QCOMPARE(waitOrThrow(repository->getStoredMeasurementSeries())->measurements.size(), 2);
        QCOMPARE(waitOrThrow(repository->getStoredMeasurementColumns()),
                 QList<MeasurementColumn> {MeasurementColumn::image});
        QCOMPARE(waitOrThrow(repository->getStoredMeasurementLogColumns()),
                 QList<MeasurementLogColumn> {MeasurementLogColumn::bulk});
        QCOMPARE(waitOrThrow(repository->getStoredLastUsedBaudRate()), std::optional<int>(4800));
        waitOrThrow(repository->deleteStoredMeasurementSeries());
        // Deletion is checked on the storage itself, which then holds no series.
        QVERIFY(!waitOrThrow(storage->getMeasurementSeries()));
    }
};

QTEST_GUILESS_MAIN(TestMeasurementSeriesRepositoryImpl)
#include "tst_measurement_series_repository_impl.moc"
