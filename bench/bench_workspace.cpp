// Workspace operations on a large series: 10,000 measurements with 10 logs each. The heap is set
// up as the application sets it up at start-up (HeapSettings).
#include "bench_main.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/sample_series.h"
#include "screens/measurement_series_screen/blocs/fake_workspace_services.h"
#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_bloc.h"
#include "service_locator.h"
#include "util/heap_settings.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>

using namespace MeasurementSeriesEvents;

namespace {

constexpr int kMeasurements = 10000;
constexpr int kLogs = 10;

// Built on the first call and kept for the rest of the process as a function-local static, so
// every benchmark reads the same 10,000-measurement series.
const MeasurementSeries &largeSeries()
{
    static const MeasurementSeries series = sampleSeries(kMeasurements, kLogs);
    return series;
}

// Five passes of processEvents deliver the events that are already posted, along with those that
// they post in turn, up to five hops deep.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// A state holder whose working series is a fresh copy of the large series, all selected.
struct Workspace
{
    // Declared before bloc, so the repository is built first and handed to the bloc. Members are
    // destroyed in reverse order, so the bloc goes before it.
    std::shared_ptr<FakeMeasurementSeriesRepository> repository
        = std::make_shared<FakeMeasurementSeriesRepository>();
    std::unique_ptr<MeasurementSeriesBloc> bloc
        = std::make_unique<MeasurementSeriesBloc>(repository, std::make_shared<FakeAuthRepository>());

    explicit Workspace(bool selectAll)
    {
        // The series reaches the bloc through the repository's stream signal, as if the repository
        // had delivered it. The copy keeps the shared static series untouched by the handlers.
        Q_EMIT repository->measurementSeriesStream(largeSeries().copyWith());
        settle();
        if (selectAll) {
            bloc->add(MeasurementSelectAll {});
            settle();
        }
    }
};

// Times the handler of Event from its start to the state it publishes (when `publishes`; a
// handler may hand work to a worker first) and the events it leaves behind.
template<typename Event> void runHandler(benchmark::State &state, bool selectAll, bool publishes = true)
{
    // Building and tearing down the workspace happen with timing paused. Only the time from add()
    // to the end of settle() counts.
    for (auto _ : state) {
        state.PauseTiming();
        auto workspace = std::make_unique<Workspace>(selectAll);
        int published = 0;
        // The lambda holds published by reference. That is sound because workspace.reset()
        // destroys the bloc, and with it the connection, before published leaves the iteration.
        QObject::connect(workspace->bloc.get(), &StateHolder::stateChanged, [&published]() { ++published; });
        state.ResumeTiming();
        workspace->bloc->add(Event {});
        QElapsedTimer waited;
        waited.start();
        // This waits for the first published state for at most 10 s, sleeping between events. When
        // publishes is false the loop is skipped, and only settle() runs.
        while (publishes && published == 0 && waited.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        settle();
        state.PauseTiming();
        // Destroying the 10,000 measurements stays out of the timing.
        workspace.reset();
        state.ResumeTiming();
    }
}

void BM_SelectAll(benchmark::State &state)
{
    // This is the only handler that starts with nothing selected. The others start with every
    // measurement selected.
    runHandler<MeasurementSelectAll>(state, false);
}
void BM_Merge(benchmark::State &state)
{
    runHandler<MeasurementSelectionMerge>(state, true);
}
void BM_Delete(benchmark::State &state)
{
    runHandler<MeasurementSelectionDelete>(state, true);
}
void BM_CopyToClipboard(benchmark::State &state)
{
    // The fake is registered before the runs, so the handler's clipboard writes land in texts.
    auto clipboard = std::make_shared<FakeClipboard>();
    ServiceLocator::instance().registerSingleton<ClipboardService>(clipboard);
    // false: this handler publishes no state, so there is nothing to wait for beyond settle().
    runHandler<MeasurementSelectionCopyToClipboard>(state, true, false);
    // A QString counts UTF-16 code units of 2 bytes each, so a 1,000-unit text is reported as
    // 2,000 bytes.
    state.counters["text_bytes"] = static_cast<double>(clipboard->texts.last().size() * 2);
}

void BM_SaveToStore(benchmark::State &state)
{
    // Every iteration rewrites the same prefs.json in a directory that is removed when the
    // benchmark ends.
    QTemporaryDir dir;
    SharedPreferencesStorageDataProvider storage(std::make_shared<FakeCredentialStore>(),
                                                 dir.filePath(QStringLiteral("prefs.json")));
    for (auto _ : state) {
        QCoro::waitFor(storage.saveMeasurementSeries(largeSeries()));
    }
    state.counters["file_bytes"] = static_cast<double>(QFileInfo(storage.filePath()).size());
}

void BM_ReadFromStore(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    const auto credentials = std::make_shared<FakeCredentialStore>();
    {
        SharedPreferencesStorageDataProvider storage(credentials, path);
        QCoro::waitFor(storage.saveMeasurementSeries(largeSeries()));
    }
    for (auto _ : state) {
        // A fresh store reads the file, as after a restart.
        SharedPreferencesStorageDataProvider storage(credentials, path);
        const auto series = QCoro::waitFor(storage.getMeasurementSeries());
        benchmark::DoNotOptimize(series);
    }
}

// The records' own share of saving and reading: building and reading the JSON tree.
void BM_SeriesToJsonTree(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(largeSeries().toMap());
    }
}
void BM_SeriesFromJsonTree(benchmark::State &state)
{
    // The tree is built once outside the loop, so only fromMap is timed.
    const nlohmann::ordered_json tree = largeSeries().toMap();
    for (auto _ : state) {
        benchmark::DoNotOptimize(MeasurementSeries::fromMap(tree));
    }
}

} // namespace

BENCHMARK(BM_SeriesToJsonTree)->Unit(benchmark::kMillisecond)->Iterations(timesOrOnce(5));
BENCHMARK(BM_SeriesFromJsonTree)->Unit(benchmark::kMillisecond)->Iterations(timesOrOnce(5));
BENCHMARK(BM_SelectAll)->Unit(benchmark::kMillisecond)->Iterations(timesOrOnce(10));
BENCHMARK(BM_Merge)->Unit(benchmark::kMillisecond)->Iterations(timesOrOnce(10));
BENCHMARK(BM_Delete)->Unit(benchmark::kMillisecond)->Iterations(timesOrOnce(10));
BENCHMARK(BM_CopyToClipboard)->Unit(benchmark::kMillisecond)->Iterations(timesOrOnce(10));
BENCHMARK(BM_SaveToStore)->Unit(benchmark::kMillisecond)->Iterations(timesOrOnce(5));
BENCHMARK(BM_ReadFromStore)->Unit(benchmark::kMillisecond)->Iterations(timesOrOnce(5));

int main(int argc, char **argv)
{
    // This runs before the benchmarks allocate anything, so they see the heap as the application
    // configures it.
    HeapSettings::keepFreedMemoryForReuse();
    return runBenchmarks(argc, argv);
}
