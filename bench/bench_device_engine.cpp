// A full load of 1,000 measurements with 10 logs each through the command engine with no link
// delay, beside the parser alone on the same blocks: the engine's share (timers, acknowledgements,
// copies) is the difference.
#include "bench_main.h"
#include "fakes/fake_hardware_transport.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

QByteArray block(const QByteArray &prefix, const QByteArray &body, int n)
{
    // The trailer is "&" plus five alphabet characters picked from the block number, so blocks
    // differ, e.g. n = 0 gives indices 0, 11, 22, 33, 8 and the trailer "&ALW7I".
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray trailer("&");
    for (int i = 0; i < 5; ++i) {
        trailer += alphabet[(n * 7 + i * 11) % 36];
    }
    return prefix + body + trailer;
}

// The answer to "&s": per measurement a header block, a log header block and nine headless blocks.
QByteArrayList answerBlocks(int measurements, int logs)
{
    QByteArrayList blocks;
    // n counts blocks across all measurements, so no two blocks get the same number.
    int n = 0;
    for (int m = 0; m < measurements; ++m) {
        // Days cycle from 10 to 27, e.g. m = 0 and m = 18 both give day 10.
        const QByteArray day = QByteArray::number(10 + m % 18);
        blocks << block("&s",
                        "\x05"
                        "40213377\t\x01"
                        "additional data\tcalibration\tsensor\tstart\tend\tlogs\r\n"
                        "\x02"
                        "Beam "
                            + QByteArray::number(m) + "\tSpruce\tPin electrode\t24.03." + day
                            + "\t09:00:00\t24.03." + day + "\t09:09:00\t" + QByteArray::number(logs)
                            + " Log\r\n",
                        n++);
        for (int l = 1; l <= logs; ++l) {
            const QByteArray values = "\x03"
                                      "Log "
                + QByteArray::number(l) + "\t24.03." + day + "  09:0" + QByteArray::number(l - 1) + ":00\t1"
                + QByteArray::number(l % 10) + ".4%\t2" + QByteArray::number(l % 10)
                + ".1\xb0"
                  "C\r\n";
            // Only the first log block carries the column header line before its values.
            blocks << block("&s", l == 1 ? "\x02logs\ttime\tmoisture\ttemp\r\n" + values : values, n++);
        }
    }
    // The closing block gets no trailer; the whole answer is 1000 × (1 + 10) + 1 = 11,001 blocks.
    blocks << "&=\r\n";
    return blocks;
}

const QByteArrayList &blocks()
{
    // Built on the first call only, so neither benchmark times building the answer.
    static const QByteArrayList all = answerBlocks(1000, 10);
    return all;
}

bool isFinal(MeasurementSeriesDataProviderStatus status)
{
    return status == MeasurementSeriesDataProviderStatus::executionSucceeded
        || status == MeasurementSeriesDataProviderStatus::executionFailed
        || status == MeasurementSeriesDataProviderStatus::commandTimeout;
}

// The complete answer is turned into measurements on a worker: its end is a final status,
// which comes through the event loop.
void awaitTransferEnd(FakeHardwareTransport &transport)
{
    // If the transfer already ended, its final status has already been emitted, and waiting for
    // another one would hang until the timeout.
    if (isFinal(transport.status())) {
        return;
    }
    QEventLoop loop;
    QObject::connect(&transport, &MeasurementSeriesDataProvider::statusStream, &loop,
                     [&loop](MeasurementSeriesDataProviderStatus status) {
                         if (isFinal(status)) {
                             loop.quit();
                         }
                     });
    // After 30 s the loop quits anyway; the check after the call then reports the incomplete load.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_EngineFullLoad(benchmark::State &state)
{
    FakeHardwareTransport transport;
    transport.recordAcks = false;
    QCoro::waitFor(transport.connect());
    qsizetype published = 0;
    // Keeps the measurement count of the last series published.
    QObject::connect(&transport, &MeasurementSeriesDataProvider::dataStream,
                     [&](const MeasurementSeries &series) { published = series.measurements.size(); });
    for (auto _ : state) {
        QCoro::waitFor(transport.sendCommand(DeviceCommand::loadAllManualLogs));
        // All blocks are fed right after the command, so the link adds no delay.
        for (const QByteArray &b : blocks()) {
            transport.receive(b);
        }
        awaitTransferEnd(transport);
        if (published != 1000
            || transport.status() != MeasurementSeriesDataProviderStatus::executionSucceeded) {
            state.SkipWithError("load did not complete");
            break;
        }
        // Cleared so that the next iteration must publish its own series to pass the check.
        published = 0;
    }
    // Acknowledgements per iteration, averaged over the run.
    state.counters["acks"] = double(transport.ackCount) / double(state.iterations());
}
BENCHMARK(BM_EngineFullLoad)->Unit(benchmark::kMillisecond);

void BM_ParserAloneSameBlocks(benchmark::State &state)
{
    MeasurementSeriesParser parser;
    for (auto _ : state) {
        // Reset before each pass; if measurements carried over between passes, the count check
        // below would fail.
        parser.reset();
        for (const QByteArray &b : blocks()) {
            parser.parse(b);
        }
        const MeasurementSeries series = parser.convert({});
        if (series.measurements.size() != 1000) {
            state.SkipWithError("parse did not complete");
            break;
        }
        benchmark::DoNotOptimize(series);
    }
}
BENCHMARK(BM_ParserAloneSameBlocks)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
