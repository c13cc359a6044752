// What a preference-store write costs the event loop with a large working series stored
// (10,000 measurements with 10 logs each, about 21 MB of file), and what the start's read of
// that series costs, intact and damaged with its previous file beside it.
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
#include "util/heap_settings.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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

// Resident memory in MB from /proc/self/status ("VmRSS", or the peak "VmHWM").
double residentMb(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
        }
    }
    return 0;
}

void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The start's read of the stored series: the file read and the series answered, as the
// workspace does on opening. `damaged` cuts the file at 60 % with the previous file beside it
// (the series one measurement shorter); the reported time is the event loop's CPU time for the
// read (the file is read on the loader thread, the write-back of a recovered file runs on the
// writer thread), "answer_ms" the wall time from the store's creation until the series is
// answered (what the workspace's loading state lasts), and "peak_MB" / "held_MB" the resident
// memory it took at most and still holds once the series is answered and the store is gone
// (both above what the process held before, with its free memory given back).
void runRead(benchmark::State &state, bool damaged)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    const auto credentials = std::make_shared<FakeCredentialStore>();
    {
        Storage seed(credentials, path);
        MeasurementSeries shorter = largeSeries();
        shorter.measurements.removeLast();
        QCoro::waitFor(seed.saveMeasurementSeries(shorter));
        QCoro::waitFor(seed.saveMeasurementSeries(largeSeries()));
    }
    const auto bytesOf = [](const QString &name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto put = [](const QString &name, const QByteArray &bytes) {
        QFile::remove(name);
        QFile file(name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    const QByteArray whole = bytesOf(path);
    const QByteArray previous = bytesOf(path + QStringLiteral(".previous"));
    std::vector<double> peaks;
    std::vector<double> held;
    std::vector<double> answers;
    std::optional<MeasurementSeries> series;
    for (auto _ : state) {
        if (!put(path, damaged ? whole.left(whole.size() * 6 / 10) : whole)
            || !put(path + QStringLiteral(".previous"), previous)) {
            state.SkipWithError("the store files cannot be written");
            break;
        }

        // What an earlier iteration left free is not this one's.
        series.reset();
        HeapSettings::releaseFreedMemory();
        const double before = residentMb("VmRSS");
        resetPeakResident();
        double seconds = 0;
        {
            const auto wallStart = std::chrono::steady_clock::now();
            Storage storage(credentials, path);
            const double start = threadCpuSeconds();
            series = QCoro::waitFor(storage.getMeasurementSeries());
            seconds = threadCpuSeconds() - start;
            answers.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart)
                    .count());
            storage.flush();
        }
        state.SetIterationTime(seconds);
        peaks.push_back(residentMb("VmHWM") - before);
        held.push_back(residentMb("VmRSS") - before);
        benchmark::DoNotOptimize(series);
        // The damaged file lacks the last measurement, which its previous file never had.
        if (!series || series->measurements.size() < kMeasurements - 1) {
            state.SkipWithError("the series was not read whole");
            break;
        }
    }
    if (!peaks.empty()) {
        std::sort(peaks.begin(), peaks.end());
        std::sort(held.begin(), held.end());
        state.counters["peak_MB"] = peaks[peaks.size() / 2];
        state.counters["held_MB"] = held[held.size() / 2];
        std::sort(answers.begin(), answers.end());
        state.counters["answer_ms"] = answers[answers.size() / 2];
    }
}

void BM_ReadSeries_Intact(benchmark::State &state)
{
    runRead(state, false);
}
void BM_ReadSeries_DamagedWithPrevious(benchmark::State &state)
{
    runRead(state, true);
}

} // namespace

BENCHMARK(BM_ReadSeries_Intact)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ReadSeries_DamagedWithPrevious)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_SaveSeries)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_SaveBaudRate_FirstAfterStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_SaveBaudRate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_SaveColumns)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

int main(int argc, char **argv)
{
    // The allocator as the application sets it up.
    HeapSettings::keepFreedMemoryForReuse();
    return runBenchmarks(argc, argv);
}
