// Resident memory of the application around PDF exports of 10,000 measurements with 10 logs
// each: the workspace screen shows the series it read from the preference file at start-up,
// then its export dialog makes the report twice (on a worker, as always) and saves it to a file.
// The heap is set up as the application sets it up at start-up (HeapSettings); offscreen
// platform.
//
// Counters: the resident size once the table shows the measurements, after the first and after
// the second export, and the ratio of the last to the first. Each run of the program is one
// observation of a fresh process; run it several times for medians.

#include "bench_main.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/sample_series.h"
#include "data/repository/auth_repository.h"
#include "data/repository/impl/measurement_series_repository_impl.h"
#include "screens/measurement_series_screen/cubits/measurement_export_cubit.h"
#include "screens/measurement_series_screen/measurement_series_screen.h"
#include "screens/measurement_series_screen/widgets/measurement_export_dialog.h"
#include "service_locator.h"
#include "services/impl/pdf_measurement_export_service_impl.h"
#include "services/impl/system_clock.h"
#include "services/save_file_dialog_service.h"
#include "util/heap_settings.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>

namespace {

const int kMeasurements = briefBenchmarkRun() ? 1000 : 10000;
constexpr int kLogs = 10;

// The resident size of this process now, in MB.
double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Saves every file it is offered under its suggested name in one folder, as a user who accepts
// the save dialog would.
class FolderSaveDialog final : public SaveFileDialogService
{
public:
    explicit FolderSaveDialog(QString folder)
        : m_folder(std::move(folder))
    { }

    QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, QByteArray bytes) override
    {
        const QString path = QDir(m_folder).filePath(suggestedName);
        writeFileAtomically(path, bytes);
        savedBytes = bytes.size();
        co_return path;
    }

    qsizetype savedBytes = 0;

private:
    QString m_folder;
};

// Writes the preference file with the series (bulk and atro values in every log, as a device
// transfer gives them). Run in a process of its own, so that the measured one starts clean.
int writeStore(const QString &path)
{
    MeasurementSeries series = sampleSeries(kMeasurements, kLogs);
    for (Measurement &measurement : series.measurements) {
        for (MeasurementLog &log : measurement.logs) {
            log.bulk = 400 + log.logNr;
            log.bulkUnit = Unit::kgPerCubicMeter;
            log.atro = log.logNr * 0.25;
            log.atroUnit = Unit::mjPerCubicMeter;
        }
    }
    SharedPreferencesStorageDataProvider store(std::make_shared<FakeCredentialStore>(), path);
    QCoro::waitFor(store.saveMeasurementSeries(std::move(series)));
    return 0;
}

// Runs the event loop until `done` holds, for at most `ms`.
template<typename Condition> bool waitUntil(Condition done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// One press of Export with PDF ticked in the workspace's export dialog, until the dialog has
// closed itself after saving.
bool exportOnce(MeasurementSeriesScreen &screen, QList<Measurement> measurements)
{
    QPointer<MeasurementExportDialog> dialog = new MeasurementExportDialog(
        new MeasurementExportCubit(std::move(measurements)), AppLocale::en, &screen);
    dialog->open();
    dialog->checkBox(ExportOption::pdf)->click();
    dialog->exportButton()->click();
    const bool closed = waitUntil([&dialog]() { return !dialog->isVisible(); }, 600000);
    delete dialog.data();
    QCoreApplication::processEvents();
    return closed;
}

void BM_PdfExportResidentMemory(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString storePath = folder.filePath(QStringLiteral("preferences.json"));
    if (QProcess::execute(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--write-store"), storePath})
        != 0) {
        state.SkipWithError("the preference file could not be written");
        return;
    }

    // The services as the start routine registers them.
    auto saveDialog = std::make_shared<FolderSaveDialog>(folder.path());
    ServiceLocator &services = ServiceLocator::instance();
    services.reset();
    services.registerSingleton<StorageDataProvider>(std::make_shared<SharedPreferencesStorageDataProvider>(
        std::make_shared<FakeCredentialStore>(), storePath));
    services.registerSingleton<MeasurementSeriesRepository>(
        std::make_shared<MeasurementSeriesRepositoryImpl>());
    services.registerSingleton<AuthRepository>(std::make_shared<SignedOutAuthRepository>());
    services.registerSingleton<MeasurementExportService>(
        std::make_shared<PdfMeasurementExportServiceImpl>(nullptr, std::make_shared<SystemClock>(),
                                                          &PdfMeasurementExportServiceImpl::loadResourceAsset,
                                                          QStringLiteral("assets/orvane_logo_text.jpg")),
        QStringLiteral("pdfMeasurementExportService"));
    services.registerSingleton<SaveFileDialogService>(saveDialog);

    auto screen = std::make_unique<MeasurementSeriesScreen>(nullptr, new MeasurementSeriesBloc());
    screen->resize(1280, 720);
    screen->show();
    if (!waitUntil([&screen]() { return screen->bodyCase() == MeasurementSeriesScreen::BodyCase::table; },
                   60000)) {
        state.SkipWithError("the stored series was not shown");
        return;
    }
    QImage frame(screen->size(), QImage::Format_ARGB32_Premultiplied);
    screen->render(&frame);
    const QList<Measurement> measurements = MeasurementSeriesScreen::measurementsToExport(
        screen->findChild<MeasurementSeriesBloc *>()->state());
    const double loaded = residentMegabytes();

    double afterFirst = 0;
    double afterSecond = 0;
    for (auto _ : state) {
        if (!exportOnce(*screen, measurements)) {
            state.SkipWithError("the first export did not end");
            return;
        }
        afterFirst = residentMegabytes();
        if (!exportOnce(*screen, measurements)) {
            state.SkipWithError("the second export did not end");
            return;
        }
        afterSecond = residentMegabytes();
    }
    state.counters["measurements"] = double(measurements.size());
    state.counters["rss_loaded_mb"] = loaded;
    state.counters["rss_after_1_mb"] = afterFirst;
    state.counters["rss_after_2_mb"] = afterSecond;
    state.counters["after_2_to_loaded"] = afterSecond / loaded;
    state.counters["file_mb"] = double(saveDialog->savedBytes) / 1e6;
    screen.reset();
    services.reset();
}

} // namespace

BENCHMARK(BM_PdfExportResidentMemory)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char **argv)
{
    HeapSettings::keepFreedMemoryForReuse();
    if (argc == 3 && std::strcmp(argv[1], "--write-store") == 0) {
        QCoreApplication app(argc, argv);
        return writeStore(QString::fromLocal8Bit(argv[2]));
    }
    return runWidgetBenchmarks(argc, argv);
}
