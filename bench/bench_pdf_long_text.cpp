// The PDF report of one measurement whose additional data is one long free text: an unbroken
// run of characters (1k, 10k, 100k and 1M), and the same lengths in words. The time shows how the
// report's line breaking grows with the length of a text. The export runs on a worker: the time
// is the wall time until the file is there.

#include "bench_main.h"
#include "services/impl/pdf_measurement_export_service_impl.h"
#include "services/impl/system_clock.h"

#include "export_task.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <exception>
#include <optional>

namespace {

Measurement measurementWithText(const QString &text)
{
    const QDateTime base(QDate(2025, 3, 5), QTime(8, 0), Qt::UTC);
    MeasurementBuilder b;
    b.serialNumber = QStringLiteral("40213377-1");
    b.additionalData = text;
    b.calibration = QStringLiteral("Spruce");
    b.sensor = QStringLiteral("Pin electrode");
    b.startDateTime = base;
    b.endDateTime = base.addSecs(50);
    b.partnerName = QStringLiteral("Sawmill Brandt & Söhne");
    QList<MeasurementLog> logs;
    for (int l = 1; l <= 3; ++l) {
        MeasurementLog log;
        log.logNr = l;
        log.timestamp = base.addSecs(l * 5);
        log.moisture = 8 + l * 0.4;
        log.temperature = 19.5 + l * 0.1;
        logs.append(log);
    }
    b.logs = logs;
    return b.build();
}

void runReport(benchmark::State &state, const QString &text)
{
    PdfMeasurementExportServiceImpl service(nullptr, std::make_shared<SystemClock>(),
                                            &PdfMeasurementExportServiceImpl::loadResourceAsset,
                                            QStringLiteral("assets/orvane_logo_text.jpg"));
    const QList<Measurement> list {measurementWithText(text)};
    qsizetype size = 0;
    for (auto _ : state) {
        try {
            size = finishExport(service.exportMeasurements(list, std::nullopt, AppLocale::en)).size();
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.counters["characters"] = double(text.size());
    state.counters["file_kb"] = double(size) / 1e3;
}

void BM_PdfUnbrokenText(benchmark::State &state)
{
    runReport(state, QString(qsizetype(state.range(0)), u'x'));
}

void BM_PdfWords(benchmark::State &state)
{
    QString text;
    const QString word = QStringLiteral("moisture ");
    while (text.size() < state.range(0)) {
        text += word;
    }
    text.truncate(qsizetype(state.range(0)));
    runReport(state, text);
}

// 1k, 10k and 100k characters, each report made once per repetition.
void textLengths(benchmark::internal::Benchmark *b)
{
    b->Arg(1000)->Arg(10000)->Arg(100000);
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(timesOrOnce(3))->ReportAggregatesOnly(true);
}

} // namespace

BENCHMARK(BM_PdfUnbrokenText)->Apply(textLengths);
BENCHMARK(BM_PdfWords)->Apply(textLengths);
// 1M characters: once per run (a CI run stays short); --benchmark_repetitions gives medians.
BENCHMARK(BM_PdfUnbrokenText)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PdfWords)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
