// ctest: timeout=240
// The cloud upload of the workspace against the local backend fixture over real HTTP, through
// the real repository, bridge and local store: what the backend stores, what the working series
// and the local store hold afterwards, and the failures on the way.
#include "data/data_provider/impl/backend_data_provider_impl.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/gate.h"
#include "data/fakes/sample_series.h"
#include "data/fakes/wait_for.h"
#include "data/repository/impl/measurement_series_repository_impl.h"
#include "screens/measurement_series_screen/blocs/fake_workspace_services.h"
#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_bloc.h"
#include "support/backend_bridge_support.h"
#include "support/user_profiles.h"
#include "util/image_files.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace MeasurementSeriesEvents;
using testsupport::BackendFixture;
namespace api = trovix::api;

namespace {

// The real repository whose picture uploads can be held at a gate (open unless a test closes it).
class GatedRepository : public MeasurementSeriesRepositoryImpl
{
public:
    using MeasurementSeriesRepositoryImpl::MeasurementSeriesRepositoryImpl;
    // Starts open, so uploads pass straight through unless a test calls setOpen(false); while it
    // is closed, waiting() reports how many uploads are held, which the tests poll before they
    // edit or re-send.
    Gate imageGate {true};
    // Raised before the gate is awaited, so an upload held at a closed gate already counts; the
    // tests use it to show that a second upload, or a deleted measurement's picture, never reached
    // this method.
    int imageUploads = 0;

    // Counts the call, holds at the gate until it is open, then hands the moved bytes and type to
    // the real repository's upload, so everything after the gate is the real HTTP path.
    QCoro::Task<api::FileUpload> uploadImage(QByteArray bytes, QString mimeType) override
    {
        ++imageUploads;
        co_await imageGate.wait();
        co_return co_await MeasurementSeriesRepositoryImpl::uploadImage(std::move(bytes),
                                                                        std::move(mimeType));
    }
};

// A picture as a user pick would deliver it: fixed name and PNG type, with the given bytes moved
// in; the tests later fetch the stored file and compare it with exactly these bytes.
ImageInfo picked(QByteArray bytes)
{
    ImageInfo image;
    image.name = QStringLiteral("photo.png");
    image.mimeType = QStringLiteral("image/png");
    image.bytes = std::move(bytes);
    return image;
}

// Answers the full path, or an empty string when the file cannot be opened or fewer bytes than
// given were written; callers check for the empty string. The folder is the application's image
// folder, which init empties before each test.
QString writeImageFile(const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(ImageFiles::applicationImageFolder());
    const QString path = ImageFiles::applicationImageFolder() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        return {};
    }
    return path;
}

} // namespace

// Each test runs against a reset backend fixture and a fresh workspace: initTestCase starts the
// fixture once, init resets it and builds a new store directory, auth and workspace, and cleanup
// drops the workspace and restores the receive time-out that some tests shorten.
class MeasurementSeriesBlocUploadTest : public QObject
{
    Q_OBJECT

    BackendFixture fixture;
    // Shared by all tests and logged in as the fixture's acme user; several tests lower its
    // receive time-out to one second, and cleanup puts it back to thirty seconds.
    std::shared_ptr<api::TrovixApi> api;
    // Recreated in init with a fixed profile; openWorkspace waits until the workspace shows this
    // user, so Init has gone through it before a test begins.
    std::shared_ptr<FakeAuthRepository> auth;
    // Each test has a store file of its own: a save that the previous test's workspace left
    // running may still write to its store after the next test has started.
    std::unique_ptr<QTemporaryDir> storeDir;
    // Replaced together with the repository and the workspace in openWorkspace; cleanup and the
    // restart test release them in the order workspace, repository, store.
    std::shared_ptr<SharedPreferencesStorageDataProvider> storage;
    std::shared_ptr<GatedRepository> repository;
    std::unique_ptr<MeasurementSeriesBloc> bloc;
    // The upload statuses the workspace went through, one entry per change: a value equal to the
    // last entry is not appended again, so a repeated state change adds nothing.
    QList<BackendUploadStatus> statuses;

    // Makes `series` the working series, as a source delivering it would.
    void setWorkingSeries(const MeasurementSeries &series)
    {
        // Emitted on the repository directly, so the workspace takes the series as it would from a
        // source; the wait only compares measurement counts, not contents.
        Q_EMIT repository->measurementSeriesStream(series);
        QTRY_VERIFY(bloc->state().measurementSeries
                    && bloc->state().measurementSeries->measurements.size() == series.measurements.size());
    }

    // Precondition: a working series is present; it is dereferenced without a check.
    const MeasurementSeries &working() const { return *bloc->state().measurementSeries; }

    // Waits for two new status entries after the current count and requires them to be exactly
    // uploading followed by the expected outcome. With 3 entries before, it waits for at least 5
    // and compares entries 3 and 4 onwards, so any other status in between fails the test.
    void upload(BackendUploadStrategy strategy, BackendUploadStatus expected,
                const QString &name = QStringLiteral("Hall 3"))
    {
        const qsizetype before = statuses.size();
        bloc->add(BackendUpload {name, strategy});
        QTRY_VERIFY_WITH_TIMEOUT(statuses.size() >= before + 2, 20000);
        QCOMPARE(statuses.mid(before),
                 (QList<BackendUploadStatus> {BackendUploadStatus::uploading, expected}));
    }

    // The measurements the backend holds for a series.
    QList<api::Measurement> storedAtBackend(const QString &id)
    {
        // The page size is the largest 32-bit int, so all of a series' measurements come back on
        // one page.
        const auto page
            = waitOrThrow(api->getMeasurementSeriesApi().getMeasurementSeriesMeasurements(id, 2147483647));
        // An answer without data or without content gives an empty list, never an exception.
        return page.data && page.data->content() ? *page.data->content() : QList<api::Measurement> {};
    }

    QList<api::MeasurementSeries> seriesAtBackend()
    {
        // Newest first and at most 100 series, so index 0 is the most recently created series; one
        // test relies on that order.
        QStringList sort {QStringLiteral("createdOn,desc")};
        const auto page = waitOrThrow(api->getMeasurementSeriesApi().getMeasurementSeries(0, 100, sort));
        return page.data && page.data->content() ? *page.data->content() : QList<api::MeasurementSeries> {};
    }

    // Read through the store itself; tests poll it with QTRY because the workspace saves after an
    // upload without waiting for it.
    std::optional<MeasurementSeries> storedLocally() { return waitOrThrow(storage->getMeasurementSeries()); }

    // The local store, repository and workspace over the test's store file, started as the
    // application starts them.
    void openWorkspace()
    {
        // Always the same file name in the test's store directory, so a second openWorkspace in
        // the same test reads what the first one saved.
        storage = std::make_shared<SharedPreferencesStorageDataProvider>(
            std::make_shared<FakeCredentialStore>(), storeDir->filePath(QStringLiteral("preferences.json")));
        // The real repository over this store and a bridge on the shared API, with the picture
        // gate on top.
        repository
            = std::make_shared<GatedRepository>(storage, std::make_shared<BackendDataProviderImpl>(api));
        bloc = std::make_unique<MeasurementSeriesBloc>(repository, auth);
        statuses.clear();
        // Records the upload status on every state change, skipping consecutive repeats; this is
        // what upload() compares.
        connect(bloc.get(), &StateHolder::stateChanged, this, [this] {
            if (statuses.isEmpty() || statuses.last() != bloc->state().backendUploadStatus) {
                statuses.append(bloc->state().backendUploadStatus);
            }
        });
        // Seeds the list with the current status so the first change is compared against it
        // instead of being appended unconditionally.
        statuses.append(bloc->state().backendUploadStatus);
        bloc->add(Init {});
        // Init has finished once the user is known; the list is then cleared so tests see only the
        // statuses of their own uploads.
        QTRY_VERIFY(bloc->state().currentUser.has_value());
        statuses.clear();
    }

    // The ids of the cloud series named `name`.
    QStringList namedAtBackend(const QString &name)
    {
        // Searches only the first 100 series that seriesAtBackend answers.
        QStringList ids;
        for (const api::MeasurementSeries &stored : seriesAtBackend()) {
            if (stored.name() == name) {
                ids.append(stored.id());
            }
        }
        return ids;
    }

    // Another computer of the same user uploads `series` as `name`.
    QString uploadFromAnotherComputer(const MeasurementSeries &series, const QString &name)
    {
        // Goes through a separate bridge, past the repository and the workspace, so the workspace
        // keeps no record of this series; answers the id the backend gave it.
        return waitOrThrow(BackendDataProviderImpl(api).createMeasurementSeries(series, name)).id();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Started once for the whole run; init only resets its data.
        TROVIX_START_BACKEND_FIXTURE(fixture);
        // Requests made through this API carry the acme user's login, the same user as the
        // workspace's profile.
        api = testsupport::fixtureApi(fixture, QString::fromLatin1(BackendFixture::acmeUser.login));
    }

    void init()
    {
        // Each test starts from the fixture's seeded data; the tests below show it holds a series
        // with the id series-1 and one measurement.
        QVERIFY(fixture.reset());
        // Picture files written by a previous test must not be found by this one.
        QDir(ImageFiles::applicationImageFolder()).removeRecursively();
        storeDir = std::make_unique<QTemporaryDir>();
        QVERIFY(storeDir->isValid());
        // A fresh fake per test, so a profile change in one test cannot reach the next.
        auth = std::make_shared<FakeAuthRepository>();
        auth->profile
            = testsupport::userProfile(QStringLiteral("acme-user"), QStringLiteral("user@acme.test"),
                                       QStringLiteral("Ursula"), QStringLiteral("User"));
        openWorkspace();
    }

    void cleanup()
    {
        // Restored before the workspace is released, since a test that failed midway may have left
        // the one-second time-out in place.
        api->httpClient()->options().receiveTimeout = std::chrono::seconds(30);
        bloc.reset();
        repository.reset();
        storage.reset();
    }

    // Without a working series the upload is dropped: after 200 ms the status is still initial and
    // the backend got no request at all.
    void withoutWorkingSeries_nothingHappens()
    {
        bloc->add(BackendUpload {QStringLiteral("x"), BackendUploadStrategy::createNew});
        QTest::qWait(200);
        QCOMPARE(bloc->state().backendUploadStatus, BackendUploadStatus::initial);
        QVERIFY(fixture.requests().isEmpty());
    }

    void seriesWithoutPictures_isCreatedAndCarriesTheBackendId()
    {
        // One measurement is selected before the upload to show that the selection survives the
        // working series being replaced.
        setWorkingSeries(sampleSeries(3, 2));
        bloc->add(MeasurementSelectionUpdate {working().measurements[1]});
        QTRY_COMPARE(bloc->state().selectedMeasurementIds.size(), 1);
        // The address of the series object before the upload; the later comparison proves the
        // workspace holds a new series object, not the old one changed in place.
        const MeasurementSeries *before = bloc->state().measurementSeries.get();

        upload(BackendUploadStrategy::createNew, BackendUploadStatus::success);

        // No pictures means no file upload, and exactly one creation request.
        QVERIFY(testsupport::requestsTo(fixture, "POST", "/api/v1/files").isEmpty());
        QCOMPARE(testsupport::requestsTo(fixture, "POST", "/api/v1/measurement-series").size(), 1);
        QVERIFY(bloc->state().measurementSeries.get() != before);
        QCOMPARE(working().name, std::optional<QString>(QStringLiteral("Hall 3")));
        QVERIFY(working().id);
        QCOMPARE(bloc->state().selectedMeasurements().size(), 1);
        const QList<api::Measurement> stored = storedAtBackend(*working().id);
        QCOMPARE(stored.size(), 3);
        // The third stored measurement carries SN2, which ties the backend's order to the working
        // series' order.
        QCOMPARE(stored[2].deviceSerialNumber(), QStringLiteral("SN2"));
        // The local store catches up asynchronously and must end up with the backend id too.
        QTRY_VERIFY(storedLocally() && storedLocally()->id == working().id);
    }

    void pickedAndLocalPictures_goUpAndTheFilesAreDeleted()
    {
        MeasurementSeries series = sampleSeries(3, 1);
        // Measurement 0 holds both picked bytes and a path; the picked bytes are what the backend
        // later returns, yet the file at the path is deleted as well.
        const QString replacedFile = writeImageFile(QStringLiteral("old.png"), "OLD FILE");
        const QString localFile = writeImageFile(QStringLiteral("local.jpg"), "JPEG FILE");
        QVERIFY(!replacedFile.isEmpty() && !localFile.isEmpty());
        series.measurements[0].imageInfo = picked("PICKED BYTES");
        series.measurements[0].imagePath = replacedFile;
        series.measurements[1].imagePath = localFile;
        setWorkingSeries(series);

        upload(BackendUploadStrategy::createNew, BackendUploadStatus::success);

        const QJsonArray files = testsupport::requestsTo(fixture, "POST", "/api/v1/files");
        QCOMPARE(files.size(), 2);
        // The second file request carries the name upload.jpg, which comes from the local file's
        // extension, not from its own name.
        QVERIFY(files[1]
                    .toObject()
                    .value(QLatin1String("body"))
                    .toString()
                    .contains(QStringLiteral("upload.jpg")));
        QVERIFY(!QFile::exists(replacedFile));
        QVERIFY(!QFile::exists(localFile));
        // Each uploaded picture is turned into a backend id, and its picked bytes and path are
        // both cleared.
        for (int i = 0; i < 2; ++i) {
            const Measurement &m = working().measurements[i];
            QVERIFY(m.imageId && !m.imageInfo && !m.imagePath);
        }
        QVERIFY(!working().measurements[2].imageId);
        const QList<api::Measurement> stored = storedAtBackend(*working().id);
        QCOMPARE(stored[0].fileId(), working().measurements[0].imageId);
        QCOMPARE(stored[1].fileId(), working().measurements[1].imageId);
        QCOMPARE(stored[2].fileId(), std::nullopt);
        BackendDataProviderImpl bridge(api);
        // Fetches the stored files back and compares their bytes: measurement 0 gives the picked
        // bytes, measurement 1 the file's bytes.
        QCOMPARE(waitOrThrow(bridge.getImage(*stored[0].fileId())), QByteArray("PICKED BYTES"));
        QCOMPARE(waitOrThrow(bridge.getImage(*stored[1].fileId())), QByteArray("JPEG FILE"));
        QTRY_VERIFY(storedLocally()
                    && storedLocally()->measurements[1].imageId == working().measurements[1].imageId);
    }

    void fileWithUnknownExtension_clearsItsPathAndTheNextUploadGoesThrough()
    {
        MeasurementSeries series = sampleSeries(2, 1);
        // An extension the uploader cannot map to a type: the upload ends in an error before any
        // series is created.
        const QString odd = writeImageFile(QStringLiteral("scan.qqqz"), "???");
        series.measurements[1].imagePath = odd;
        setWorkingSeries(series);

        upload(BackendUploadStrategy::createNew, BackendUploadStatus::error);
        // The failing path is cleared from the working series and from the local store, so the
        // retry sends no file and goes through.
        QVERIFY(!working().measurements[1].imagePath);
        QVERIFY(testsupport::requestsTo(fixture, "POST", "/api/v1/measurement-series").isEmpty());
        QTRY_VERIFY(storedLocally() && storedLocally()->measurements.size() == 2
                    && !storedLocally()->measurements[1].imagePath);

        upload(BackendUploadStrategy::createNew, BackendUploadStatus::success);
        QVERIFY(testsupport::requestsTo(fixture, "POST", "/api/v1/files").isEmpty());
        QCOMPARE(storedAtBackend(*working().id).size(), 2);
    }

    void failedPicture_keepsItAndTheNextUploadSendsOnlyWhatIsStillLocal()
    {
        MeasurementSeries series = sampleSeries(3, 1);
        // Uploaded beforehand through a separate bridge, so measurement 0 already has a backend id
        // and needs no file request.
        series.measurements[0].imageId
            = waitOrThrow(BackendDataProviderImpl(api).uploadFile("ALREADY", QStringLiteral("image/png")))
                  .id();
        series.measurements[1].imageInfo = picked("ONE");
        series.measurements[2].imageInfo = picked("TWO");
        setWorkingSeries(series);
        // Clears the request log so the file uploaded during setup is not counted, then makes the
        // next file request answer 500, once.
        QVERIFY(fixture.clearRequests());
        QVERIFY(fixture.setSwitch(
            {{"method", "POST"}, {"path", "/api/v1/files"}, {"status", 500}, {"times", 1}}));

        // The first failing picture stops the upload: one file request, the picture stays local,
        // and no series is created.
        upload(BackendUploadStrategy::createNew, BackendUploadStatus::error);
        QCOMPARE(testsupport::requestsTo(fixture, "POST", "/api/v1/files").size(), 1);
        QVERIFY(working().measurements[1].imageInfo);
        QVERIFY(!working().measurements[1].imageId);
        QVERIFY(testsupport::requestsTo(fixture, "POST", "/api/v1/measurement-series").isEmpty());

        QVERIFY(fixture.clearRequests());
        // The retry sends only the two pictures still local, and measurement 0 keeps the file id
        // it already had.
        upload(BackendUploadStrategy::createNew, BackendUploadStatus::success);
        const QJsonArray files = testsupport::requestsTo(fixture, "POST", "/api/v1/files");
        QCOMPARE(files.size(), 2);
        const QList<api::Measurement> stored = storedAtBackend(*working().id);
        QCOMPARE(stored[0].fileId(), series.measurements[0].imageId);
        QVERIFY(stored[1].fileId() && stored[2].fileId());
    }

    // "Update existing" creates the new series first and removes the one it replaces after:
    // 404 (removed already) and 403 count as removed; any other failure leaves both in the cloud
    // and says so. (A switched answer leaves the fixture's store as it is.)
    void removalAfterCreation_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<BackendUploadStatus>("outcome");
        QTest::addColumn<bool>("replacedStays");
        // 403 ends in success like a removal, but the switched answer leaves series-1 in the
        // fixture, so it stays; 500 reports that the replaced series was not removed.
        QTest::newRow("removed") << 204 << BackendUploadStatus::success << false;
        QTest::newRow("404: removed already") << 404 << BackendUploadStatus::success << false;
        QTest::newRow("403 counts as removed") << 403 << BackendUploadStatus::success << true;
        QTest::newRow("500 keeps both") << 500 << BackendUploadStatus::successReplacedNotRemoved << true;
    }
    void removalAfterCreation()
    {
        QFETCH(int, status);
        QFETCH(BackendUploadStatus, outcome);
        QFETCH(bool, replacedStays);
        MeasurementSeries series = sampleSeries(2, 1);
        series.id = QStringLiteral("series-1");
        series.name = QStringLiteral("Warehouse oak boards");
        setWorkingSeries(series);
        // For 404 the series is deleted beforehand and the request log cleared, so the only DELETE
        // in the log is the upload's own.
        if (status == 404) {
            waitOrThrow(BackendDataProviderImpl(api).deleteMeasurementSeries(QStringLiteral("series-1")));
            QVERIFY(fixture.clearRequests());
        } else if (status != 204) {
            QVERIFY(fixture.setSwitch(
                {{"method", "DELETE"}, {"path", "/api/v1/measurement-series/"}, {"status", status}}));
        }

        upload(BackendUploadStrategy::updateExisting, outcome, QStringLiteral("Oak boards"));
        QStringList order;
        // Only series requests, in the order the fixture received them.
        for (const QJsonValue &request : fixture.requests()) {
            const QJsonObject r = request.toObject();
            if (r.value(QLatin1String("path"))
                    .toString()
                    .startsWith(QStringLiteral("/api/v1/measurement-series"))) {
                order.append(r.value(QLatin1String("method")).toString() + QLatin1Char(' ')
                             + r.value(QLatin1String("path")).toString());
            }
        }
        // Creation always comes before removal, whatever the removal's answer.
        QCOMPARE(order,
                 (QStringList {QStringLiteral("POST /api/v1/measurement-series"),
                               QStringLiteral("DELETE /api/v1/measurement-series/series-1")}));
        // The working series takes the new series' id and the name given to the upload.
        QVERIFY(working().id && *working().id != QStringLiteral("series-1"));
        QCOMPARE(working().name, std::optional<QString>(QStringLiteral("Oak boards")));
        QTRY_VERIFY(storedLocally() && storedLocally()->id == working().id);
        QStringList ids;
        for (const api::MeasurementSeries &stored : seriesAtBackend()) {
            ids.append(stored.id());
        }
        QCOMPARE(ids.contains(QStringLiteral("series-1")), replacedStays);
        QVERIFY(ids.contains(*working().id));
        QCOMPARE(storedAtBackend(*working().id).size(), 2);
    }

    // A creation that fails removes nothing: the replaced series stays in the cloud with its
    // measurements, and the next "update existing" replaces it.
    void creationFails_keepsTheReplacedSeries()
    {
        MeasurementSeries series = sampleSeries(2, 1);
        series.id = QStringLiteral("series-1");
        series.name = QStringLiteral("Warehouse oak boards");
        setWorkingSeries(series);
        // The creation answers 500 once; the retry after it gets through.
        QVERIFY(fixture.setSwitch(
            {{"method", "POST"}, {"path", "/api/v1/measurement-series"}, {"status", 500}, {"times", 1}}));

        upload(BackendUploadStrategy::updateExisting, BackendUploadStatus::error,
               QStringLiteral("Oak boards"));
        // A failed creation sends no DELETE, and the working series keeps its old id and both
        // measurements.
        QVERIFY(testsupport::requestsTo(fixture, "DELETE", "/api/v1/measurement-series").isEmpty());
        QList<api::MeasurementSeries> now = seriesAtBackend();
        QCOMPARE(now.size(), 1);
        QCOMPARE(now[0].id(), QStringLiteral("series-1"));
        QCOMPARE(storedAtBackend(QStringLiteral("series-1")).size(), 1);
        QCOMPARE(working().id, std::optional<QString>(QStringLiteral("series-1")));
        QCOMPARE(working().measurements.size(), 2);

        // The retry replaces series-1: one series remains, carrying the new name, the working id
        // and both measurements.
        upload(BackendUploadStrategy::updateExisting, BackendUploadStatus::success,
               QStringLiteral("Oak boards"));
        now = seriesAtBackend();
        QCOMPARE(now.size(), 1);
        QCOMPARE(now[0].name(), QStringLiteral("Oak boards"));
        QCOMPARE(now[0].id(), *working().id);
        QCOMPARE(storedAtBackend(now[0].id()).size(), 2);
    }

    void createNewForACloudSeries_makesASecondOne()
    {
        MeasurementSeries series = sampleSeries(1, 1);
        series.id = QStringLiteral("series-1");
        setWorkingSeries(series);
        upload(BackendUploadStrategy::createNew, BackendUploadStatus::success, QStringLiteral("Copy"));
        // createNew never deletes, even when the working series already has a cloud id.
        QVERIFY(testsupport::requestsTo(fixture, "DELETE", "/api/v1/").isEmpty());
        QCOMPARE(seriesAtBackend().size(), 2);
        QCOMPARE(working().name, std::optional<QString>(QStringLiteral("Copy")));
    }

    void secondUploadWhileOneRuns_isIgnored()
    {
        MeasurementSeries series = sampleSeries(2, 1);
        series.measurements[0].imageInfo = picked("A");
        setWorkingSeries(series);
        // The gate is closed before both uploads are sent, so the first one is still running when
        // the second is handled.
        repository->imageGate.setOpen(false);
        bloc->add(BackendUpload {QStringLiteral("one"), BackendUploadStrategy::createNew});
        bloc->add(BackendUpload {QStringLiteral("two"), BackendUploadStrategy::createNew});
        QTRY_COMPARE(repository->imageGate.waiting(), 1);
        // Gives the second event time to be handled while the first waits at the gate.
        QTest::qWait(50);
        repository->imageGate.setOpen(true);
        QTRY_COMPARE_WITH_TIMEOUT(bloc->state().backendUploadStatus, BackendUploadStatus::success, 20000);
        // After success, time for a second upload to show itself; there must still be one picture
        // call and one creation.
        QTest::qWait(100);
        QCOMPARE(repository->imageUploads, 1);
        QCOMPARE(testsupport::requestsTo(fixture, "POST", "/api/v1/measurement-series").size(), 1);
    }

    // Delete and merge run while the first picture waits: the deleted measurement is skipped,
    // the merged one stays in the working series for the next upload.
    void deleteAndMergeDuringTheUpload_keepTheSeriesConsistent()
    {
        // Measurement 3's picture is the second one, so deleting measurement 3 while the first
        // picture waits means that picture is never uploaded.
        MeasurementSeries series = sampleSeries(4, 2);
        series.measurements[0].imageInfo = picked("FIRST");
        series.measurements[3].imageInfo = picked("LAST");
        setWorkingSeries(series);
        repository->imageGate.setOpen(false);
        bloc->add(BackendUpload {QStringLiteral("During edits"), BackendUploadStrategy::createNew});
        QTRY_COMPARE(repository->imageGate.waiting(), 1);

        bloc->add(MeasurementSelectionUpdate {working().measurements[3]});
        bloc->add(MeasurementSelectionDelete {});
        // One fewer after the delete; the merge then adds a measurement, bringing the count back
        // to four.
        QTRY_COMPARE(working().measurements.size(), 3);
        bloc->add(MeasurementSelectionUpdate {working().measurements[1]});
        bloc->add(MeasurementSelectionUpdate {working().measurements[2]});
        bloc->add(MeasurementSelectionMerge {});
        QTRY_COMPARE(working().measurements.size(), 4);
        const QString mergedId = working().measurements[3].id;

        repository->imageGate.setOpen(true);
        QTRY_COMPARE_WITH_TIMEOUT(bloc->state().backendUploadStatus, BackendUploadStatus::success, 20000);
        // Only the first picture went up, and only the three measurements that existed when the
        // upload ran are stored; the merged one stays local with its id for the next upload.
        QCOMPARE(repository->imageUploads, 1);
        const QList<api::Measurement> stored = storedAtBackend(*working().id);
        QCOMPARE(stored.size(), 3);
        QCOMPARE(stored[0].fileId(), working().measurements[0].imageId);
        QCOMPARE(working().measurements.size(), 4);
        QCOMPARE(working().measurements[3].id, mergedId);
        QVERIFY(!working().measurements[0].imageInfo);
    }

    // The backend creates the series but its answer is lost: it comes after the time-out, the
    // connection closes, or it cannot be read. The upload says it may have gone through, and the
    // next one (either strategy, any name) finds that copy and leaves exactly one in the cloud.
    void lostAnswer_neverLeavesASecondCopy_data()
    {
        // Each row changes only the creation's answer; the first upload then finds a series named
        // Hall 3 in the cloud, so the backend did store it.
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<BackendUploadStrategy>("strategy");
        QTest::addColumn<QString>("retryName");
        QTest::newRow("connection closed, new again")
            << QJsonObject {{"close", true}} << BackendUploadStrategy::createNew << QStringLiteral("Hall 3");
        QTest::newRow("answer after the time-out, update existing")
            << QJsonObject {{"delayMs", 2500}} << BackendUploadStrategy::updateExisting
            << QStringLiteral("Hall 3");
        QTest::newRow("unreadable answer, new under another name")
            << QJsonObject {{"body", "malformed"}} << BackendUploadStrategy::createNew
            << QStringLiteral("Hall 4");
        QTest::newRow("half an answer, update existing")
            << QJsonObject {{"body", "truncated"}} << BackendUploadStrategy::updateExisting
            << QStringLiteral("Hall 3");
    }
    void lostAnswer_neverLeavesASecondCopy()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(BackendUploadStrategy, strategy);
        QFETCH(QString, retryName);
        // One second is below the 2500 ms delay of the time-out rows; cleanup restores it.
        api->httpClient()->options().receiveTimeout = std::chrono::seconds(1);
        MeasurementSeries series = sampleSeries(2, 1);
        series.id = QStringLiteral("series-1");
        series.name = QStringLiteral("Warehouse oak boards");
        setWorkingSeries(series);
        // after makes the switch apply to the answer of a creation that has been stored, once.
        answer.insert(QStringLiteral("method"), QStringLiteral("POST"));
        answer.insert(QStringLiteral("path"), QStringLiteral("/api/v1/measurement-series"));
        answer.insert(QStringLiteral("after"), true);
        answer.insert(QStringLiteral("times"), 1);
        QVERIFY(fixture.setSwitch(answer));

        upload(strategy, BackendUploadStatus::outcomeUnknown);
        // The creation went out once: the network layer did not send it again by itself.
        QCOMPARE(testsupport::requestsTo(fixture, "POST", "/api/v1/measurement-series").size(), 1);
        // With the outcome unknown, the working series keeps its old id.
        QCOMPARE(working().id, std::optional<QString>(QStringLiteral("series-1")));
        // The same search as namedAtBackend, kept local to this test.
        const auto named = [this](const QString &name) {
            QStringList ids;
            for (const api::MeasurementSeries &stored : seriesAtBackend()) {
                if (stored.name() == name) {
                    ids.append(stored.id());
                }
            }
            return ids;
        };
        QVERIFY(!named(QStringLiteral("Hall 3")).isEmpty());

        // After the retry exactly one series has the retry name, and it is the working one; with a
        // different name, the Hall 3 copy is gone too.
        upload(strategy, BackendUploadStatus::success, retryName);
        QCOMPARE(named(retryName), QStringList {*working().id});
        if (retryName != QStringLiteral("Hall 3")) {
            QVERIFY(named(QStringLiteral("Hall 3")).isEmpty());
        }
        // createNew leaves the seeded series in place, updateExisting removes it.
        QCOMPARE(named(QStringLiteral("Warehouse oak boards")).size(),
                 strategy == BackendUploadStrategy::createNew ? 1 : 0);
        QCOMPARE(storedAtBackend(*working().id).size(), 2);
    }

    // A lost answer (time-out, garbled answer, closed connection, a proxy's 502 or 504 after the
    // backend stored the series) while another computer of the same user uploads a different
    // series of the same name: the retry removes only the copy the lost request made. When the
    // other computer's series holds the very same measurements, nothing tells the two apart,
    // and both stay.
    void lostAnswer_anotherComputersSeriesOfTheSameNameStays_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("sameMeasurements");
        QTest::newRow("time-out") << QJsonObject {{"delayMs", 2500}} << false;
        QTest::newRow("garbled answer") << QJsonObject {{"body", "malformed"}} << false;
        // The answer arrives but lacks its id field, so the created series cannot be identified
        // from it.
        QTest::newRow("answer without its id")
            << QJsonObject {{"body", "missingField"}, {"field", "id"}} << false;
        QTest::newRow("connection closed") << QJsonObject {{"close", true}} << false;
        QTest::newRow("502 after sending") << QJsonObject {{"status", 502}} << false;
        QTest::newRow("504 after sending") << QJsonObject {{"status", 504}} << false;
        QTest::newRow("connection closed, the same measurements") << QJsonObject {{"close", true}} << true;
    }
    void lostAnswer_anotherComputersSeriesOfTheSameNameStays()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(bool, sameMeasurements);
        // One second against the 2500 ms delay; set back to thirty seconds before the other
        // computer uploads, so that upload is not cut off.
        api->httpClient()->options().receiveTimeout = std::chrono::seconds(1);
        const QString name = QStringLiteral("R2A");
        setWorkingSeries(sampleSeries(2, 2));
        answer.insert(QStringLiteral("method"), QStringLiteral("POST"));
        answer.insert(QStringLiteral("path"), QStringLiteral("/api/v1/measurement-series"));
        answer.insert(QStringLiteral("after"), true);
        answer.insert(QStringLiteral("times"), 1);
        QVERIFY(fixture.setSwitch(answer));
        upload(BackendUploadStrategy::createNew, BackendUploadStatus::outcomeUnknown, name);
        // The lost request did store one copy under the name.
        const QStringList lost = namedAtBackend(name);
        QCOMPARE(lost.size(), 1);
        api->httpClient()->options().receiveTimeout = std::chrono::seconds(30);

        // Either the very same measurements as the working series, or a different sample series
        // under the same name.
        const QString other
            = uploadFromAnotherComputer(sameMeasurements ? working() : sampleSeries(3, 2), name);
        // Logs the copy counts to the test output, before and after the retry.
        qInfo().noquote() << "cloud copies named" << name
                          << "after the lost answer:" << namedAtBackend(name).size();
        upload(BackendUploadStrategy::createNew, BackendUploadStatus::success, name);
        const QStringList now = namedAtBackend(name);
        qInfo().noquote() << "cloud copies named" << name << "after the next upload:" << now.size();
        // The other computer's series always stays; the lost copy is removed only when its
        // measurements differ from the other series'. Same measurements leave three: the lost
        // copy, the other and the new one.
        QVERIFY(now.contains(other));
        QVERIFY(now.contains(*working().id));
        QCOMPARE(now.contains(lost[0]), sameMeasurements);
        QCOMPARE(now.size(), sameMeasurements ? 3 : 2);
    }

    // A backend that cannot be reached (nothing was sent) is no lost answer: the upload fails
    // plainly, and the next one removes nothing, however alike another series is.
    void refusedConnection_isAPlainErrorAndTheNextUploadRemovesNothing()
    {
        setWorkingSeries(sampleSeries(2, 1));
        // Listens on a free local port and closes it again, so the address points at a port
        // nothing answers.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString unreachable = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        const QString reachable = api->httpClient()->options().baseUrl;
        // Swapped for this one upload only and restored right after, so later requests reach the
        // fixture.
        api->httpClient()->options().baseUrl = unreachable;
        upload(BackendUploadStrategy::createNew, BackendUploadStatus::error);
        api->httpClient()->options().baseUrl = reachable;
        QVERIFY(namedAtBackend(QStringLiteral("Hall 3")).isEmpty());

        const QString other = uploadFromAnotherComputer(sampleSeries(3, 1), QStringLiteral("Hall 3"));
        // A plain error leaves no record of a possible copy: the next upload sends no DELETE, and
        // both Hall 3 series remain.
        upload(BackendUploadStrategy::createNew, BackendUploadStatus::success);
        QVERIFY(testsupport::requestsTo(fixture, "DELETE", "/api/v1/measurement-series").isEmpty());
        const QStringList now = namedAtBackend(QStringLiteral("Hall 3"));
        QCOMPARE(now.size(), 2);
        QVERIFY(now.contains(other));
    }

    // The record of a lost answer outlives a restart: the first upload after it still finds
    // and replaces the copy the lost request made.
    void lostAnswerThenRestart_theNextUploadReplacesTheCopy()
    {
        api->httpClient()->options().receiveTimeout = std::chrono::seconds(1);
        setWorkingSeries(sampleSeries(2, 1));
        QVERIFY(fixture.setSwitch({{"method", "POST"},
                                   {"path", "/api/v1/measurement-series"},
                                   {"after", true},
                                   {"delayMs", 2500},
                                   {"times", 1}}));
        upload(BackendUploadStrategy::createNew, BackendUploadStatus::outcomeUnknown);
        QCOMPARE(namedAtBackend(QStringLiteral("Hall 3")).size(), 1);
        api->httpClient()->options().receiveTimeout = std::chrono::seconds(30);

        // Flushed before release so the lost-upload record is in the file when the workspace is
        // opened again on it.
        storage->flush();
        bloc.reset();
        repository.reset();
        storage.reset();
        openWorkspace();
        // The restored working series must be present before the upload, or there would be nothing
        // to send.
        QTRY_VERIFY(bloc->state().measurementSeries
                    && bloc->state().measurementSeries->measurements.size() == 2);

        upload(BackendUploadStrategy::createNew, BackendUploadStatus::success);
        QCOMPARE(namedAtBackend(QStringLiteral("Hall 3")), QStringList {*working().id});
        // The upload settled the record.
        QTRY_VERIFY(!waitOrThrow(storage->getLostUploadRecord()));
    }

    // While the cloud list cannot be read, the upload after a lost answer creates nothing and
    // says again that the series may be in the cloud; once it can, the copy is found.
    void lostAnswer_cloudListUnreadable_createsNothing()
    {
        setWorkingSeries(sampleSeries(1, 1));
        // The connection closes after the series is stored, so the outcome is unknown.
        QVERIFY(fixture.setSwitch({{"method", "POST"},
                                   {"path", "/api/v1/measurement-series"},
                                   {"after", true},
                                   {"close", true},
                                   {"times", 1}}));
        upload(BackendUploadStrategy::createNew, BackendUploadStatus::outcomeUnknown);
        QVERIFY(fixture.clearRequests());
        // The cloud list answers 500 once; without the list the upload cannot look for the copy,
        // so it creates nothing and reports outcomeUnknown again.
        QVERIFY(fixture.setSwitch(
            {{"method", "GET"}, {"path", "/api/v1/measurement-series"}, {"status", 500}, {"times", 1}}));

        upload(BackendUploadStrategy::createNew, BackendUploadStatus::outcomeUnknown);
        QVERIFY(testsupport::requestsTo(fixture, "POST", "/api/v1/measurement-series").isEmpty());

        // Now the list can be read: the copy is replaced, leaving the seeded series and the new
        // working one, which sorts first.
        upload(BackendUploadStrategy::createNew, BackendUploadStatus::success);
        QList<api::MeasurementSeries> now = seriesAtBackend();
        QCOMPARE(now.size(), 2);
        QCOMPARE(now[0].id(), *working().id);
    }

    // A copy that a lost answer left for one series is not taken for another series' copy: once
    // its measurements are gone from the workspace, the next series is uploaded beside it.
    void lostAnswerOfAnotherSeries_isLeftAlone()
    {
        setWorkingSeries(sampleSeries(1, 1));
        QVERIFY(fixture.setSwitch({{"method", "POST"},
                                   {"path", "/api/v1/measurement-series"},
                                   {"after", true},
                                   {"close", true},
                                   {"times", 1}}));
        upload(BackendUploadStrategy::createNew, BackendUploadStatus::outcomeUnknown);

        // Selecting all and deleting removes the lost upload's only measurement from the
        // workspace.
        bloc->add(MeasurementSelectAll {});
        QTRY_COMPARE(bloc->state().selectedMeasurementIds.size(), 1);
        bloc->add(MeasurementSelectionDelete {});
        QTRY_VERIFY(!bloc->state().measurementSeries
                    || bloc->state().measurementSeries->measurements.isEmpty());
        // Measurements of other devices than the deleted one.
        MeasurementSeries next = sampleSeries(4, 1);
        next.measurements.removeFirst();
        setWorkingSeries(next);
        const qsizetype before = seriesAtBackend().size();
        upload(BackendUploadStrategy::createNew, BackendUploadStatus::success);
        QVERIFY(testsupport::requestsTo(fixture, "DELETE", "/api/v1/measurement-series").isEmpty());
        // No DELETE, and the cloud holds one more series than before the upload.
        QCOMPARE(seriesAtBackend().size(), before + 1);
    }
};

// Runs each private slot in declaration order with init and cleanup around it, and each data row
// of a test separately.
QTEST_MAIN(MeasurementSeriesBlocUploadTest)
#include "tst_measurement_series_bloc_upload.moc"
