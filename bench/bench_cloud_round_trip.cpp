// A cloud round trip against the local backend fixture: the upload of 1,000 measurements with
// 10 logs each and 20 pictures, and loading that series back through the cloud source. Besides
// the wall time, "ours_ms" is the CPU time this process spent (the application's code, Qt and
// the network stack on our side); the fixture runs in a process of its own.
#include "bench_main.h"
#include "data/data_provider/impl/backend_data_provider_impl.h"
#include "data/data_provider/impl/backend_measurement_series_data_provider_impl.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/sample_series.h"
#include "data/fakes/wait_for.h"
#include "data/repository/impl/measurement_series_repository_impl.h"
#include "screens/measurement_series_screen/blocs/fake_workspace_services.h"
#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_bloc.h"
#include "support/backend_bridge_support.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

using namespace MeasurementSeriesEvents;
using testsupport::BackendFixture;

namespace {

constexpr int kMeasurements = 1000;
constexpr int kLogs = 10;
constexpr int kPictures = 20;

// Returns the CPU time of all threads of this process in milliseconds, e.g. 2 s and 500,000,000 ns
// give 2500.
double cpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

BackendFixture &fixture()
{
    // The fixture is created on first use and never deleted, so one started fixture serves every
    // benchmark; if it is unavailable or fails to start, qFatal ends the whole run.
    static BackendFixture *instance = [] {
        auto *f = new BackendFixture;
        if (!BackendFixture::unavailableReason().isEmpty() || !f->start()) {
            qFatal("the backend fixture cannot run here");
        }
        return f;
    }();
    return *instance;
}

QByteArray picture(int index)
{
    QImage image(320, 240, QImage::Format_RGB32);
    // The hue moves 17 degrees per index and wraps at 360, so each of the 20 pictures gets a
    // different colour, e.g. index 3 gives hue 51.
    image.fill(QColor::fromHsv((index * 17) % 360, 200, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

MeasurementSeries seriesWithPictures()
{
    MeasurementSeries series = sampleSeries(kMeasurements, kLogs);
    for (int i = 0; i < kPictures; ++i) {
        ImageInfo image;
        image.name = QStringLiteral("p%1.png").arg(i);
        image.mimeType = QStringLiteral("image/png");
        image.bytes = picture(i);
        // 1000 / 20 = 50, so the pictures go to measurements 0, 50, ..., 950.
        series.measurements[i * (kMeasurements / kPictures)].imageInfo = image;
    }
    return series;
}

// Default member initializers run in declaration order, so dir exists before the prefs path is
// taken from it, and api, storage and auth exist before the repository and bloc that receive them;
// destruction runs in reverse, after the destructor body.
struct Workspace
{
    QTemporaryDir dir;
    std::shared_ptr<trovix::api::TrovixApi> api
        = testsupport::fixtureApi(fixture(), QString::fromLatin1(BackendFixture::acmeUser.login));
    std::shared_ptr<SharedPreferencesStorageDataProvider> storage
        = std::make_shared<SharedPreferencesStorageDataProvider>(std::make_shared<FakeCredentialStore>(),
                                                                 dir.filePath(QStringLiteral("prefs.json")));
    std::shared_ptr<MeasurementSeriesRepositoryImpl> repository
        = std::make_shared<MeasurementSeriesRepositoryImpl>(storage,
                                                            std::make_shared<BackendDataProviderImpl>(api));
    std::shared_ptr<FakeAuthRepository> auth = std::make_shared<FakeAuthRepository>();
    std::unique_ptr<MeasurementSeriesBloc> bloc = std::make_unique<MeasurementSeriesBloc>(repository, auth);

    // The workspace's local save of an uploaded series goes on after the upload has ended: it
    // is written here, while the folder still exists, and not during the next run.
    ~Workspace() { storage->flush(); }

    // Pumps events, blocking up to 50 ms per pass, until the predicate holds; there is no overall
    // timeout.
    void waitUntil(const std::function<bool()> &done)
    {
        while (!done()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
    }
};

void BM_UploadThroughTheWorkspace(benchmark::State &state)
{
    const MeasurementSeries source = seriesWithPictures();
    double ours = 0;
    for (auto _ : state) {
        // Each iteration resets the fixture and builds a new workspace, so every upload starts
        // from the same fixture state.
        fixture().reset();
        Workspace workspace;
        // Handing the series to the bloc through the repository's stream and waiting until the
        // bloc holds it happens before timing starts, so only the upload is measured.
        Q_EMIT workspace.repository->measurementSeriesStream(source.copyWith());
        workspace.waitUntil([&] { return workspace.bloc->state().measurementSeries != nullptr; });

        const double cpuBefore = cpuMs();
        QElapsedTimer wall;
        wall.start();
        workspace.bloc->add(BackendUpload {QStringLiteral("Bench"), BackendUploadStrategy::createNew});
        workspace.waitUntil([&] {
            const BackendUploadStatus s = workspace.bloc->state().backendUploadStatus;
            // Both success and error end the wait; the check below tells them apart.
            return s == BackendUploadStatus::success || s == BackendUploadStatus::error;
        });
        // With UseManualTime, this wall time is what the benchmark reports for the iteration.
        state.SetIterationTime(wall.nsecsElapsed() / 1e9);
        ours += cpuMs() - cpuBefore;
        if (workspace.bloc->state().backendUploadStatus != BackendUploadStatus::success) {
            // The run stops at the first failed upload; its time has already been recorded.
            state.SkipWithError("the upload failed");
            break;
        }
    }
    // CPU time summed over iterations and reported per iteration.
    state.counters["ours_ms"] = benchmark::Counter(ours / state.iterations());
}
BENCHMARK(BM_UploadThroughTheWorkspace)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(timesOrOnce(3));

void BM_LoadThroughTheCloudSource(benchmark::State &state)
{
    fixture().reset();
    Workspace workspace;
    const MeasurementSeries source = seriesWithPictures();
    // The setup runs once, outside the timed loop: each picture is uploaded, its bytes are
    // replaced by the returned file id, and then the series is created.
    BackendDataProviderImpl bridge(workspace.api);
    MeasurementSeries withIds = source.copyWith();
    for (Measurement &m : withIds.measurements) {
        if (m.imageInfo) {
            m.imageId = waitOrThrow(bridge.uploadFile(m.imageInfo->bytes, m.imageInfo->mimeType)).id();
            m.imageInfo.reset();
        }
    }
    const trovix::api::MeasurementSeries created
        = waitOrThrow(bridge.createMeasurementSeries(withIds, QStringLiteral("Bench")));
    double ours = 0;
    for (auto _ : state) {
        // A new cloud provider is built from the created series on each pass, and only its
        // connect() is timed.
        BackendMeasurementSeriesDataProviderImpl cloud({created}, workspace.api);
        std::optional<MeasurementSeries> loaded;
        QObject::connect(&cloud, &MeasurementSeriesDataProvider::dataStream, &cloud,
                         [&loaded](const MeasurementSeries &series) { loaded = series; });
        const double cpuBefore = cpuMs();
        QElapsedTimer wall;
        wall.start();
        QCoro::waitFor(cloud.connect());
        state.SetIterationTime(wall.nsecsElapsed() / 1e9);
        ours += cpuMs() - cpuBefore;
        // The load counts as whole only if a series arrived with all 1,000 measurements.
        if (!loaded || loaded->measurements.size() != kMeasurements) {
            state.SkipWithError("the series did not come back whole");
            break;
        }
    }
    state.counters["ours_ms"] = benchmark::Counter(ours / state.iterations());
}
BENCHMARK(BM_LoadThroughTheCloudSource)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(timesOrOnce(5));

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
