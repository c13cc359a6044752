// Export of 1,000 measurements with 10 logs each and 20 pictures (1600 x 1200 photos): the PDF
// report and the Excel workbook, each with the process's peak memory; and of 10,000 measurements
// with 10 logs each without pictures. The exports run on workers:
// the time is the wall time until the file is there. The same workbook content
// is also written with openpyxl (bench/openpyxl_workbook.py), and our workbook time is reported
// as a ratio to it. Run each benchmark in its own process (--benchmark_filter) for a peak memory
// figure of that export alone.

#include "bench_main.h"
#include "services/impl/excel_measurement_export_service_impl.h"
#include "services/impl/pdf_measurement_export_service_impl.h"
#include "services/impl/system_clock.h"
#include "util/text_format.h"

#include "export_task.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cmath>
#include <exception>
#include <optional>

namespace {

constexpr int measurementCount = 1000;
constexpr int logsPerMeasurement = 10;
constexpr int pictureEvery = measurementCount / 20;

// CPU time of the whole process (all threads) so far: on a busy machine, a steadier figure of an
// export's work than its wall time.
double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// A photo-like JPEG: a gradient with noise, so that it compresses like a real picture.
QByteArray photo(int seed)
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    QRandomGenerator random {quint32(seed)};
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = int(random.bounded(24));
            line[x] = qRgb((x / 7 + seed * 40 + noise) % 256, (y / 5 + noise) % 256, (x + y) / 13 % 256);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

const QList<Measurement> &measurements()
{
    static const QList<Measurement> list = [] {
        QList<Measurement> result;
        const QDateTime base(QDate(2025, 3, 5), QTime(8, 0), Qt::UTC);
        for (int i = 0; i < measurementCount; ++i) {
            MeasurementBuilder b;
            b.serialNumber = QStringLiteral("40213377-%1").arg(i);
            b.additionalData = QStringLiteral("Stack %1, board %2").arg(i / 40).arg(i % 40);
            b.calibration = QStringLiteral("Spruce");
            b.sensor = QStringLiteral("Pin electrode");
            b.startDateTime = base.addSecs(i * 60);
            b.endDateTime = base.addSecs(i * 60 + 50);
            b.partnerName = QStringLiteral("Sawmill Brandt & Söhne");
            QList<MeasurementLog> logs;
            for (int l = 1; l <= logsPerMeasurement; ++l) {
                MeasurementLog log;
                log.logNr = l;
                log.timestamp = base.addSecs(i * 60 + l * 5);
                log.moisture
                    = std::round((8 + l * 0.37 + i % 7) * 10) / 10; // one decimal, as the device reports
                log.temperature = 19.5 + l * 0.1;
                log.bulk = 400 + l;
                log.bulkUnit = Unit::kgPerCubicMeter;
                log.atro = l * 0.25;
                log.atroUnit = Unit::mjPerCubicMeter;
                logs.append(log);
            }
            b.logs = logs;
            Measurement m = b.build();
            if (i % pictureEvery == 0) {
                m.imageInfo = ImageInfo {std::nullopt, QStringLiteral("p.jpg"), QStringLiteral("image/jpeg"),
                                         photo(i)};
            }
            result.append(m);
        }
        return result;
    }();
    return list;
}

double ourWorkbookSeconds = 0;

void BM_PdfReport(benchmark::State &state)
{
    PdfMeasurementExportServiceImpl service(nullptr, std::make_shared<SystemClock>(),
                                            &PdfMeasurementExportServiceImpl::loadResourceAsset,
                                            QStringLiteral("assets/orvane_logo_text.jpg"));
    const QList<Measurement> &list = measurements();
    qsizetype size = 0;
    for (auto _ : state) {
        try {
            size = finishExport(service.exportMeasurements(list, std::nullopt, AppLocale::en)).size();
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.counters["file_mb"] = double(size) / 1e6;
    state.counters["peak_rss_mb"] = peakMegabytes();
}

void BM_ExcelWorkbook(benchmark::State &state)
{
    ExcelMeasurementExportServiceImpl service;
    const QList<Measurement> &list = measurements();
    qsizetype size = 0;
    QElapsedTimer timer;
    double total = 0;
    for (auto _ : state) {
        timer.start();
        size = finishExport(service.exportMeasurements(list, std::nullopt, AppLocale::en)).size();
        total += timer.nsecsElapsed() / 1e9;
    }
    ourWorkbookSeconds = total / double(state.iterations());
    state.counters["file_mb"] = double(size) / 1e6;
    state.counters["peak_rss_mb"] = peakMegabytes();
}

// The same sheets, written by openpyxl: the texts are formatted here, so that Python only builds
// and saves the workbook.
QByteArray workbookContentAsJson()
{
    QJsonArray array;
    for (const Measurement &m : measurements()) {
        QJsonObject o;
        o["additionalData"] = m.additionalData.value_or(QString());
        o["calibration"] = m.calibration;
        o["sensor"] = m.sensor;
        o["start"] = TextFormat::formatDateTime(m.startDateTime, AppLocale::en);
        o["end"] = TextFormat::formatDateTime(m.endDateTime, AppLocale::en);
        auto quantity
            = [](const char *head, const QString &unit, double avg, double min, double max, int count) {
                  return QJsonObject {{"head", head}, {"unit", unit}, {"average", avg},
                                      {"min", min},   {"max", max},   {"count", count}};
              };
        const int n = int(m.logs.size());
        o["quantities"] = QJsonArray {
            quantity("Moisture", label(m.logs[0].moistureUnit), m.avgMoisture(), m.minMoisture(),
                     m.maxMoisture(), n),
            quantity("Temperature", label(m.logs[0].temperatureUnit), m.avgTemperature(), m.minTemperature(),
                     m.maxTemperature(), n),
            quantity("Bulk", label(*m.logs[0].bulkUnit), *m.avgBulk(), *m.minBulk(), *m.maxBulk(), n),
            quantity("Atro/Heating value", label(*m.logs[0].atroUnit), *m.avgAtro(), *m.minAtro(),
                     *m.maxAtro(), n)};
        QJsonArray logs;
        for (const MeasurementLog &l : m.logs) {
            logs.append(QJsonObject {{"nr", l.logNr},
                                     {"time", TextFormat::formatDateTime(*l.timestamp, AppLocale::en)},
                                     {"values", QJsonArray {l.moisture, l.temperature, *l.bulk, *l.atro}}});
        }
        o["logs"] = logs;
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

void BM_OpenpyxlWorkbook(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("content.json"));
    {
        QFile file(source);
        file.open(QIODevice::WriteOnly);
        file.write(workbookContentAsJson());
    }
    double total = 0;
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(TROVIX_SOURCE_DIR "/bench/openpyxl_workbook.py"), source,
                      dir.filePath(QStringLiteral("openpyxl.xlsx"))});
        python.waitForFinished(600000);
        const double seconds = python.readAllStandardOutput().trimmed().toDouble();
        if (python.exitCode() != 0 || seconds <= 0) {
            state.SkipWithError("openpyxl run failed");
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double openpyxlSeconds = total / double(state.iterations());
    if (ourWorkbookSeconds > 0) {
        state.counters["ours_times_faster"] = openpyxlSeconds / ourWorkbookSeconds;
    }
}

// 10,000 measurements with 10 logs each and no pictures: where the time of a big report's table
// goes (laying out and drawing its cells) and of a big workbook's sheets.
const QList<Measurement> &tenThousandMeasurements()
{
    static const QList<Measurement> list = [] {
        QList<Measurement> result;
        const QList<Measurement> &thousand = measurements();
        for (int copy = 0; copy < 10; ++copy) {
            for (int i = 0; i < thousand.size(); ++i) {
                Measurement m = thousand[i].copyWith();
                m.serialNumber = QStringLiteral("40213377-%1").arg(copy * thousand.size() + i);
                m.imageInfo.reset();
                result.append(m);
            }
        }
        return result;
    }();
    return list;
}

// With TROVIX_BENCH_EXPORT_DIR set, the big exports' files are kept there under `name`, so that
// the files of two builds can be compared.
void keepFile(const char *name, const QByteArray &bytes)
{
    const QByteArray dir = qgetenv("TROVIX_BENCH_EXPORT_DIR");
    if (dir.isEmpty()) {
        return;
    }
    QFile file(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromLatin1(name)));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("Cannot keep the export in %s", dir.constData());
    }
}

// One export of the 10,000 measurements by `service`, with its CPU time, file size and the peak
// memory; the file is kept as `fileName`.
template<typename Service>
void exportTenThousand(benchmark::State &state, Service &service, const char *fileName)
{
    const QList<Measurement> &list = tenThousandMeasurements();
    QByteArray bytes;
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        bytes = finishExport(service.exportMeasurements(list, std::nullopt, AppLocale::en));
    }
    state.counters["cpu_s"] = (processCpuSeconds() - cpuBefore) / double(state.iterations());
    keepFile(fileName, bytes);
    state.counters["file_mb"] = double(bytes.size()) / 1e6;
    state.counters["peak_rss_mb"] = peakMegabytes();
}

void BM_PdfReport10000(benchmark::State &state)
{
    PdfMeasurementExportServiceImpl service(nullptr, std::make_shared<SystemClock>(),
                                            &PdfMeasurementExportServiceImpl::loadResourceAsset,
                                            QStringLiteral("assets/orvane_logo_text.jpg"));
    exportTenThousand(state, service, "report10000.pdf");
}

void BM_ExcelWorkbook10000(benchmark::State &state)
{
    ExcelMeasurementExportServiceImpl service;
    exportTenThousand(state, service, "workbook10000.xlsx");
}

} // namespace

// Once per run (a CI run stays short); --benchmark_repetitions gives medians.
BENCHMARK(BM_PdfReport10000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ExcelWorkbook10000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PdfReport)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(timesOrOnce(5))
    ->Repetitions(timesOrOnce(3))
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ExcelWorkbook)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(timesOrOnce(5))
    ->Repetitions(timesOrOnce(3))
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenpyxlWorkbook)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(timesOrOnce(3))
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    return runBenchmarks(argc, argv);
}
