// Device transfer throughput: a memory read of 10,000 measurements with 10 logs each (one
// header, one log header and nine headless blocks per measurement), every block fed in chunks
// of at most 64 bytes as the link delivers them. Reports bytes per second of parse() alone, of
// parse() and convert() together (what a transfer costs the event loop), and the time of
// convert() for the 100,000 logs.
//
// The warm figures run the same transfer again and again in one process. A user's first
// transfer after start-up meets cold caches and an allocator that has not grown yet, so the
// program also runs parse() and convert() once in fresh copies of itself
// ("--first-transfer-runs=N", default 5; 0 skips them) and prints their median.
//
// The heap is set up as the application sets it up at start-up (HeapSettings).

#include "bench_main.h"
#include "util/heap_settings.h"
#include "util/logger.h"
#include "util/measurement_series_parser.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int measurementCount = 10000;
constexpr int logsPerMeasurement = 10;
constexpr int maxChunk = 64;

QByteArray twoDigits(int value)
{
    return QByteArray::number(value).rightJustified(2, '0');
}

QByteArray deviceTime(int minutes, const char *gap)
{
    return "24.03." + twoDigits(1 + minutes / 1440) + gap + twoDigits(minutes / 60 % 24) + ":"
        + twoDigits(minutes % 60) + ":" + twoDigits(minutes * 7 % 60);
}

// Every block of the transfer, each cut into chunks of 1 to 64 bytes; the end marker last.
QList<QByteArray> transferChunks(qint64 &totalBytes)
{
    QList<QByteArray> blocks;
    for (int m = 0; m < measurementCount; ++m) {
        const int start = m * 2;
        blocks.append("&1\x05"
                      "40213377\t\x01"
                      "additional data\tcalibration\tsensor\tstart\tend\tlogs\r\n"
                      "\x02"
                      "Floor joist "
                      + QByteArray::number(m) + "\tSpruce\tPin electrode\t" + deviceTime(start, "\t") + "\t"
                      + deviceTime(start + 1, "\t") + "\t" + QByteArray::number(logsPerMeasurement)
                      + " Log\r\n&Ab3De");
        for (int l = 1; l <= logsPerMeasurement; ++l) {
            const QByteArray values = "Log " + QByteArray::number(l) + "\t" + deviceTime(start, "  ") + "\t"
                + QByteArray::number(8 + l * 0.37, 'f', 1) + "%\t"
                + QByteArray::number(19.5 + l * 0.1, 'f', 1)
                + "\xB0"
                  "C\t"
                + QByteArray::number(400 + l) + "kg/m\xB3\t" + QByteArray::number(l * 0.25) + "MJ/m\xB3\r\n";
            if (l == 1) {
                blocks.append("&2\x02"
                              "logs\ttime\tmoisture\ttemp\tbulk\tatro\r\n\x03"
                              + values + "&Xy12z");
            } else {
                blocks.append("&3\x03" + values + "&q9W8e");
            }
        }
    }
    blocks.append("&=\r\n");

    QList<QByteArray> chunks;
    totalBytes = 0;
    int step = 0;
    for (const QByteArray &block : blocks) {
        totalBytes += block.size();
        qsizetype pos = 0;
        while (pos < block.size()) {
            const int size = maxChunk - (step++ * 13) % 24; // 41 to 64 bytes
            chunks.append(block.mid(pos, size));
            pos += size;
        }
    }
    return chunks;
}

const QList<QByteArray> &chunks(qint64 &totalBytes)
{
    static qint64 bytes = 0;
    static const QList<QByteArray> all = transferChunks(bytes);
    totalBytes = bytes;
    return all;
}

void BM_ParseTransfer(benchmark::State &state)
{
    qint64 totalBytes = 0;
    const QList<QByteArray> &input = chunks(totalBytes);
    MeasurementSeriesParser parser;
    for (auto _ : state) {
        parser.reset();
        for (const QByteArray &chunk : input) {
            parser.parse(chunk);
        }
        if (parser.status() != MeasurementSeriesParseStatus::completed) {
            state.SkipWithError("transfer did not complete");
            return;
        }
        benchmark::DoNotOptimize(parser.blocks().size());
    }
    state.SetBytesProcessed(state.iterations() * totalBytes);
    state.counters["blocks"] = static_cast<double>(parser.blocks().size());
}

void BM_Convert(benchmark::State &state)
{
    qint64 totalBytes = 0;
    MeasurementSeriesParser parser;
    for (const QByteArray &chunk : chunks(totalBytes)) {
        parser.parse(chunk);
    }
    qsizetype logs = 0;
    for (auto _ : state) {
        const MeasurementSeries series = parser.convert({});
        logs = series.measurements.size() * series.measurements.at(0).logs.size();
        benchmark::DoNotOptimize(logs);
    }
    state.counters["logs"] = static_cast<double>(logs);
}

void BM_ParseAndConvertTransfer(benchmark::State &state)
{
    qint64 totalBytes = 0;
    const QList<QByteArray> &input = chunks(totalBytes);
    MeasurementSeriesParser parser;
    qsizetype measurements = 0;
    for (auto _ : state) {
        parser.reset();
        for (const QByteArray &chunk : input) {
            parser.parse(chunk);
        }
        const MeasurementSeries series = parser.convert({});
        measurements = series.measurements.size();
        benchmark::DoNotOptimize(measurements);
    }
    state.SetBytesProcessed(state.iterations() * totalBytes);
    state.counters["measurements"] = static_cast<double>(measurements);
}

double cpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One parse and convert of the transfer in this process; prints "<wall seconds> <CPU seconds>
// <bytes>".
int firstTransferChild()
{
    qint64 totalBytes = 0;
    const QList<QByteArray> &input = chunks(totalBytes);
    const double cpuStarted = cpuSeconds();
    const auto started = std::chrono::steady_clock::now();
    MeasurementSeriesParser parser;
    for (const QByteArray &chunk : input) {
        parser.parse(chunk);
    }
    const MeasurementSeries series = parser.convert({});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    const double cpu = cpuSeconds() - cpuStarted;
    if (series.measurements.size() != measurementCount) {
        return 1;
    }
    std::printf("%.6f %.6f %lld\n", took.count(), cpu, static_cast<long long>(totalBytes));
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs firstTransferChild in `runs` fresh processes and prints the medians.
void reportFirstTransfers(const char *self, int runs)
{
    std::vector<double> seconds;
    std::vector<double> cpuTimes;
    long long bytes = 0;
    for (int i = 0; i < runs; ++i) {
        int out[2];
        if (pipe(out) != 0) {
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(self, self, "--first-transfer-child", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(out[1]);
        char text[128] = {};
        const ssize_t got = read(out[0], text, sizeof text - 1);
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        double took = 0;
        double cpu = 0;
        if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0
            || std::sscanf(text, "%lf %lf %lld", &took, &cpu, &bytes) != 3) {
            std::fprintf(stderr, "first-transfer run %d failed\n", i);
            return;
        }
        seconds.push_back(took);
        cpuTimes.push_back(cpu);
    }
    if (seconds.empty()) {
        return;
    }
    const double wall = median(seconds);
    const double cpu = median(cpuTimes);
    std::printf("First transfer in a fresh process (parse + convert of %lld bytes, median of %zu):"
                " CPU %.1f ms = %.1f MB/s; wall %.1f ms = %.1f MB/s\n",
                bytes, seconds.size(), cpu * 1e3, static_cast<double>(bytes) / cpu / 1e6, wall * 1e3,
                static_cast<double>(bytes) / wall / 1e6);
}

} // namespace

BENCHMARK(BM_ParseAndConvertTransfer)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(timesOrOnce(5))
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_ParseTransfer)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(timesOrOnce(5))
    ->DisplayAggregatesOnly(true);
BENCHMARK(BM_Convert)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(timesOrOnce(5))
    ->DisplayAggregatesOnly(true);

int main(int argc, char **argv)
{
    HeapSettings::keepFreedMemoryForReuse();
    Logger::setSink([](QtMsgType, const QString &) {});
    int firstTransferRuns = timesOrOnce(5);
    std::vector<char *> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--first-transfer-child") == 0) {
            return firstTransferChild();
        }
        if (std::strncmp(argv[i], "--first-transfer-runs=", 22) == 0) {
            firstTransferRuns = std::atoi(argv[i] + 22);
            continue;
        }
        rest.push_back(argv[i]);
    }
    argc = static_cast<int>(rest.size());
    argv = rest.data();
    if (firstTransferRuns > 0) {
        reportFirstTransfers("/proc/self/exe", firstTransferRuns);
        std::fflush(stdout);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
