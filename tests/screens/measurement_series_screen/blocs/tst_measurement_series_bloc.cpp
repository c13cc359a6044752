// ctest: tz-berlin
#include "data/fakes/sample_series.h"
#include "screens/measurement_series_screen/blocs/fake_workspace_services.h"
#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_bloc.h"
#include "service_locator.h"
#include "support/model_values.h"
#include "support/user_profiles.h"
#include "util/image_files.h"
#include "util/logger.h"
#include "util/uncaught_error.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <memory>

using testsupport::serialNumbers;

using namespace MeasurementSeriesEvents;
using Status = MeasurementSeriesDataProviderStatus;
using Strategy = MeasurementSeriesIntegrationStrategy;

namespace {

SerialConnectionConfiguration serial(QString line, int baudRate)
{
    // A serial configuration with only the line and the baud rate set. Tests pass it as
    // SourceChange's second member.
    SerialConnectionConfiguration configuration;
    configuration.serialLine = std::move(line);
    configuration.baudRate = baudRate;
    return configuration;
}

MeasurementSeries namedSeries(std::optional<QString> id, std::optional<QString> name,
                              QList<Measurement> measurements)
{
    // Builds a series with the given id and name. Leaving both empty gives a series like one that
    // arrives without them.
    MeasurementSeries series;
    series.id = std::move(id);
    series.name = std::move(name);
    series.measurements = std::move(measurements);
    return series;
}

MeasurementLog log(int nr, std::optional<int> second, double moisture = 10)
{
    MeasurementLog entry;
    // Each log gets moisture `moisture` (10 by default) and temperature 20. With `second` set, the
    // timestamp is a fixed noon UTC plus that many seconds, so log(1, 30) is 20 s after log(1,
    // 10). Without it the log has no timestamp, which the merge test uses to check that an untimed
    // log keeps its place.
    entry.logNr = nr;
    if (second) {
        entry.timestamp = QDateTime(QDate(2024, 5, 13), QTime(12, 0).addSecs(*second), Qt::UTC);
    }
    entry.moisture = moisture;
    entry.temperature = 20;
    return entry;
}

ImageInfo picture(QByteArray bytes = "PNGDATA")
{
    ImageInfo image;
    // A picture with the given bytes. Tests compare written files against the default bytes, and
    // mark an older picture by passing other bytes, as in picture("OLD").
    image.name = QStringLiteral("photo.png");
    image.mimeType = QStringLiteral("image/png");
    image.bytes = std::move(bytes);
    return image;
}

QStringList sampleSerialNumbers(int from, int to)
{
    // Serial numbers from SN<from> up to but not including SN<to>, in the form sampleSeries gives
    // them. For example, (0, 20) yields SN0 to SN19.
    QStringList numbers;
    for (int i = from; i < to; ++i) {
        numbers.append(QStringLiteral("SN%1").arg(i));
    }
    return numbers;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file yields an empty array, so a comparison with the expected bytes
    // fails instead of throwing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestMeasurementSeriesBloc : public QObject
{
    Q_OBJECT

    std::shared_ptr<FakeMeasurementSeriesRepository> repository;
    // Fakes shared with the bloc. init() makes them afresh for each test, so no recorded call or
    // stored value carries over.
    std::shared_ptr<FakeAuthRepository> auth;
    std::shared_ptr<FakeClipboard> clipboard;
    std::unique_ptr<MeasurementSeriesBloc> bloc;
    // Lines collected by the logger sink and the uncaught-error reporter. cleanup() requires
    // `uncaught` to be empty, so a test that expects an uncaught error clears it.
    QStringList logLines;
    QStringList uncaught;

    const MeasurementSeriesState &state() const { return bloc->state(); }

    // Runs the event loop until everything posted so far (events, gate releases) has been handled.
    static void settle()
    {
        // Runs twenty rounds so that work posted while earlier work is handled also runs, such as
        // a coroutine resuming after a gate or an event queued during handling. Work done on a
        // worker thread may take longer, which is why those tests poll with QTRY_* before
        // settling.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
        }
    }
    void add(MeasurementSeriesEvent event)
    {
        // Posts the event and settles, so the event has been handled on return. Tests that need an
        // event still in flight, or several queued before any is handled, call bloc->add directly.
        bloc->add(std::move(event));
        settle();
    }
    // Makes `series` the working and the stored series (there is none before) and forgets the
    // calls.
    std::shared_ptr<MeasurementSeries> seed(MeasurementSeries series)
    {
        // With no working series yet, an online transfer becomes the working series and is saved.
        // storedSeries is set as well so the store matches it. Clearing `calls` afterwards leaves
        // only what the test itself causes. The returned pointer lets a test check whether later
        // changes happen in place, on the same object.
        Q_EMIT repository->onlineMeasurementSeriesStream(series);
        repository->storedSeries = series;
        settle();
        repository->calls.clear();
        return state().measurementSeries;
    }
    void select(int index)
    {
        // Selecting an already selected measurement unselects it; selecting it again appends it at
        // the end, as selection_togglesAppendsAndFollowsTheFilter shows.
        add(MeasurementSelectionUpdate {state().measurementSeries->measurements[index]});
    }

private slots:
    void initTestCase()
    {
        // Test mode moves standard locations, and with them the image folder, into a location kept
        // for tests.
        QStandardPaths::setTestModeEnabled(true);
        // Log lines and uncaught coroutine errors are captured for the whole run. The lambdas
        // refer to this object, so cleanupTestCase removes them.
        Logger::setSink([this](QtMsgType, const QString &line) { logLines.append(line); });
        UncaughtError::setReporter([this](const QString &, std::exception_ptr error) {
            uncaught.append(UncaughtError::describe(error));
        });
    }
    void cleanupTestCase()
    {
        Logger::setSink({});
        UncaughtError::setReporter({});
    }
    void init()
    {
        // Image files left by the previous test would otherwise satisfy or spoil this test's file
        // checks.
        QDir(ImageFiles::applicationImageFolder()).removeRecursively();
        repository = std::make_shared<FakeMeasurementSeriesRepository>();
        auth = std::make_shared<FakeAuthRepository>();
        clipboard = std::make_shared<FakeClipboard>();
        // Registered before the bloc is built. The copy test reads texts from this instance, which
        // is not passed to the bloc's constructor.
        ServiceLocator::instance().registerSingleton<ClipboardService>(clipboard);
        bloc = std::make_unique<MeasurementSeriesBloc>(repository, auth);
        logLines.clear();
        uncaught.clear();
    }
    void cleanup()
    {
        // Let every held handler finish before the fakes go.
        repository->disconnectGate.setOpen(true);
        repository->baudRateGate.setOpen(true);
        repository->storedSeriesGate.setOpen(true);
        settle();
        // The bloc is destroyed only after its held handlers have run, and before the clipboard is
        // unregistered from the locator.
        bloc.reset();
        ServiceLocator::instance().reset();
        // Any error that reached the reporter and that the test did not clear fails the test here.
        QCOMPARE(uncaught, QStringList());
    }

    // --- Start-up -------------------------------------------------------------------------

    void init_restoresTheStoredState_data()
    {
        // Two rows. An empty store falls back to four default columns with nobody signed in. A
        // stored series with stored columns, signed in, restores exactly those columns.
        QTest::addColumn<bool>("seriesStored");
        QTest::addColumn<QList<MeasurementColumn>>("storedColumns");
        QTest::addColumn<QList<MeasurementColumn>>("expectedColumns");
        QTest::addColumn<bool>("signedIn");
        const QList<MeasurementColumn> defaults {MeasurementColumn::serialNumber,
                                                 MeasurementColumn::additionalData, MeasurementColumn::start,
                                                 MeasurementColumn::logCount};
        QTest::newRow("fresh start") << false << QList<MeasurementColumn> {} << defaults << false;
        QTest::newRow("stored series and columns, signed in")
            << true << QList<MeasurementColumn> {MeasurementColumn::sensor, MeasurementColumn::end}
            << QList<MeasurementColumn> {MeasurementColumn::sensor, MeasurementColumn::end} << true;
    }
    void init_restoresTheStoredState()
    {
        QFETCH(bool, seriesStored);
        QFETCH(QList<MeasurementColumn>, storedColumns);
        QFETCH(QList<MeasurementColumn>, expectedColumns);
        QFETCH(bool, signedIn);
        // sampleSeries(3) stands for any stored series; only whether one is there is checked.
        if (seriesStored) {
            repository->storedSeries = sampleSeries(3);
        }
        repository->storedColumns = storedColumns;
        if (signedIn) {
            auth->profile = testsupport::userProfile(QStringLiteral("u1"), QStringLiteral("a@b.c"),
                                                     QStringLiteral("A"), QStringLiteral("B"));
        }
        add(Init {});

        // At start, Init tells the repository which partner source to use: true for a signed-in
        // user, false otherwise.
        QCOMPARE(repository->partnerSourceSignedIn, std::optional<bool>(signedIn));
        QCOMPARE(state().measurementSeries != nullptr, seriesStored);
        QCOMPARE(state().selectedColumns, expectedColumns);
        // Six log columns in both rows, because the store has none and the defaults apply.
        QCOMPARE(state().selectedLogColumns.size(), 6);
        QCOMPARE(state().currentUser, auth->profile);
        // A restored workspace starts without a source or a data provider status; connecting needs
        // a SourceChange.
        QCOMPARE(state().source, std::nullopt);
        QCOMPARE(state().dataProviderStatus, std::nullopt);
    }

    void init_readsTheUserAfterItsWaits()
    {
        // The store read is held and the profile changes after Init has started. The state must
        // show the new profile, so Init reads the user only after its waits.
        repository->storedSeriesGate.setOpen(false);
        bloc->add(Init {});
        settle();
        auth->profile = testsupport::userProfile(QStringLiteral("late"));
        repository->storedSeriesGate.release();
        settle();
        QCOMPARE(state().currentUser->id(), QStringLiteral("late"));
    }

    // A store that answers late: the workspace is loading meanwhile and fills once the stored
    // series is there; a read that fails ends the loading all the same.
    void init_whileTheStoreAnswersLate_isLoading_data()
    {
        // Both rows hold the read at the gate, then let it answer or fail.
        QTest::addColumn<bool>("readFails");
        QTest::newRow("store answers") << false;
        QTest::newRow("read fails") << true;
    }
    void init_whileTheStoreAnswersLate_isLoading()
    {
        QFETCH(bool, readFails);
        repository->storedSeries = sampleSeries(3);
        repository->storedSeriesReadFails = readFails;
        repository->storedSeriesGate.setOpen(false);
        QCOMPARE(state().loadingStoredSeries, false);
        bloc->add(Init {});
        settle();
        // Exactly one read is held, and loadingStoredSeries stays set while it waits.
        QCOMPARE(repository->storedSeriesGate.waiting(), 1);
        QCOMPARE(state().loadingStoredSeries, true);
        QVERIFY(!state().measurementSeries);

        repository->storedSeriesGate.release();
        settle();
        QCOMPARE(state().loadingStoredSeries, false);
        QCOMPARE(state().measurementSeries != nullptr, !readFails);
        // A failed read still ends the loading, and its message reaches the uncaught-error
        // reporter. Clearing the list keeps cleanup from failing on it.
        QCOMPARE(uncaught, readFails ? QStringList {QStringLiteral("store unreadable")} : QStringList {});
        uncaught.clear();
    }

    // A series that arrives while the stored one is read (a source chosen at once) is kept
    // behind the stored measurements, and both are stored.
    void seriesArrivingWhileLoading_keepsTheStoredMeasurements()
    {
        repository->storedSeries = sampleSeries(3);
        repository->storedSeriesGate.setOpen(false);
        bloc->add(Init {});
        settle();
        // The received measurements are renamed so they can be told apart from the stored SN0 to
        // SN2, which sampleSeries also produces.
        MeasurementSeries received = sampleSeries(2);
        received.measurements[0].serialNumber = QStringLiteral("NEW0");
        received.measurements[1].serialNumber = QStringLiteral("NEW1");
        Q_EMIT repository->measurementSeriesStream(received);
        settle();
        // The arriving series does not end the loading; it waits for the stored series.
        QCOMPARE(state().loadingStoredSeries, true);

        repository->storedSeriesGate.release();
        settle();
        // The stored measurements come first, then the received ones, both in the state and in the
        // store.
        const QStringList expected {"SN0", "SN1", "SN2", "NEW0", "NEW1"};
        QCOMPARE(serialNumbers(state().measurementSeries->measurements), expected);
        QCOMPARE(serialNumbers(repository->storedSeries->measurements), expected);
    }

    // A damaged store is told once with what was kept and where the damaged file went; the
    // store's count wins, and a store that does not count is taken at its series.
    void damagedStore_isToldWithWhatWasKept_data()
    {
        // `stored` gives the stored series' size or none, and `storeCount` the kept count the read
        // reports. `told` holds the arguments expected on storedMeasurementsDamaged, or is empty
        // when no signal is expected.
        QTest::addColumn<bool>("incomplete");
        QTest::addColumn<std::optional<int>>("stored");
        QTest::addColumn<int>("storeCount");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QVariantList>("told");
        QTest::newRow("intact") << false << std::optional<int>(3) << 0 << QString() << QVariantList {};
        QTest::newRow("counted, with the damaged file")
            << true << std::optional<int>(3) << 3 << QStringLiteral("/d/preferences.json.damaged")
            << QVariantList {3, QStringLiteral("/d/preferences.json.damaged")};
        // The store reports 0 kept, so the bloc takes the stored series' 4 measurements instead.
        QTest::newRow("not counted") << true << std::optional<int>(4) << 0 << QString()
                                     << QVariantList {4, QString()};
        // No stored series and no count give 0 kept; the damaged file path is still passed on.
        QTest::newRow("nothing kept") << true << std::optional<int>() << 0 << QStringLiteral("/d/x")
                                      << QVariantList {0, QStringLiteral("/d/x")};
    }
    void damagedStore_isToldWithWhatWasKept()
    {
        QFETCH(bool, incomplete);
        QFETCH(std::optional<int>, stored);
        QFETCH(int, storeCount);
        QFETCH(QString, path);
        QFETCH(QVariantList, told);
        if (stored) {
            repository->storedSeries = sampleSeries(*stored);
        }
        repository->storedIncomplete = incomplete;
        repository->storedKeptMeasurements = storeCount;
        repository->storedDamagedFilePath = path;
        QSignalSpy damaged(bloc.get(), &MeasurementSeriesBloc::storedMeasurementsDamaged);
        add(Init {});
        // At most one signal per Init, with the kept count and the damaged file path as its
        // arguments.
        QCOMPARE(damaged.size(), told.isEmpty() ? 0 : 1);
        if (!told.isEmpty()) {
            QCOMPARE(damaged.first(), told);
        }
    }

    // After a failed save, saving again stores what the workspace shows: while it runs the state
    // says so, a failure keeps the reason, and the first that works clears it. Without a failed
    // save there is nothing to save again.
    void localSaveRetry_savesTheWorkingSeriesAgain()
    {
        seed(sampleSeries(3));
        // Without a failed save, the retry does nothing and makes no call.
        add(LocalSaveRetry {});
        QCOMPARE(repository->calls, QStringList {});

        select(0);
        // Deleting the selected first measurement leaves 2. Its failing save sets localSaveError
        // to the thrown message.
        repository->seriesSaveFails = true;
        add(MeasurementSelectionDelete {});
        QCOMPARE(state().localSaveError, std::optional<QString>(QStringLiteral("disk full")));
        repository->calls.clear();

        QList<bool> retrying;
        QObject listening;
        // Records localSaveRetrying at each published state, so the flag's true-then-false
        // sequence during one retry can be checked.
        connect(bloc.get(), &StateHolder::stateChanged, &listening,
                [this, &retrying]() { retrying.append(state().localSaveRetrying); });
        add(LocalSaveRetry {});
        // The retry stores the working series of 2 measurements; a second failure keeps the
        // reason.
        QCOMPARE(repository->calls, QStringList {"save 2"});
        QCOMPARE(state().localSaveError, std::optional<QString>(QStringLiteral("disk full")));
        QCOMPARE(retrying, (QList<bool> {true, false}));

        repository->seriesSaveFails = false;
        // This retry succeeds: the error is cleared and the store holds SN1 and SN2, the series
        // with SN0 deleted.
        add(LocalSaveRetry {});
        QCOMPARE(repository->calls, (QStringList {"save 2", "save 2"}));
        QCOMPARE(state().localSaveError, std::nullopt);
        QCOMPARE(state().localSaveRetrying, false);
        QCOMPARE(serialNumbers(repository->storedSeries->measurements), (QStringList {"SN1", "SN2"}));
    }

    // --- Sources --------------------------------------------------------------------------

    void filterChange_whileASourceChangeWaitsForItsDisconnect_keepsBoth()
    {
        seed(sampleSeries(2));
        // A first serial source, which the second change below must disconnect.
        add(SourceChange {Source::serial, serial("/dev/ttyS0", 9600), {}, {}, {}});
        repository->calls.clear();
        // Closing the gate holds the next source change inside its disconnect.
        repository->disconnectGate.setOpen(false);

        bloc->add(SourceChange {Source::serial, serial("/dev/ttyS1", 19200), {}, {}, {}});
        settle();
        QCOMPARE(repository->disconnectGate.waiting(), 1);
        MeasurementFilter filter;
        filter.partnerName = QStringLiteral("mill");
        // Handled and published while the source change is still held.
        add(FilterChange {filter});
        QCOMPARE(state().measurementFilter, filter);

        repository->disconnectGate.release();
        settle();
        // When the source change resumes, it keeps the filter set meanwhile rather than the state
        // it started from, and it takes the new serial line.
        QCOMPARE(state().measurementFilter, filter);
        QCOMPARE(state().serialConnectionConfiguration->serialLine, QStringLiteral("/dev/ttyS1"));
        // The new source is set only after the disconnect has finished, and the baud rate is
        // stored before updateSource.
        QCOMPARE(repository->calls,
                 (QStringList {"disconnect", "disconnected", "save baud rate 19200", "updateSource serial",
                               "connect"}));
    }

    void sourceChange_whileConnecting_changesNothing()
    {
        // While connecting, a source change is dropped: no disconnect, no update and no source.
        add(DataProviderStatusUpdate {Status::connecting});
        add(SourceChange {Source::serial, serial("/dev/ttyS0", 9600), {}, {}, {}});
        QCOMPARE(repository->calls, QStringList());
        QCOMPARE(state().source, std::nullopt);
    }

    void secondSourceChange_beforeConnectingIsReported_isHandled()
    {
        // Both changes are queued before either is handled, and both reach updateSource; the later
        // baud rate ends in the state.
        bloc->add(SourceChange {Source::serial, serial("/dev/ttyS0", 9600), {}, {}, {}});
        bloc->add(SourceChange {Source::serial, serial("/dev/ttyS1", 4800), {}, {}, {}});
        settle();
        QCOMPARE(repository->calls.filter(QStringLiteral("updateSource")).size(), 2);
        QCOMPARE(state().serialConnectionConfiguration->baudRate, 4800);
    }

    void serialToSerial_disconnectsStoresTheBaudRateAndConnects_data()
    {
        QTest::addColumn<int>("measurements");
        // A non-empty series outlives the source switch, while an empty one leaves no series
        // behind.
        QTest::newRow("non-empty series stays") << 2;
        QTest::newRow("empty series is dropped") << 0;
    }
    void serialToSerial_disconnectsStoresTheBaudRateAndConnects()
    {
        QFETCH(int, measurements);
        add(SourceChange {Source::serial, serial("/dev/ttyS0", 9600), {}, {}, {}});
        // Seeded after the first source change, so `calls` is empty when the switch starts.
        const auto series = seed(sampleSeries(measurements));
        if (measurements > 0) {
            select(0);
        }
        // Holding the baud-rate save shows that the switch waits for it: updateSource and connect
        // come only after release.
        repository->baudRateGate.setOpen(false);
        bloc->add(SourceChange {Source::serial, serial("/dev/ttyS1", 38400), {}, {}, {}});
        settle();
        // The baud rate is stored before the switch.
        QCOMPARE(repository->calls, (QStringList {"disconnect", "disconnected", "save baud rate 38400"}));
        repository->baudRateGate.release();
        settle();
        QCOMPARE(repository->calls.mid(3), (QStringList {"updateSource serial", "connect"}));
        QCOMPARE(repository->storedBaudRate, std::optional<int>(38400));
        // A kept series is the same object. In either row the selection is cleared.
        QCOMPARE(state().measurementSeries, measurements > 0 ? series : nullptr);
        QVERIFY(state().selectedMeasurementIds.isEmpty());
        // The device name of a serial source is its line.
        QCOMPARE(state().sourceDeviceName(), std::optional<QString>(QStringLiteral("/dev/ttyS1")));
    }

    void failedBaudRateSave_isLoggedAndTheSourceChangeGoesOn()
    {
        // There is no earlier source, so no disconnect is recorded. The failing save is logged
        // once and the switch goes on.
        repository->baudRateFails = true;
        add(SourceChange {Source::serial, serial("/dev/ttyS0", 9600), {}, {}, {}});
        QCOMPARE(repository->calls, (QStringList {"save baud rate 9600", "updateSource serial", "connect"}));
        QCOMPARE(state().source, std::optional<Source>(Source::serial));
        QCOMPARE(logLines
                     .filter(QStringLiteral("Error while saving last used baud rate, error: "
                                            "read-only folder"))
                     .size(),
                 1);
    }

    void refusedSourceChange_keepsTheOldSourceAndWarns()
    {
        add(SourceChange {Source::serial, serial("/dev/ttyS0", 9600), {}, {}, {}});
        // Bluetooth without a bluetooth configuration makes updateSource throw, after the serial
        // source has already been disconnected.
        add(SourceChange {Source::bluetooth, {}, {}, {}, {}});
        QCOMPARE(state().source, std::optional<Source>(Source::serial));
        QVERIFY(
            logLines
                .filter(QStringLiteral("Error while updating source, error: No configuration given for given "
                                       "source Source.bluetooth"))
                .size()
            == 1);
        // The old source was disconnected already.
        QVERIFY(repository->calls.contains(QStringLiteral("disconnected")));
    }

    void failedDisconnect_isLoggedAndTheHandlersGoOn()
    {
        add(SourceChange {Source::serial, serial("/dev/ttyS0", 9600), {}, {}, {}});
        // Both the reconnect and the disconnect below call disconnect, and each failure is logged.
        repository->disconnectFails = true;
        add(SourceReconnect {});
        add(SourceDisconnect {});
        QCOMPARE(state().source, std::nullopt);
        // Two connects: the first source change's and the reconnect's. The disconnect event clears
        // the source even though its disconnect failed, and it keeps the serial configuration.
        QCOMPARE(repository->calls.count(QStringLiteral("connect")), 2);
        QCOMPARE(logLines.filter(QStringLiteral("port gone")).size(), 2);
        QCOMPARE(state().serialConnectionConfiguration->serialLine, QStringLiteral("/dev/ttyS0"));
    }

    void cloudSourceWithMerge_appendsTheCloudSeriesAndReturnsToReplace()
    {
        // The working series has no id or name, so the test can see the cloud series' id and name
        // take over.
        const auto working = seed(namedSeries({}, {}, sampleSeries(2).measurements));
        BackendConnectionConfiguration cloud {
            trovix::api::MeasurementSeries([](trovix::api::MeasurementSeriesBuilder &b) {
                b.id(QStringLiteral("c1"))
                    .name(QStringLiteral("Shed"))
                    .userId(QStringLiteral("u1"))
                    .createdOn(trovix::api::DateTime(QDateTime::currentDateTimeUtc()));
            })};
        // Merge is kept for the coming cloud series, and a backend source has no device name.
        add(SourceChange {Source::backend, {}, {}, cloud, Strategy::merge});
        QCOMPARE(state().nextMeasurementSeriesIntegrationStrategy, Strategy::merge);
        QCOMPARE(state().sourceDeviceName(), std::nullopt);

        const MeasurementSeries fromCloud
            = namedSeries(QStringLiteral("c1"), QStringLiteral("Shed"), sampleSeries(1).measurements);
        Q_EMIT repository->measurementSeriesStream(fromCloud);
        settle();
        // 2 working measurements plus 1 cloud measurement give 3, saved as one series. The
        // strategy goes back to replace once it has been used.
        QCOMPARE(state().measurementSeries->measurements.size(), 3);
        QCOMPARE(state().measurementSeries->id, std::optional<QString>(QStringLiteral("c1")));
        QCOMPARE(state().measurementSeries->name, std::optional<QString>(QStringLiteral("Shed")));
        QCOMPARE(state().nextMeasurementSeriesIntegrationStrategy, Strategy::replace);
        QVERIFY(repository->calls.contains(QStringLiteral("save 3")));
    }

    // --- Device commands ------------------------------------------------------------------

    void commandStatusGate_data()
    {
        QTest::addColumn<std::optional<Status>>("status");
        QTest::addColumn<bool>("sent");
        QTest::newRow("no status yet") << std::optional<Status>() << true;
        // Whether a command is sent under each status. It is sent while connected,
        // executionFailed, executionSucceeded or commandTimeout, or with no status yet. It is held
        // back while initial, connecting, connectionFailed, executing or unexpectedDisconnect.
        const QList<std::pair<Status, bool>> table {
            {Status::initial, false},           {Status::connecting, false},
            {Status::connectionFailed, false},  {Status::connected, true},
            {Status::executing, false},         {Status::executionFailed, true},
            {Status::executionSucceeded, true}, {Status::unexpectedDisconnect, false},
            {Status::commandTimeout, true},
        };
        for (const auto &[status, sent] : table) {
            // Each row is named after its enum value.
            QTest::newRow(qPrintable(enumName(status))) << std::optional<Status>(status) << sent;
        }
    }
    void commandStatusGate()
    {
        QFETCH(std::optional<Status>, status);
        QFETCH(bool, sent);
        if (status) {
            add(DataProviderStatusUpdate {*status});
        }
        // A dropped command sets neither lastDeviceCommand nor its merge strategy, which stays at
        // replace.
        add(DeviceCommandSend {DeviceCommand::loadAllManualLogs, Strategy::merge});
        QCOMPARE(repository->calls.contains(QStringLiteral("send loadAllManualLogs")), sent);
        QCOMPARE(state().lastDeviceCommand.has_value(), sent);
        QCOMPARE(state().nextMeasurementSeriesIntegrationStrategy,
                 sent ? Strategy::merge : Strategy::replace);
    }

    void commandStrategy_appliesToItsOwnAnswer()
    {
        seed(sampleSeries(2));
        add(DataProviderStatusUpdate {Status::connected});
        // The answer is published right after the command, before anything else is handled.
        bloc->add(DeviceCommandSend {DeviceCommand::loadLastManualLog, Strategy::merge});
        Q_EMIT repository->measurementSeriesStream(sampleSeries(1));
        settle();
        QCOMPARE(state().measurementSeries->measurements.size(), 3);
        QCOMPARE(state().nextMeasurementSeriesIntegrationStrategy, Strategy::replace);
    }

    void timedOutMergeCommand_retried_isMerged()
    {
        seed(sampleSeries(2));
        add(DataProviderStatusUpdate {Status::connected});
        add(DeviceCommandSend {DeviceCommand::loadAllAutomaticLogs, Strategy::merge});
        add(DataProviderStatusUpdate {Status::commandTimeout});
        // After the time-out, the retry sends the same command again with its merge strategy. The
        // answer of 4 is then merged with the 2 seeded, giving 6.
        add(LastCommandRetry {});
        QCOMPARE(repository->calls.count(QStringLiteral("send loadAllAutomaticLogs")), 2);
        Q_EMIT repository->measurementSeriesStream(sampleSeries(4));
        settle();
        QCOMPARE(state().measurementSeries->measurements.size(), 6);
    }

    void deleteCommand_keepsTheStrategy_linkCommandsAreIgnored()
    {
        add(DeviceCommandSend {DeviceCommand::loadAllManualLogs, Strategy::merge});
        // A delete command with replace becomes lastDeviceCommand but leaves the pending load's
        // merge strategy in place.
        add(DeviceCommandSend {DeviceCommand::deleteAutomaticLogs, Strategy::replace});
        QCOMPARE(state().lastDeviceCommand, std::optional<DeviceCommand>(DeviceCommand::deleteAutomaticLogs));
        QCOMPARE(state().nextMeasurementSeriesIntegrationStrategy, Strategy::merge);

        repository->calls.clear();
        // confirmation and repeat are neither sent nor remembered as the last command.
        add(DeviceCommandSend {DeviceCommand::confirmation, {}});
        add(DeviceCommandSend {DeviceCommand::repeat, {}});
        QCOMPARE(repository->calls, QStringList());
        QCOMPARE(state().lastDeviceCommand, std::optional<DeviceCommand>(DeviceCommand::deleteAutomaticLogs));
    }

    // A silent meter answers like an empty one: an empty answer never replaces measurements,
    // whatever the strategy; the screen is told that the device is empty. An empty table takes
    // the empty series (the screen's "device is empty" page).
    void emptyAnswer_neverReplacesMeasurements_data()
    {
        // The strategy travels as an int and is cast back in the test.
        QTest::addColumn<int>("strategy");
        QTest::addColumn<int>("working");
        QTest::newRow("replace over measurements") << int(Strategy::replace) << 2;
        QTest::newRow("merge over measurements") << int(Strategy::merge) << 2;
        QTest::newRow("replace over an empty table") << int(Strategy::replace) << 0;
        QTest::newRow("merge over an empty table") << int(Strategy::merge) << 0;
    }
    void emptyAnswer_neverReplacesMeasurements()
    {
        QFETCH(int, strategy);
        QFETCH(int, working);
        QSignalSpy deviceIsEmpty(bloc.get(), &MeasurementSeriesBloc::deviceIsEmpty);
        // With working > 0, the seeded series is kept so identities can be compared. With 0 there
        // is no working series before the answer.
        const auto seeded = working > 0 ? seed(sampleSeries(working)) : nullptr;
        add(SourceChange {Source::serial, serial(QStringLiteral("/dev/ttyUSB0"), 9600), {}, {}, {}});
        add(DataProviderStatusUpdate {Status::connected});
        if (seeded) {
            select(0);
        }
        add(DeviceCommandSend {DeviceCommand::loadAllManualLogs, Strategy(strategy)});
        repository->calls.clear();
        // The empty-device timer's answer.
        Q_EMIT repository->measurementSeriesStream(MeasurementSeries {});
        Q_EMIT repository->dataProviderStatusStream(Status::executionSucceeded);
        settle();
        // In every row a series is present afterwards, and the strategy is back at replace.
        QVERIFY(state().measurementSeries);
        QCOMPARE(state().nextMeasurementSeriesIntegrationStrategy, Strategy::replace);
        if (seeded) {
            // Same object, same selection, nothing saved and deviceIsEmpty raised once: the
            // measurements survive even under replace.
            QCOMPARE(state().measurementSeries, seeded);
            QCOMPARE(state().selectedMeasurementIds.size(), 1);
            QCOMPARE(repository->calls, QStringList());
            QCOMPARE(repository->storedSeries->measurements.size(), working);
            QCOMPARE(deviceIsEmpty.size(), 1);
        } else {
            // The screen's page says it; nothing was stored before, nothing is now.
            QVERIFY(state().isMeasurementSeriesNullOrEmpty());
            // The empty series becomes the working one, and the store is emptied with a delete
            // rather than a save.
            QCOMPARE(repository->calls, QStringList {"delete stored"});
            QCOMPARE(deviceIsEmpty.size(), 0);
        }
    }

    // Only a series answering a command is integrated by the strategy: what the meter sends on
    // its own meanwhile is joined, and a replacing answer keeps it.
    void ownTransferDuringAReplaceAnswer_isKept()
    {
        // Seeded with SN0 and SN1. The replace command is executing when the meter's own transfer
        // arrives.
        seed(sampleSeries(2));
        add(DataProviderStatusUpdate {Status::connected});
        add(DeviceCommandSend {DeviceCommand::loadAllManualLogs, Strategy::replace});
        add(DataProviderStatusUpdate {Status::executing});
        // A new measurement, and one the answer holds too (with one more log).
        Measurement known = sampleMeasurement(11, 2);
        // It has another id and a third log, yet it is still joined with the SN11 that the answer
        // brings later.
        known.id = QStringLiteral("own-copy");
        known.logs.append(log(3, 30));
        Q_EMIT repository->onlineMeasurementSeriesStream(
            namedSeries({}, {}, {sampleMeasurement(20, 1), known}));
        settle();
        // The own transfer is joined at once. SN20 is new, and `known` is appended as SN11 because
        // no SN11 is in the table yet.
        QCOMPARE(serialNumbers(state().measurementSeries->measurements),
                 (QStringList {"SN0", "SN1", "SN20", "SN11"}));

        Q_EMIT repository->measurementSeriesStream(
            namedSeries({}, {}, {sampleMeasurement(10, 1), sampleMeasurement(11, 2)}));
        Q_EMIT repository->dataProviderStatusStream(Status::executionSucceeded);
        settle();
        const QList<Measurement> &table = state().measurementSeries->measurements;
        // The answer replaces SN0 and SN1 but keeps SN20 from the own transfer. SN11 is joined
        // with its own copy, giving the answer's 2 logs plus the third.
        QCOMPARE(serialNumbers(table), (QStringList {"SN10", "SN11", "SN20"}));
        QCOMPARE(table[1].logs.size(), 3);
        QCOMPARE(serialNumbers(repository->storedSeries->measurements), serialNumbers(table));

        // The next answer replaces it all: that report belonged to the earlier command.
        add(DeviceCommandSend {DeviceCommand::loadAllManualLogs, Strategy::replace});
        // SN20 is gone now: the own transfer was kept only for the answer that was running when it
        // came.
        Q_EMIT repository->measurementSeriesStream(namedSeries({}, {}, {sampleMeasurement(5, 1)}));
        settle();
        QCOMPARE(serialNumbers(state().measurementSeries->measurements), QStringList {"SN5"});
    }

    // A transfer that arrives once the command's outcome was reported answers nothing: it is
    // joined into the table whatever the strategy was. The two rows are the two roads on which
    // this happens with a real device.
    void lateSeries_isJoinedNeverReplaces_data()
    {
        QTest::addColumn<int>("strategy");
        QTest::addColumn<int>("firstAnswer");
        // Merge chosen; the answer's outcome was reported early (the first part answers the
        // command) and the rest comes as a transfer of its own, after a report of the meter's own.
        QTest::newRow("answer split by an unsolicited transfer, merge") << int(Strategy::merge) << 1;
        // The device answers only after the empty-device timer gave an empty series: that late
        // answer is the load's answer, integrated by the load's strategy (Replace replaces).
        QTest::newRow("blocks after the empty-device timer, merge") << int(Strategy::merge) << 0;
        QTest::newRow("blocks after the empty-device timer, replace") << int(Strategy::replace) << 0;
    }
    void lateSeries_isJoinedNeverReplaces()
    {
        QFETCH(int, strategy);
        QFETCH(int, firstAnswer);
        QList<Measurement> device;
        // Four device measurements, SN10 to SN13. Each row sends only the first `firstAnswer` of
        // them as the command's answer.
        for (int i = 0; i < 4; ++i) {
            device.append(sampleMeasurement(10 + i, 1));
        }
        seed(sampleSeries(2));
        add(DataProviderStatusUpdate {Status::connected});
        add(DeviceCommandSend {DeviceCommand::loadAllManualLogs, Strategy(strategy)});
        add(DataProviderStatusUpdate {Status::executing});

        Q_EMIT repository->measurementSeriesStream(namedSeries({}, {}, device.mid(0, firstAnswer)));
        Q_EMIT repository->dataProviderStatusStream(Status::executionSucceeded);
        if (firstAnswer > 0) {
            // When a first part has been answered, the meter's own transfer of SN13 and its report
            // come in between.
            Q_EMIT repository->onlineMeasurementSeriesStream(namedSeries({}, {}, {device[3]}));
            Q_EMIT repository->dataProviderStatusStream(Status::executionSucceeded);
        }
        // The rest of the answer, as a transfer of its own.
        Q_EMIT repository->measurementSeriesStream(namedSeries({}, {}, {device[firstAnswer]}));
        Q_EMIT repository->dataProviderStatusStream(Status::executionSucceeded);
        settle();

        const QList<Measurement> &table = state().measurementSeries->measurements;
        QStringList expectedNumbers;
        // Expected tables. Merge with firstAnswer 1 gives SN0 SN1 SN10 SN13 SN11. Merge with 0
        // gives SN0 SN1 SN10. Replace with 0 gives SN10 alone, because the late answer replaces.
        if (Strategy(strategy) == Strategy::merge) {
            expectedNumbers << "SN0"
                            << "SN1";
        }
        for (int i = 0; i <= firstAnswer; ++i) {
            expectedNumbers << QStringLiteral("SN%1").arg(10 + i);
        }
        if (firstAnswer > 0) {
            // SN13 came before the rest of the answer, so it sits before SN11.
            expectedNumbers.insert(expectedNumbers.size() - 1, QStringLiteral("SN13"));
        }
        QCOMPARE(serialNumbers(table), expectedNumbers);
        // The store has what the table shows.
        QCOMPARE(serialNumbers(repository->storedSeries->measurements), expectedNumbers);
        QCOMPARE(state().nextMeasurementSeriesIntegrationStrategy, Strategy::replace);
    }

    void lateSeriesAfterATimeout_isJoined_aRetryAnswersAgain()
    {
        seed(sampleSeries(2));
        add(DataProviderStatusUpdate {Status::connected});
        add(DeviceCommandSend {DeviceCommand::loadAllManualLogs, Strategy::replace});
        add(DataProviderStatusUpdate {Status::commandTimeout});
        // Blocks that still arrive after the time-out are read as a new transfer.
        Q_EMIT repository->measurementSeriesStream(namedSeries({}, {}, {sampleMeasurement(9, 1)}));
        settle();
        // Joined as a new transfer despite the replace strategy: 2 + 1 = 3.
        QCOMPARE(state().measurementSeries->measurements.size(), 3);
        // The retry's answer is the command's answer again: replace.
        add(LastCommandRetry {});
        Q_EMIT repository->measurementSeriesStream(namedSeries({}, {}, {sampleMeasurement(5, 1)}));
        settle();
        // The retry's answer replaces the whole table, SN9 included.
        QCOMPARE(serialNumbers(state().measurementSeries->measurements), QStringList {"SN5"});
    }

    // --- Online transfers -----------------------------------------------------------------

    void onlineTransfer_joinsTheWorkingSeries()
    {
        // The first measurement has logs 1 and 2, and a partner name that the transfer does not
        // carry.
        Measurement first = sampleMeasurement(1, 0);
        first.logs = {log(1, 0), log(2, 2)};
        first.partnerName = QStringLiteral("kept");
        const auto working = seed(namedSeries(QStringLiteral("w"), QStringLiteral("Working"), {first}));
        select(0);

        // The same measurement again, later and with one more log; a new measurement twice.
        Measurement again = first;
        // The repeat differs in id, ends 60 s later and repeats logs 2 and 3, yet it is still
        // matched with `first`.
        again.id = QStringLiteral("other-id");
        again.endDateTime = first.endDateTime.addSecs(60);
        again.logs = {log(2, 2), log(3, 4), log(3, 4)};
        Measurement fresh = sampleMeasurement(7, 1);
        Measurement freshAgain = fresh;
        // `freshAgain` is the same new measurement a second time, later and with another log, so
        // it must fold into `fresh`.
        freshAgain.endDateTime = fresh.endDateTime.addSecs(5);
        freshAgain.logs = {log(2, 9)};
        Q_EMIT repository->onlineMeasurementSeriesStream(
            namedSeries({}, QStringLiteral("Online"), {again, fresh, freshAgain}));
        settle();

        const auto joined = state().measurementSeries;
        QVERIFY(joined != working);
        // The id comes from the working series and the name from the transfer.
        QCOMPARE(joined->id, std::optional<QString>(QStringLiteral("w")));
        QCOMPARE(joined->name, std::optional<QString>(QStringLiteral("Online")));
        // Two measurements remain: `first` joined with `again`, and `fresh` joined with
        // `freshAgain`.
        QCOMPARE(joined->measurements.size(), 2);
        QCOMPARE(joined->measurements[0].id, first.id);
        QCOMPARE(joined->measurements[0].endDateTime, again.endDateTime);
        // Logs are joined without repeats, so {1, 2} and {2, 3, 3} give {1, 2, 3}. The later end
        // wins and the partner name stays.
        QCOMPARE(joined->measurements[0].logs, (QList<MeasurementLog> {log(1, 0), log(2, 2), log(3, 4)}));
        QCOMPARE(joined->measurements[0].partnerName, std::optional<QString>(QStringLiteral("kept")));
        QCOMPARE(joined->measurements[1].endDateTime, freshAgain.endDateTime);
        // fresh's one log plus freshAgain's one log give 2.
        QCOMPARE(joined->measurements[1].logs.size(), 2);
        // The old series object is untouched, the selection stays and the joined series is stored.
        QCOMPARE(working->measurements[0].logs.size(), 2);
        QCOMPARE(state().selectedMeasurementIds, QList<QString> {first.id});
        QCOMPARE(repository->calls, QStringList {"save 2"});
        QCOMPARE(repository->storedSeries->measurements[0].logs.size(), 3);
    }

    void onlineTransfer_withoutWorkingSeries_becomesIt()
    {
        Q_EMIT repository->onlineMeasurementSeriesStream(sampleSeries(2));
        settle();
        QCOMPARE(state().measurementSeries->measurements.size(), 2);
        QCOMPARE(repository->calls, QStringList {"save 2"});
    }

    // --- User -----------------------------------------------------------------------------

    void signOut_clearsPartnersInTheStateOnly_aFailedSignInKeepsThem()
    {
        QList<Measurement> measurements = sampleSeries(2).measurements;
        for (Measurement &measurement : measurements) {
            measurement.partnerId = QStringLiteral("p1");
            measurement.partnerName = QStringLiteral("Mill");
        }
        seed(namedSeries({}, {}, measurements));

        // Nobody signed in: a "none" (failed or cancelled sign-in) keeps the assignments.
        auth->publish(std::nullopt);
        settle();
        QCOMPARE(state().measurementSeries->measurements[0].partnerId,
                 std::optional<QString>(QStringLiteral("p1")));

        // Signing in keeps the assignments and switches the partner source to the backend.
        auth->publish(testsupport::userProfile(QStringLiteral("u1")));
        settle();
        QCOMPARE(state().currentUser->id(), QStringLiteral("u1"));
        QCOMPARE(repository->partnerSourceSignedIn, std::optional<bool>(true));
        QCOMPARE(state().measurementSeries->measurements[0].partnerId,
                 std::optional<QString>(QStringLiteral("p1")));

        // Signing out clears partner id and name in the state's series only. The store still has
        // p1, so this change is not saved.
        auth->publish(std::nullopt);
        settle();
        QCOMPARE(state().currentUser, std::nullopt);
        QCOMPARE(repository->partnerSourceSignedIn, std::optional<bool>(false));
        for (const Measurement &measurement : state().measurementSeries->measurements) {
            QCOMPARE(measurement.partnerId, std::nullopt);
            QCOMPARE(measurement.partnerName, std::nullopt);
        }
        QCOMPARE(repository->storedSeries->measurements[0].partnerId,
                 std::optional<QString>(QStringLiteral("p1")));
    }

    void close_stopsHandlingStreamEvents()
    {
        // After close, the user, status and series streams change nothing and cause no repository
        // call.
        bloc->close();
        auth->publish(testsupport::userProfile(QStringLiteral("u1")));
        Q_EMIT repository->dataProviderStatusStream(Status::connected);
        Q_EMIT repository->measurementSeriesStream(sampleSeries(1));
        settle();
        QCOMPARE(state().currentUser, std::nullopt);
        QCOMPARE(state().dataProviderStatus, std::nullopt);
        QVERIFY(!state().measurementSeries);
        QCOMPARE(repository->calls, QStringList());
    }

    // --- Selection ------------------------------------------------------------------------

    void selection_togglesAppendsAndFollowsTheFilter()
    {
        seed(sampleSeries(4));
        select(2);
        select(0);
        // Two measurements are selected, in the order picked, with SN2 first.
        QCOMPARE(state().selectedMeasurementIds.size(), 2);
        QCOMPARE(state().selectedMeasurementIds[0], state().measurementSeries->measurements[2].id);
        // A second select of SN2 removes it, and a third appends it again, now after SN0.
        select(2);
        select(2);
        QCOMPARE(state().selectedMeasurementIds.last(), state().measurementSeries->measurements[2].id);

        // A filter that hides measurements 0 and 1: the hidden one leaves the selection, and
        // select-all selects what the filter shows.
        MeasurementFilter filter;
        // Setting `from` to SN2's start hides SN0 and SN1.
        filter.from = state().measurementSeries->measurements[2].startDateTime;
        add(FilterChange {filter});
        // The filter drops hidden measurements from the selection, which leaves SN2.
        QCOMPARE(serialNumbers(state().filteredMeasurements()), (QStringList {"SN2", "SN3"}));
        QCOMPARE(serialNumbers(state().selectedMeasurements()), (QStringList {"SN2"}));
        add(MeasurementSelectAll {});
        QCOMPARE(serialNumbers(state().selectedMeasurements()), (QStringList {"SN2", "SN3"}));
        // Without the filter the selection stays as it is; select-all takes everything again.
        add(FilterChange {MeasurementFilter {}});
        QCOMPARE(serialNumbers(state().selectedMeasurements()), (QStringList {"SN2", "SN3"}));
        add(MeasurementSelectAll {});
        QCOMPARE(state().selectedMeasurementIds.size(), 4);
        add(MeasurementSelectionClear {});
        QVERIFY(state().selectedMeasurementIds.isEmpty());
    }

    // Select-all and delete never reach rows the filter hides, whether they were selected
    // before the filter, picked by select-all under it, or edited out of its view.
    void deleteOfTheSelection_neverReachesHiddenRows()
    {
        const auto series = seed(sampleSeries(30));
        select(0);
        select(29);
        MeasurementFilter hidesAll;
        // A `from` one day after the last start hides all 30.
        hidesAll.from = series->measurements.last().startDateTime.addDays(1);
        add(FilterChange {hidesAll});
        QVERIFY(state().filteredMeasurements().isEmpty());
        // The filter undoes the selection of SN0 and SN29. Select-all then finds nothing, and the
        // delete deletes nothing, so no save happens.
        QVERIFY(state().selectedMeasurementIds.isEmpty());
        add(MeasurementSelectAll {});
        QVERIFY(state().selectedMeasurementIds.isEmpty());
        add(MeasurementSelectionDelete {});
        add(FilterChange {MeasurementFilter {}});
        QCOMPARE(state().measurementSeries->measurements.size(), 30);
        QCOMPARE(repository->calls, QStringList {});

        // A filter that shows the last ten: select-all and delete take exactly those.
        MeasurementFilter lastTen;
        // From SN20's start the filter shows SN20 to SN29; deleting those leaves SN0 to SN19.
        lastTen.from = series->measurements[20].startDateTime;
        add(FilterChange {lastTen});
        add(MeasurementSelectAll {});
        add(MeasurementSelectionDelete {});
        add(FilterChange {MeasurementFilter {}});
        QCOMPARE(serialNumbers(state().measurementSeries->measurements), sampleSerialNumbers(0, 20));

        // Under a partner filter, an edit that gives the selection another partner takes it out
        // of view and out of the selection.
        MeasurementFilter partner;
        partner.partnerName = QStringLiteral("Acme");
        Partner acme;
        acme.id = QStringLiteral("p1");
        acme.name = QStringLiteral("Acme");
        Partner other;
        other.id = QStringLiteral("p2");
        other.name = QStringLiteral("Other");
        select(0);
        select(1);
        // MeasurementSelectionEdit takes value and flag pairs for text, partner and picture. Here
        // only the partner flag is set, which gives SN0 and SN1 partner Acme.
        add(MeasurementSelectionEdit {{}, false, acme, true, {}, false});
        add(FilterChange {partner});
        QCOMPARE(serialNumbers(state().selectedMeasurements()), (QStringList {"SN0", "SN1"}));
        // Moving both to Other takes them out of the Acme filter and so out of the selection,
        // leaving the delete nothing to remove.
        add(MeasurementSelectionEdit {{}, false, other, true, {}, false});
        QVERIFY(state().filteredMeasurements().isEmpty());
        QVERIFY(state().selectedMeasurementIds.isEmpty());
        add(MeasurementSelectionDelete {});
        QCOMPARE(state().measurementSeries->measurements.size(), 20);
    }

    void delete_removesInPlaceAndStores()
    {
        const auto series = seed(sampleSeries(3));
        select(1);
        add(MeasurementSelectionDelete {});
        // The delete changes the series in place: same object, SN1 removed, selection cleared and
        // 2 measurements saved.
        QCOMPARE(state().measurementSeries, series);
        QCOMPARE(serialNumbers(series->measurements), (QStringList {"SN0", "SN2"}));
        QVERIFY(state().selectedMeasurementIds.isEmpty());
        QCOMPARE(repository->calls, QStringList {"save 2"});

        add(MeasurementSelectAll {});
        // Deleting every measurement leaves no series at all, and the stored series is deleted.
        add(MeasurementSelectionDelete {});
        QVERIFY(!state().measurementSeries);
        QCOMPARE(repository->calls.last(), QStringLiteral("delete stored"));
    }

    // A large list is copied on a worker before it changes in place. A copy held elsewhere (as
    // the table holds one) keeps what it had, and each change lands once and is stored.
    void changesInPlace_ofALargeSeries_leaveOtherCopiesAlone()
    {
        // A large series. `shown` is a copy taken the way the table would hold one, and it is read
        // through std::as_const so reads do not detach it.
        const auto series = seed(sampleSeries(1500, 1));
        const QList<Measurement> shown = std::as_const(series->measurements);

        select(1);
        bloc->add(MeasurementSelectionDelete {});
        // The delete finishes on a worker, so the test polls until the size is 1499 and then
        // settles for the save.
        QTRY_COMPARE(state().measurementSeries->measurements.size(), 1499);
        settle();
        QCOMPARE(state().measurementSeries, series);
        // Measurement 1 is gone, so the former index 2 is now at index 1.
        QCOMPARE(std::as_const(series->measurements)[1].id, shown[2].id);
        QVERIFY(state().selectedMeasurementIds.isEmpty());
        QCOMPARE(repository->calls, QStringList {"save 1499"});

        select(0);
        select(1);
        bloc->add(MeasurementSelectionMerge {});
        // Merging the first two appends one merged measurement and keeps both sources: 1499 + 1 =
        // 1500.
        QTRY_COMPARE(state().measurementSeries->measurements.size(), 1500);
        settle();
        QCOMPARE(std::as_const(series->measurements).last().additionalData,
                 std::optional<QString>(QStringLiteral("????")));

        select(0);
        bloc->add(MeasurementSelectionEdit {QStringLiteral("edited"), true, {}, false, {}, false});
        QTRY_COMPARE(std::as_const(series->measurements).first().additionalData,
                     std::optional<QString>(QStringLiteral("edited")));
        settle();
        // Each change is saved exactly once: after the delete, the merge and the edit.
        QCOMPARE(repository->calls, (QStringList {"save 1499", "save 1500", "save 1500"}));

        // The held copy still has the deleted measurement and none of the edit.
        QCOMPARE(shown.size(), 1500);
        // The deleted measurement is absent from the series but still in `shown`, whose first
        // entry has none of the edit.
        QCOMPARE(std::count_if(series->measurements.cbegin(), series->measurements.cend(),
                               [&](const Measurement &m) { return m.id == shown[1].id; }),
                 0);
        QCOMPARE(shown[0].id, std::as_const(series->measurements).first().id);
        QCOMPARE(shown[0].additionalData, std::nullopt);

        // Merging all of them gathers and merges them on a worker: one more measurement with
        // every log, and the series stored once more.
        qsizetype logs = 0;
        // The total number of logs, all of which the merged measurement must hold.
        for (const Measurement &m : std::as_const(series->measurements)) {
            logs += m.logs.size();
        }
        add(MeasurementSelectAll {});
        bloc->add(MeasurementSelectionMerge {});
        // 1500 + 1 merged gives 1501, and the series object stays the same.
        QTRY_COMPARE(state().measurementSeries->measurements.size(), 1501);
        settle();
        QCOMPARE(state().measurementSeries, series);
        QCOMPARE(std::as_const(series->measurements).last().logs.size(), logs);
        QVERIFY(state().selectedMeasurementIds.isEmpty());
        QCOMPARE(repository->calls.last(), QStringLiteral("save 1501"));
    }

    // --- Merge ----------------------------------------------------------------------------

    void merge_buildsOneMeasurementFromTheSelection()
    {
        Measurement a = sampleMeasurement(1, 0);
        // Measurement a has log 1 at 30 s, log 2 untimed with moisture 99, and log 3 at 10 s.
        // Measurement b has log 1 at 20 s, log 2 at 0 s, and log 3 at 10 s with moisture 5. b
        // starts 100 s earlier and ends 100 s later than a.
        a.logs = {log(1, 30), log(2, std::nullopt, 99), log(3, 10)};
        a.imagePath = QStringLiteral("/x.png");
        Measurement b = sampleMeasurement(2, 0);
        b.startDateTime = a.startDateTime.addSecs(-100);
        b.endDateTime = a.endDateTime.addSecs(100);
        b.logs = {log(1, 20), log(2, 0), log(3, 10, 5)};
        const auto series = seed(namedSeries({}, {}, {a, b}));
        // Selected in the other order: the series order counts.
        select(1);
        select(0);
        add(MeasurementSelectionMerge {});

        // The merged measurement is appended to the same series after its sources, giving 2 + 1 =
        // 3, and it has a new id.
        QCOMPARE(state().measurementSeries, series);
        QCOMPARE(series->measurements.size(), 3);
        const Measurement merged = series->measurements[2];
        QVERIFY(merged.id != a.id && merged.id != b.id);
        // The serial number comes from a, which is first in series order. Start and end are the
        // widest of the two, both from b, and there is no picture.
        QCOMPARE(merged.serialNumber, a.serialNumber);
        QCOMPARE(merged.additionalData, std::optional<QString>(QStringLiteral("????")));
        QCOMPARE(merged.startDateTime, b.startDateTime);
        QCOMPARE(merged.endDateTime, b.endDateTime);
        QCOMPARE(merged.imagePath, std::nullopt);
        // Timed logs in time order (stable for equal times), the untimed one keeps its place.
        QList<double> moistures;
        QList<int> numbers;
        for (const MeasurementLog &entry : merged.logs) {
            moistures.append(entry.moisture);
            numbers.append(entry.logNr);
        }
        // Trace: a's logs then b's give a1@30, a2 untimed, a3@10, b1@20, b2@0, b3@10. Sorting the
        // timed logs stably while a2 keeps slot 1 gives b2@0, a2, a3@10, b3@10, b1@20, a1@30. That
        // means moistures 10, 99, 10, 5, 10, 10, renumbered 1 to 6.
        QCOMPARE(moistures, (QList<double> {10, 99, 10, 5, 10, 10}));
        QCOMPARE(numbers, (QList<int> {1, 2, 3, 4, 5, 6}));
        QCOMPARE(*merged.logs[0].timestamp, *log(0, 0).timestamp);
        QCOMPARE(*merged.logs[5].timestamp, *log(0, 30).timestamp);
        QVERIFY(state().selectedMeasurementIds.isEmpty());
        QCOMPARE(repository->calls, QStringList {"save 3"});
    }

    void merge_partnerPair_data()
    {
        QTest::addColumn<std::optional<QString>>("secondName");
        QTest::addColumn<bool>("kept");
        // Same partner id and name on both: the pair is kept. Same id but one without a name: both
        // fields are cleared.
        QTest::newRow("same pair") << std::optional<QString>(QStringLiteral("N")) << true;
        QTest::newRow("same id, no name") << std::optional<QString>() << false;
    }
    void merge_partnerPair()
    {
        QFETCH(std::optional<QString>, secondName);
        QFETCH(bool, kept);
        Measurement a = sampleMeasurement(1);
        a.partnerId = QStringLiteral("A");
        a.partnerName = QStringLiteral("N");
        Measurement b = sampleMeasurement(2);
        b.partnerId = QStringLiteral("A");
        b.partnerName = secondName;
        seed(namedSeries({}, {}, {a, b}));
        add(MeasurementSelectAll {});
        add(MeasurementSelectionMerge {});
        const Measurement merged = state().measurementSeries->measurements.last();
        QCOMPARE(merged.partnerId, kept ? a.partnerId : std::nullopt);
        QCOMPARE(merged.partnerName, kept ? a.partnerName : std::nullopt);
    }

    // --- Clipboard and columns ------------------------------------------------------------

    void copy_joinsTheSelectedTextsInSeriesOrder()
    {
        seed(sampleSeries(3, 1));
        select(2);
        select(0);
        add(MeasurementSelectionCopyToClipboard {});
        const auto &m = state().measurementSeries->measurements;
        // Texts follow series order, not pick order: SN0's text, a blank line, then SN2's.
        QCOMPARE(clipboard->texts, QStringList {m[0].toPrettyString() + "\n\n" + m[2].toPrettyString()});
    }

    void columnChange_isPublishedAndStoredInEnumOrder()
    {
        add(ColumnConfigurationChange {
            {MeasurementColumn::image, MeasurementColumn::serialNumber, MeasurementColumn::end},
            {MeasurementLogColumn::atro, MeasurementLogColumn::pos}});
        // The columns are reordered, with image listed first in the event but last in the result.
        // They are stored in that same order.
        const QList<MeasurementColumn> columns {MeasurementColumn::serialNumber, MeasurementColumn::end,
                                                MeasurementColumn::image};
        QCOMPARE(state().selectedColumns, columns);
        QCOMPARE(repository->storedColumns, columns);
        QCOMPARE(repository->storedLogColumns,
                 (QList<MeasurementLogColumn> {MeasurementLogColumn::pos, MeasurementLogColumn::atro}));
    }

    // --- Edit -----------------------------------------------------------------------------

    void edit_withoutFlags_publishesNothing()
    {
        seed(sampleSeries(1));
        select(0);
        int published = 0;
        // Counts published states. An edit with all its flags false changes nothing, so no state
        // is published and nothing is saved.
        connect(bloc.get(), &StateHolder::stateChanged, this, [&] { ++published; });
        add(MeasurementSelectionEdit {QStringLiteral("x"), false, {}, false, {}, false});
        QCOMPARE(published, 0);
        QCOMPARE(repository->calls, QStringList());
    }

    void edit_partnerOnly_clearsThePartnerAndKeepsTheRest()
    {
        Measurement m = sampleMeasurement(1);
        m.partnerId = QStringLiteral("p");
        m.partnerName = QStringLiteral("P");
        m.additionalData = QStringLiteral("note");
        m.imageId = QStringLiteral("file-1");
        const auto series = seed(namedSeries({}, {}, {m}));
        select(0);
        // The partner flag set with no partner clears partner id and name. Text and picture keep
        // their values because their flags are false. The edit happens in place and the selection
        // stays.
        add(MeasurementSelectionEdit {{}, false, {}, true, {}, false});
        const Measurement &edited = state().measurementSeries->measurements[0];
        QCOMPARE(state().measurementSeries, series);
        QCOMPARE(edited.partnerId, std::nullopt);
        QCOMPARE(edited.partnerName, std::nullopt);
        QCOMPARE(edited.additionalData, m.additionalData);
        QCOMPARE(edited.imageId, m.imageId);
        QCOMPARE(state().selectedMeasurementIds.size(), 1);
        QCOMPARE(repository->calls, QStringList {"save 1"});
    }

    void edit_newPicture_writesNewFilesAndThenDeletesTheOldOne()
    {
        auto series = seed(sampleSeries(2));
        QVERIFY(QDir().mkpath(ImageFiles::applicationImageFolder()));
        // An old picture file in the image folder, referenced by measurement 0 together with a
        // cloud image id.
        const QString old = ImageFiles::applicationImageFolder() + QStringLiteral("/old.png");
        QFile file(old);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("OLD");
        file.close();
        series->measurements[0].imagePath = old;
        series->measurements[0].imageId = QStringLiteral("file-1");
        select(0);
        select(1);

        // One new picture for both selected measurements.
        add(MeasurementSelectionEdit {{}, false, {}, false, picture(), true});
        // Files are written off the event loop, so the test polls until the old file is gone; that
        // deletion comes only after the new files are written.
        QTRY_VERIFY(!QFile::exists(old));
        const auto &m = state().measurementSeries->measurements;
        for (const Measurement &edited : m) {
            QVERIFY(edited.imagePath);
            QVERIFY(*edited.imagePath != old);
            QVERIFY(edited.imagePath->endsWith(QStringLiteral(".png")));
            QCOMPARE(fileBytes(*edited.imagePath), QByteArray("PNGDATA"));
            QCOMPARE(edited.imageInfo, std::optional<ImageInfo>(picture()));
            // A new local picture drops the cloud image id.
            QCOMPARE(edited.imageId, std::nullopt);
        }
        // Each measurement has a file of its own.
        QVERIFY(*m[0].imagePath != *m[1].imagePath);
        QCOMPARE(repository->storedSeries->measurements[0].imagePath, m[0].imagePath);

        // Removing the picture clears all three fields and deletes the file.
        const QString written = *m[0].imagePath;
        // The picture flag set with no picture removes the picture.
        add(MeasurementSelectionEdit {{}, false, {}, false, {}, true});
        QTRY_VERIFY(!QFile::exists(written));
        QCOMPARE(m[0].imageInfo, std::nullopt);
        QCOMPARE(m[0].imagePath, std::nullopt);
    }

    void edit_failedPictureWrite_keepsTheOldFile()
    {
        auto series = seed(sampleSeries(1));
        // The old file sits in the image folder's parent, because the image folder's path is about
        // to be taken by a plain file.
        QVERIFY(QDir().mkpath(QFileInfo(ImageFiles::applicationImageFolder()).absolutePath()));
        const QString old
            = QFileInfo(ImageFiles::applicationImageFolder()).absolutePath() + QStringLiteral("/old.png");
        QFile file(old);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        series->measurements[0].imagePath = old;
        series->measurements[0].imageId = QStringLiteral("file-1");
        series->measurements[0].imageInfo = picture("OLD");
        // A plain file where the image folder should be makes every write fail.
        QFile blocker(ImageFiles::applicationImageFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        select(0);
        QSignalSpy errors(bloc.get(), &MeasurementSeriesBloc::errorOccurred);

        add(MeasurementSelectionEdit {QStringLiteral("note"), true, {}, false, picture(), true});
        // Polls for the single logged write error, then settles so the rest of the handler runs.
        QTRY_VERIFY(
            logLines.filter(QStringLiteral("Error while saving image to application documents, error: "))
                .size()
            == 1);
        settle();
        const Measurement &edited = state().measurementSeries->measurements[0];
        QVERIFY(QFile::exists(old));
        // All three picture fields as they were, so memory and store agree; the other change
        // of the edit is kept; the user is told.
        QCOMPARE(edited.imagePath, std::optional<QString>(old));
        QCOMPARE(edited.imageInfo, std::optional<ImageInfo>(picture("OLD")));
        QCOMPARE(edited.imageId, std::optional<QString>(QStringLiteral("file-1")));
        QCOMPARE(edited.additionalData, std::optional<QString>(QStringLiteral("note")));
        QCOMPARE(repository->storedSeries->measurements[0].imageId, edited.imageId);
        QCOMPARE(errors.count(), 1);
        // Both files are removed so they are not left behind for later tests.
        QVERIFY(QFile::remove(ImageFiles::applicationImageFolder()));
        QVERIFY(QFile::remove(old));
    }

    void failedSeriesSave_isLoggedAndReported_data()
    {
        // Four ways that end in a series save: a device answer under replace, a delete, a merge
        // and an edit.
        QTest::addColumn<int>("road");
        QTest::newRow("device answer") << 0;
        QTest::newRow("delete") << 1;
        QTest::newRow("merge") << 2;
        QTest::newRow("edit") << 3;
    }
    void failedSeriesSave_isLoggedAndReported()
    {
        QFETCH(int, road);
        seed(sampleSeries(2));
        select(0);
        repository->seriesSaveFails = true;
        QSignalSpy errors(bloc.get(), &MeasurementSeriesBloc::errorOccurred);
        switch (road) {
        case 0:
            add(DataProviderStatusUpdate {Status::connected});
            add(DeviceCommandSend {DeviceCommand::loadAllManualLogs, Strategy::replace});
            Q_EMIT repository->measurementSeriesStream(sampleSeries(1));
            break;
        case 1:
            add(MeasurementSelectionDelete {});
            break;
        case 2:
            add(MeasurementSelectionMerge {});
            break;
        case 3:
            add(MeasurementSelectionEdit {QStringLiteral("x"), true, {}, false, {}, false});
            break;
        }
        settle();
        // Not the general error: the state says that the measurements are not saved, and why,
        // until a save works.
        QCOMPARE(errors.count(), 0);
        QCOMPARE(state().localSaveError, std::optional<QString>(QStringLiteral("disk full")));
        QCOMPARE(logLines.filter(QStringLiteral("Error while saving measurement series locally: disk full"))
                     .size(),
                 1);
        // A merge while saves still fail keeps the reason. The next merge, after saving works
        // again, clears it.
        add(MeasurementSelectAll {});
        add(MeasurementSelectionMerge {});
        QCOMPARE(state().localSaveError, std::optional<QString>(QStringLiteral("disk full")));
        repository->seriesSaveFails = false;
        add(MeasurementSelectAll {});
        add(MeasurementSelectionMerge {});
        QCOMPARE(state().localSaveError, std::nullopt);
    }

    void edit_waitingForItsFile_keepsAMergeDoneMeanwhile()
    {
        const auto series = seed(sampleSeries(2));
        select(0);
        // Edit, select-all and merge are queued together, so the merge runs while the edit waits
        // for its picture file.
        bloc->add(MeasurementSelectionEdit {QStringLiteral("edited"), true, {}, false, picture(), true});
        // While the picture is written: select both and merge.
        bloc->add(MeasurementSelectAll {});
        bloc->add(MeasurementSelectionMerge {});
        // Polls until both the merged measurement and the edit's picture path have arrived.
        QTRY_VERIFY(state().measurementSeries->measurements.size() == 3
                    && state().measurementSeries->measurements[0].imagePath);
        settle();
        const auto &m = state().measurementSeries->measurements;
        QCOMPARE(state().measurementSeries, series);
        QCOMPARE(m[0].additionalData, std::optional<QString>(QStringLiteral("edited")));
        QCOMPARE(m[1].additionalData, std::nullopt);
        QCOMPARE(m[2].additionalData, std::optional<QString>(QStringLiteral("????")));
        // The store ends with all three measurements.
        QCOMPARE(repository->storedSeries->measurements.size(), 3);
    }
};

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(TestMeasurementSeriesBloc)
#include "tst_measurement_series_bloc.moc"
