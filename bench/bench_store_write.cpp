// What a preference-store write costs the event loop with a large working series stored
// (10,000 measurements with 10 logs each, about 21 MB of file).
//
// Two figures per case:
// - the reported time is the event-loop thread's CPU time for the whole write, from the call
//   until its caller has heard the outcome (the writer thread's own time is not in it);
// - "call_ms" is the wall time until the call returns to the event loop, the longest stretch
//   in which the window cannot repaint.
#include "bench_main.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/sample_series.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kMeasurements = 10000;
constexpr int kLogs = 10;

const MeasurementSeries &largeSeries()
{
    static const MeasurementSeries series = sampleSeries(kMeasurements, kLogs);
    return series;
}

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

using Storage = SharedPreferencesStorageDataProvider;
using Write = std::function<QCoro::Task<>(Storage &)>;

// Times `write` on a store prepared by `prepare` (not timed); a fresh store per iteration
// when `fresh` is set, as after a restart.
void runWrite(benchmark::State &state, bool fresh, const std::function<void(Storage &)> &prepare,
              const Write &write)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    const auto credentials = std::make_shared<FakeCredentialStore>();
    {
        Storage seed(credentials, path);
        QCoro::waitFor(seed.saveMeasurementSeries(largeSeries()));
    }
    std::unique_ptr<Storage> storage;
    std::vector<double> calls;
    for (auto _ : state) {
        if (!storage || fresh) {
            storage.reset();
            storage = std::make_unique<Storage>(credentials, path);
            prepare(*storage);
        }
        const double cpuBefore = threadCpuSeconds();
        const auto wallBefore = std::chrono::steady_clock::now();
        QCoro::Task<> task = write(*storage);
        const auto wallAfter = std::chrono::steady_clock::now();
        QCoro::waitFor(std::move(task));
        state.SetIterationTime(threadCpuSeconds() - cpuBefore);
        calls.push_back(std::chrono::duration<double, std::milli>(wallAfter - wallBefore).count());
    }
    std::sort(calls.begin(), calls.end());
    state.counters["call_ms"] = calls[calls.size() / 2];
}

void readSeries(Storage &storage)
{
    benchmark::DoNotOptimize(QCoro::waitFor(storage.getMeasurementSeries()));
}

// The working series changed (a device answer, a delete): a new series value is stored.
void BM_SaveSeries(benchmark::State &state)
{
    runWrite(state, false, readSeries, [](Storage &storage) {
        MeasurementSeries series = largeSeries();
        series.measurements.removeLast();
        return storage.saveMeasurementSeries(series);
    });
}

// The first write after a start: the series was read (as the workspace does on opening) and
// the serial dialog stores the baud rate.
void BM_SaveBaudRate_FirstAfterStart(benchmark::State &state)
{
    runWrite(state, true, readSeries, [](Storage &storage) { return storage.saveLastUsedBaudRate(9600); });
}

// Later writes of small values next to the stored series.
void BM_SaveBaudRate(benchmark::State &state)
{
    runWrite(state, false, readSeries, [](Storage &storage) { return storage.saveLastUsedBaudRate(19200); });
}
void BM_SaveColumns(benchmark::State &state)
{
    runWrite(state, false, readSeries, [](Storage &storage) {
        return storage.saveMeasurementColumns({MeasurementColumn::serialNumber, MeasurementColumn::start});
    });
}

} // namespace

BENCHMARK(BM_SaveSeries)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_SaveBaudRate_FirstAfterStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_SaveBaudRate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_SaveColumns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
