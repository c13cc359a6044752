// The first window of a start over a stored series: from constructing the window and the
// preference store to the window's first paint, the way the start goes: the window is shown,
// the start asks the store whether the introduction was finished before it puts the workspace
// in, and the workspace shows its loading text until the stored series is read. The time is
// that of the first paint ("filled_ms" says when the series was in). Stores of 10,000 and
// 100,000 measurements, in the store's own form and pretty-printed, whole and damaged (cut
// inside the series, with the previous file beside it), and a bare window for comparison.
// Runs on the offscreen platform.
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/sample_series.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <utility>

#include "bench_main.h"

namespace {

enum Form { own = 0, pretty = 1, damaged = 2, bare = 3 };

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void putBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
    }
}

// The store file (and the previous file) of `count` measurements in `form`, made once.
struct StoreFiles
{
    QByteArray file;
    QByteArray previous;
};

const StoreFiles &storeFiles(int count, Form form)
{
    static std::map<std::pair<int, int>, StoreFiles> made;
    const auto key = std::pair {count, int(form)};
    if (const auto it = made.find(key); it != made.end()) {
        return it->second;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    {
        SharedPreferencesStorageDataProvider store(std::make_shared<FakeCredentialStore>(), path);
        QCoro::waitFor(store.saveMeasurementColumns({MeasurementColumn::sensor}));
        QCoro::waitFor(store.setAnonymousUserOnboarded());
        QCoro::waitFor(store.saveMeasurementSeries(sampleSeries(count, 3)));
        // One more write: the previous file holds the series too.
        QCoro::waitFor(store.saveLastUsedBaudRate(9600));
    }
    StoreFiles files;
    files.file = bytesOf(path);
    files.previous = bytesOf(path + QStringLiteral(".previous"));
    if (form == pretty) {
        const auto tree = nlohmann::ordered_json::parse(files.file.constData(),
                                                        files.file.constData() + files.file.size());
        files.file = QByteArray::fromStdString(tree.dump(4));
    } else if (form == damaged) {
        files.file.truncate(files.file.size() - files.file.size() / 3);
    }
    return made.emplace(key, std::move(files)).first->second;
}

// Notes the time of the window's first paint.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(const QElapsedTimer &clock)
        : m_clock(clock)
    { }
    qint64 at = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && at < 0) {
            at = m_clock.nsecsElapsed();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer &m_clock;
};

// The start: whether the introduction was finished, then the workspace with its loading text
// until the series is in.
QCoro::Task<> start(SharedPreferencesStorageDataProvider *store, QLabel *body, bool *done)
{
    const bool onboarded = co_await store->isAnonymousUserOnboarded();
    body->setText(onboarded ? QStringLiteral("Loading the stored measurements...")
                            : QStringLiteral("Introduction"));
    const StoredMeasurementSeries stored = co_await store->readMeasurementSeries();
    body->setText(
        QStringLiteral("%1 measurements").arg(stored.series ? stored.series->measurements.size() : 0));
    *done = true;
}

// The process's first window loads fonts, the style and the platform's pieces: shown once
// before any case, so that no case pays for it.
void warmUp()
{
    static bool done = false;
    if (std::exchange(done, true)) {
        return;
    }
    QElapsedTimer clock;
    clock.start();
    FirstPaint paint(clock);
    QWidget window;
    window.installEventFilter(&paint);
    window.resize(1280, 720);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Loading the stored measurements..."), &window));
    window.show();
    while (paint.at < 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void BM_FirstWindow(benchmark::State &state)
{
    const int count = int(state.range(0));
    const Form form = Form(state.range(1));
    warmUp();
    double filled = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        if (form != bare) {
            const StoreFiles &files = storeFiles(count, form);
            putBytes(path, files.file);
            putBytes(path + QStringLiteral(".previous"), files.previous);
        }
        QElapsedTimer clock;
        clock.start();
        FirstPaint paint(clock);
        auto window = std::make_unique<QWidget>();
        window->installEventFilter(&paint);
        window->resize(1280, 720);
        auto *layout = new QVBoxLayout(window.get());
        auto *body = new QLabel(window.get());
        layout->addWidget(body);
        window->show();
        std::unique_ptr<SharedPreferencesStorageDataProvider> store;
        bool done = form == bare;
        std::optional<QCoro::Task<>> starting;
        if (form != bare) {
            store = std::make_unique<SharedPreferencesStorageDataProvider>(
                std::make_shared<FakeCredentialStore>(), path);
            starting.emplace(start(store.get(), body, &done));
        }
        while (paint.at < 0 || !done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        const qint64 in = clock.nsecsElapsed();
        state.SetIterationTime(double(paint.at) / 1e9);
        filled += double(in) / 1e6;
        starting.reset();
        window.reset();
        store.reset();
    }
    state.counters["filled_ms"] = benchmark::Counter(filled, benchmark::Counter::kAvgIterations);
}

void firstWindowCases(benchmark::internal::Benchmark *bench)
{
    bench->ArgNames({"measurements", "form"});
    bench->Args({0, bare});
    for (const int count : {10000, 100000}) {
        for (const Form form : {own, pretty, damaged}) {
            bench->Args({count, form});
        }
    }
}

} // namespace

// form: 0 the store's own, 1 pretty-printed, 2 damaged, 3 no store (a bare window).
BENCHMARK(BM_FirstWindow)
    ->Apply(firstWindowCases)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
