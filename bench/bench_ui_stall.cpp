// The longest stall of the UI thread for the user's everyday actions, in the real window with
// 10,000 measurements of 10 logs in the store: a selection toggle, deleting one measurement, a
// column change, saving the baud rate, a serial disconnect, and pressing Export (with the time
// until the "Exporting measurements..." status is painted).
//
// A stall is the time the UI thread spends in one event (QApplication::notify at the outermost
// level: input, timers, queued calls and coroutine resumptions, painting), which is how long the
// window cannot answer. A 1 ms precise timer measures the same from the outside (how late it
// fires), so work outside event delivery is not missed. Each action runs several times; the
// table shows the median of the per-run longest stall and the worst run.
//
// Run on the offscreen platform. The serial disconnect needs the device simulator and the
// pseudo-terminal shim:
//   export TROVIX_SERIAL_SHIM=build-bench/tools/pty_serial_shim/libpty_serial_shim.so
//   export TROVIX_DEVICE_SIMULATOR=build-bench/tools/device_simulator/device_simulator
//   scripts/with-serial-shim build-bench/bench/bench_ui_stall
// Without them that line reads "n/a". TROVIX_STALL_TRACE=<ms> prints every event that took
// longer than that while an action was measured (its type, receiver and CLOCK_MONOTONIC start,
// to line it up with a profile).
//
// The heap is set up as the application sets it up at start-up (HeapSettings).
#include "bench_main.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/sample_series.h"
#include "data/repository/measurement_series_repository.h"
#include "env.h"
#include "main.h"
#include "screens/measurement_series_screen/cubits/measurement_export_cubit.h"
#include "screens/measurement_series_screen/measurement_series_screen.h"
#include "screens/measurement_series_screen/widgets/measurement_export_dialog.h"
#include "screens/measurement_series_screen/widgets/measurement_list.h"
#include "service_locator.h"
#include "services/save_file_dialog_service.h"
#include "support/device_simulator_process.h"
#include "util/detached_task.h"
#include "util/heap_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

const int kMeasurements = briefBenchmarkRun() ? 1000 : 10000;
constexpr int kLogs = 10;
const int kRuns = timesOrOnce(5);

// The application with a clock around every outermost event delivery.
class ProbedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        // Events of other threads (the serial reader, D-Bus) do not hold up the window.
        if (QThread::currentThread() != thread()) {
            return QApplication::notify(receiver, event);
        }
        if (m_depth++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        QElapsedTimer clock;
        clock.start();
        const int type = event->type();
        const char *className = receiver->metaObject()->className();
        timespec begin {};
        clock_gettime(CLOCK_MONOTONIC, &begin);
        const bool handled = QApplication::notify(receiver, event);
        const qint64 ns = clock.nsecsElapsed();
        --m_depth;
        if (m_recording) {
            m_longestNs = std::max(m_longestNs, ns);
            if (m_traceMs > 0 && ns > m_traceMs * 1'000'000) {
                std::fprintf(stderr, "stall %.1f ms at %ld.%09ld: event %d to %s\n", double(ns) / 1e6,
                             long(begin.tv_sec), long(begin.tv_nsec), type, className);
            }
        }
        return handled;
    }

    void startRecording()
    {
        m_longestNs = 0;
        m_recording = true;
    }
    double stopRecording()
    {
        m_recording = false;
        return double(m_longestNs) / 1e6;
    }

private:
    int m_depth = 0;
    // TROVIX_STALL_TRACE=<ms>: each recorded event longer than that goes to stderr.
    int m_traceMs = qEnvironmentVariableIntValue("TROVIX_STALL_TRACE");
    bool m_recording = false;
    qint64 m_longestNs = 0;
};

ProbedApplication *probed()
{
    return static_cast<ProbedApplication *>(QCoreApplication::instance());
}

// How late a 1 ms timer fires at worst while it runs.
class LatencyProbe : public QObject
{
public:
    LatencyProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this]() {
            const qint64 now = m_clock.nsecsElapsed();
            m_worstNs = std::max(m_worstNs, now - m_last - 1'000'000);
            m_last = now;
        });
    }
    void start()
    {
        // From the start: an action that blocks before the first tick counts too.
        m_worstNs = 0;
        m_last = 0;
        m_clock.start();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return double(std::max<qint64>(0, m_worstNs)) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worstNs = 0;
};

// Runs the event loop until `done` holds (or `timeoutMs` passes), then `settleMs` more, so
// that work the action leaves behind (deferred writes, repaints) is measured too.
bool spin(const std::function<bool()> &done, int timeoutMs, int settleMs)
{
    QElapsedTimer clock;
    clock.start();
    bool reached = false;
    while (clock.elapsed() < timeoutMs) {
        if (done()) {
            reached = true;
            break;
        }
        QEventLoop loop;
        QTimer::singleShot(2, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QEventLoop loop;
    QTimer::singleShot(settleMs, &loop, &QEventLoop::quit);
    loop.exec();
    return reached;
}

struct Measured
{
    double stallMs = 0;
    double latencyMs = 0;
    bool completed = false;
};

// One run: `action` is called from the event loop (so its own time counts as a stall).
Measured measure(const std::function<void()> &action, const std::function<bool()> &done, int timeoutMs,
                 int settleMs)
{
    // Let whatever the previous step left behind finish first.
    spin([] { return true; }, 0, 300);
    LatencyProbe latency;
    latency.start();
    probed()->startRecording();
    QTimer::singleShot(0, qApp, action);
    Measured result;
    result.completed = spin(done, timeoutMs, settleMs);
    result.stallMs = probed()->stopRecording();
    result.latencyMs = latency.stop();
    return result;
}

double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Row
{
    const char *name;
    std::vector<double> stalls;
    std::vector<double> latencies;
    QString note;
};

void printRow(const Row &row)
{
    if (row.stalls.empty()) {
        std::printf("%-30s %12s %12s %12s  %s\n", row.name, "n/a", "n/a", "n/a", qPrintable(row.note));
        return;
    }
    std::printf("%-30s %9.1f ms %9.1f ms %9.1f ms  %s\n", row.name, median(row.stalls),
                *std::max_element(row.stalls.begin(), row.stalls.end()), median(row.latencies),
                qPrintable(row.note));
}

// The user does not save the exported files (the run then offers nothing more).
class DecliningSaveFileDialog : public SaveFileDialogService
{
public:
    QCoro::Task<std::optional<QString>> saveFile(QString, QByteArray) override { co_return std::nullopt; }
};

void rightClick(QWidget *target, QPoint pos)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(pos), target->mapToGlobal(QPointF(pos)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(pos), target->mapToGlobal(QPointF(pos)),
                        Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

QCoro::Task<> storeSeries()
{
    SharedPreferencesStorageDataProvider storage(nullptr);
    MeasurementSeries series = sampleSeries(kMeasurements, kLogs);
    for (qsizetype i = 0; i < series.measurements.size(); i += 7) {
        series.measurements[i].additionalData = QStringLiteral("Stack %1").arg(i);
    }
    co_await storage.saveMeasurementSeries(std::move(series));
    // No introduction at the start.
    co_await storage.setAnonymousUserOnboarded();
}

int seriesSize(MeasurementSeriesBloc *bloc)
{
    const auto &series = bloc->state().measurementSeries;
    return series ? int(series->measurements.size()) : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    HeapSettings::keepFreedMemoryForReuse();
    ProbedApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QFile::remove(SharedPreferencesStorageDataProvider::defaultFilePath());

    DeviceSimulatorProcess simulator;
    const bool haveSimulator = !DeviceSimulatorProcess::program().isEmpty()
        && simulator.start({QStringLiteral("--memory"),
                            QStringLiteral(TROVIX_SOURCE_DIR "/tools/device_simulator/default_memory.txt")});
    if (haveSimulator) {
        qputenv("TROVIX_SHIM_PORTS", simulator.portName().toLocal8Bit());
    }

    Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                      OnboardingConfig::production());
    QCoro::waitFor(storeSeries());
    QCoro::waitFor(runApp());
    AppShell &shell = appShell();
    shell.window->resize(1280, 720);

    MeasurementSeriesScreen *screen = nullptr;
    spin(
        [&]() {
            screen = shell.window ? shell.window->findChild<MeasurementSeriesScreen *>() : nullptr;
            return screen && screen->isVisible() && seriesSize(screen->bloc()) == kMeasurements
                && screen->measurementList()->isVisible();
        },
        60000, 500);
    if (!screen || seriesSize(screen->bloc()) != kMeasurements) {
        std::fprintf(stderr, "the stored series did not come up in the window\n");
        return 1;
    }
    ServiceLocator::instance().registerSingleton<SaveFileDialogService>(
        std::make_shared<DecliningSaveFileDialog>());
    MeasurementSeriesBloc *bloc = screen->bloc();
    namespace Events = MeasurementSeriesEvents;

    std::printf("UI-thread stalls, %d measurements of %d logs stored, %d runs each\n", kMeasurements, kLogs,
                kRuns);
    std::printf("%-30s %12s %12s %12s\n", "action", "median", "worst", "timer late");

    // Selection toggle: a right click on the first row.
    Row toggle {"selection toggle", {}, {}, {}};
    for (int run = 0; run < kRuns; ++run) {
        MeasurementList *list = screen->measurementList();
        const QString id = list->shownMeasurement(0).id;
        const bool wasSelected = bloc->state().isSelected(id);
        const Measured m = measure(
            [list, id]() { rightClick(list->viewport(), list->titleRect(id).center().toPoint()); },
            [bloc, id, wasSelected]() { return bloc->state().isSelected(id) != wasSelected; }, 5000, 300);
        toggle.stalls.push_back(m.stallMs);
        toggle.latencies.push_back(m.latencyMs);
    }
    bloc->add(Events::MeasurementSelectionClear {});
    printRow(toggle);

    // Deleting one measurement (selected first, outside the measurement).
    Row remove {"deleting one measurement", {}, {}, {}};
    for (int run = 0; run < kRuns; ++run) {
        const Measurement first = std::as_const(bloc->state().measurementSeries->measurements).first();
        bloc->add(Events::MeasurementSelectionUpdate {first});
        spin([bloc]() { return !bloc->state().selectedMeasurementIds.isEmpty(); }, 5000, 300);
        const int before = seriesSize(bloc);
        const Measured m = measure([bloc]() { bloc->add(Events::MeasurementSelectionDelete {}); },
                                   [bloc, before]() { return seriesSize(bloc) == before - 1; }, 10000, 1500);
        remove.stalls.push_back(m.stallMs);
        remove.latencies.push_back(m.latencyMs);
    }
    printRow(remove);

    // Column change: the partner column on and off.
    Row columns {"column change", {}, {}, {}};
    for (int run = 0; run < kRuns; ++run) {
        QList<MeasurementColumn> next = bloc->state().selectedColumns;
        if (next.contains(MeasurementColumn::partner)) {
            next.removeAll(MeasurementColumn::partner);
        } else {
            next.append(MeasurementColumn::partner);
            std::sort(next.begin(), next.end());
        }
        const QList<MeasurementLogColumn> logColumns = bloc->state().selectedLogColumns;
        const Measured m = measure(
            [bloc, next, logColumns]() {
                bloc->add(Events::ColumnConfigurationChange {next, logColumns});
            },
            [bloc, next]() { return bloc->state().selectedColumns == next; }, 10000, 1500);
        columns.stalls.push_back(m.stallMs);
        columns.latencies.push_back(m.latencyMs);
    }
    printRow(columns);

    // Saving the baud rate, as the serial dialog does when a port is chosen.
    Row baud {"saving the baud rate", {}, {}, {}};
    for (int run = 0; run < kRuns; ++run) {
        auto finished = std::make_shared<bool>(false);
        const int rate = run % 2 ? 9600 : 19200;
        const Measured m = measure(
            [finished, rate]() {
                runDetached(
                    [](std::shared_ptr<bool> flag, int value) -> QCoro::Task<> {
                        co_await locator<MeasurementSeriesRepository>()->saveLastUsedBaudRate(value);
                        *flag = true;
                    }(finished, rate),
                    QStringLiteral("baud rate"));
            },
            [finished]() { return *finished; }, 10000, 1500);
        baud.stalls.push_back(m.stallMs);
        baud.latencies.push_back(m.latencyMs);
    }
    printRow(baud);

    // Serial disconnect from the simulator.
    Row disconnect {"serial disconnect", {}, {}, {}};
    if (haveSimulator) {
        for (int run = 0; run < kRuns; ++run) {
            Events::SourceChange change;
            change.source = Source::serial;
            change.serialConnectionConfiguration = SerialConnectionConfiguration {simulator.portName()};
            bloc->add(change);
            const bool connected = spin(
                [bloc]() {
                    return bloc->state().dataProviderStatus == MeasurementSeriesDataProviderStatus::connected;
                },
                10000, 500);
            if (!connected) {
                disconnect.note = QStringLiteral("(the simulator did not connect)");
                break;
            }
            const Measured m = measure([bloc]() { bloc->add(Events::SourceDisconnect {}); },
                                       [bloc]() { return !bloc->state().source.has_value(); }, 10000, 1000);
            disconnect.stalls.push_back(m.stallMs);
            disconnect.latencies.push_back(m.latencyMs);
        }
    } else {
        disconnect.note = QStringLiteral("(no device simulator: set TROVIX_DEVICE_SIMULATOR)");
    }
    printRow(disconnect);

    // Pressing Export (PDF and Excel) for 1,000 of the measurements: the stall until the
    // loading status is on screen, and how long that took.
    Row exportRow {"pressing Export (1,000)", {}, {}, {}};
    std::vector<double> painted;
    int neverPainted = 0;
    const QList<Measurement> toExport
        = std::as_const(bloc->state().measurementSeries->measurements).mid(0, 1000);
    for (int run = 0; run < 3; ++run) {
        QPointer<MeasurementExportDialog> dialog = new MeasurementExportDialog(
            new MeasurementExportCubit(toExport), LocaleSettings::instance().currentLocale(), shell.window);
        dialog->open();
        dialog->checkBox(ExportOption::pdf)->click();
        dialog->checkBox(ExportOption::excel)->click();
        spin([dialog]() { return dialog && dialog->isVisible(); }, 5000, 300);

        // The status label reports when it is painted showing the loading status.
        QElapsedTimer sincePress;
        double paintedAfter = -1;
        struct PaintWatch : QObject
        {
            std::function<void()> onPaint;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint) {
                    onPaint();
                }
                return false;
            }
        } watch;
        watch.onPaint = [&]() {
            if (paintedAfter < 0 && dialog
                && dialog->cubit()->state().status == MeasurementExportStatus::loading) {
                paintedAfter = double(sincePress.nsecsElapsed()) / 1e6;
            }
        };
        dialog->statusLabel()->installEventFilter(&watch);
        bool pressed = false;
        const Measured m = measure(
            [dialog, &sincePress, &pressed]() {
                sincePress.start();
                pressed = true;
                if (dialog) {
                    dialog->exportButton()->click();
                }
            },
            [&]() {
                // Painted, or the run is over without ever showing it.
                if (!pressed) {
                    return false;
                }
                return paintedAfter >= 0 || !dialog || !dialog->isVisible()
                    || (dialog->cubit()->state().status != MeasurementExportStatus::loading
                        && dialog->cubit()->state().status != MeasurementExportStatus::initial);
            },
            60000, 100);
        if (dialog) {
            dialog->statusLabel()->removeEventFilter(&watch);
        }
        exportRow.stalls.push_back(m.stallMs);
        exportRow.latencies.push_back(m.latencyMs);
        if (paintedAfter >= 0) {
            painted.push_back(paintedAfter);
        } else {
            ++neverPainted;
        }
        // Cancel, and let a run that goes on in the background end.
        if (dialog) {
            dialog->reject();
        }
        spin([dialog]() { return !dialog || !dialog->cubit()->isRunning(); }, 120000, 300);
        delete dialog.data();
    }
    exportRow.note = painted.empty()
        ? QStringLiteral("loading status never painted (%1 of %1 runs)").arg(neverPainted)
        : QStringLiteral("loading status painted after %1 ms (median)%2")
              .arg(median(painted), 0, 'f', 1)
              .arg(neverPainted ? QStringLiteral(", never in %1 runs").arg(neverPainted) : QString());
    printRow(exportRow);

    shutdownApp();
    simulator.stop();
    return 0;
}
