// Device transfer throughput: a memory read of 10,000 measurements with 10 logs each (one
// header, one log header and nine headless blocks per measurement), every block fed in chunks
// of at most 64 bytes as the link delivers them. Reports bytes per second of parse() and the
// time of convert() for the 100,000 logs.

#include "util/logger.h"
#include "util/measurement_series_parser.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>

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

} // namespace

BENCHMARK(BM_ParseTransfer)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);
BENCHMARK(BM_Convert)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

int main(int argc, char **argv)
{
    Logger::setSink([](QtMsgType, const QString &) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
