// The partner tab with 10,000 local partners in the real preference store: first display (the
// screen is built, the stored list read and published, and the first frame painted), the same
// for the first display after start, and one frame of scrolling the list by a page.
//
// After start: a store as the application makes it at start reads its file (the 10,000
// partners and a series of 10,000 measurements, in the store's own form) while the start asks it
// whether the introduction was finished and the workspace reads the series. The tab is opened
// as soon as the window could answer a click ("opened:0": the store's small values are in, the
// earliest a click finds the window in its state; the series is still being read) or once the
// whole store is in ("opened:1": a user's first click comes a few hundred milliseconds after
// the window shows, by when a store of this size is read). The tab opens in the application's
// window, which is shown already.
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/sample_series.h"
#include "data/repository/impl/partner_repository_impl.h"
#include "screens/measurement_series_screen/blocs/fake_workspace_services.h"
#include "screens/partner_screen/partner_screen.h"
#include "screens/partner_screen/widgets/partner_list_view.h"
#include "service_locator.h"
#include "util/heap_settings.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "bench_main.h"

namespace {

constexpr int partnerCount = 10000;
constexpr int measurementCount = 10000;

// Reads the stored series as the workspace does at start; `done` is set when it is in.
QCoro::Task<> readSeriesAsAtStart(std::shared_ptr<SharedPreferencesStorageDataProvider> store,
                                  std::shared_ptr<bool> done)
{
    const StoredMeasurementSeries stored = co_await store->readMeasurementSeries();
    benchmark::DoNotOptimize(stored.series.has_value());
    *done = true;
}

// The store with `partnerCount` partners and the services of the partner tab, made once.
struct Services
{
    QTemporaryDir dir;
    std::shared_ptr<SharedPreferencesStorageDataProvider> storage;

    Services()
    {
        // The store file is written in one go: creating the partners one by one through the
        // store rewrites the whole list each time, which takes minutes for 10,000.
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (int i = 1; i <= partnerCount; ++i) {
            Partner partner;
            partner.id = QStringLiteral("local-%1").arg(i);
            partner.city = QStringLiteral("Graz");
            partner.country = QStringLiteral("AT");
            partner.name = QStringLiteral("Timber trader %1").arg(i);
            partner.number = QString::number(i);
            partner.street = QStringLiteral("Main Street %1").arg(i);
            partner.type = i % 2 ? PartnerType::customer : PartnerType::supplier;
            partner.zip = QStringLiteral("8010");
            list.push_back(partner.toMap());
        }
        nlohmann::ordered_json file = nlohmann::ordered_json::object();
        file["partners"] = list.dump();
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray::fromStdString(file.dump())) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            std::exit(1);
        }
        out.close();
        // The store of a start: the same partners and a series, written by the store itself (the
        // series last, in the store's own form).
        if (!QFile::copy(path, startPath())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(startPath()));
            std::exit(1);
        }
        {
            SharedPreferencesStorageDataProvider store(std::make_shared<FakeCredentialStore>(), startPath());
            QCoro::waitFor(store.setAnonymousUserOnboarded());
            QCoro::waitFor(store.saveMeasurementSeries(sampleSeries(measurementCount, 3)));
        }
        ServiceLocator::instance().registerSingleton<AuthRepository>(std::make_shared<FakeAuthRepository>());
        use(std::make_shared<SharedPreferencesStorageDataProvider>(std::make_shared<FakeCredentialStore>(),
                                                                   path));
        QCoro::waitFor(storage->getPreviousUserId());
    }

    QString startPath() const { return dir.filePath(QStringLiteral("start.json")); }

    void use(std::shared_ptr<SharedPreferencesStorageDataProvider> store)
    {
        storage = std::move(store);
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerSingleton<StorageDataProvider>(storage);
        locator.registerSingleton<PartnerRepository>(
            std::make_shared<PartnerRepositoryImpl>(storage, nullptr));
    }

    // A start: a new store reads its file while the start asks it for the introduction's mark
    // and the workspace reads the series; back once the small values are in, or (`loaded`) the
    // whole store. The series read goes on in `seriesRead`.
    void restart(bool loaded)
    {
        use(std::make_shared<SharedPreferencesStorageDataProvider>(std::make_shared<FakeCredentialStore>(),
                                                                   startPath()));
        QCoro::Task<bool> onboarded = storage->isAnonymousUserOnboarded();
        seriesIn = std::make_shared<bool>(false);
        seriesRead = readSeriesAsAtStart(storage, seriesIn);
        benchmark::DoNotOptimize(QCoro::waitFor(std::move(onboarded)));
        while (loaded && !*seriesIn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
    }

    // Waits for the series read of the last start.
    void finishStart()
    {
        while (seriesIn && !*seriesIn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        seriesRead = QCoro::Task<>();
    }

    std::shared_ptr<bool> seriesIn;
    QCoro::Task<> seriesRead;

    static Services &instance()
    {
        static Services services;
        return services;
    }
};

void paint(QWidget *viewport)
{
    static QImage frame;
    if (frame.size() != viewport->size()) {
        frame = QImage(viewport->size(), QImage::Format_ARGB32_Premultiplied);
    }
    viewport->render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
}

// The CPU time of the calling thread in milliseconds: what it worked, not what other threads on
// the same core took meanwhile.
double threadMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The application's window, shown once: after start the tab opens in it.
QWidget *mainWindow()
{
    static QWidget *window = [] {
        auto *shown = new QWidget;
        shown->resize(1024, 720);
        new QVBoxLayout(shown);
        shown->layout()->setContentsMargins(0, 0, 0, 0);
        shown->show();
        QCoreApplication::processEvents();
        return shown;
    }();
    return window;
}

// Shows a new screen (a window of its own, or the page of the shown `window`) and runs the event
// loop until the whole list is on it. `longestStall` (when given) receives the longest time the
// event loop worked in one piece meanwhile, in milliseconds of its thread's CPU time: the
// longest the window could not answer.
std::unique_ptr<PartnerScreen> showScreen(double *longestStall = nullptr, QWidget *window = nullptr)
{
    double start = threadMs();
    auto screen = std::make_unique<PartnerScreen>(nullptr, window);
    if (window) {
        window->layout()->addWidget(screen.get());
    } else {
        screen->resize(1024, 720);
    }
    screen->show();
    double longest = threadMs() - start;
    while (screen->listView()->partners().size() != partnerCount) {
        start = threadMs();
        // Waits without spinning: a read on a worker has the core to itself meanwhile.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        longest = std::max(longest, threadMs() - start);
    }
    start = threadMs();
    paint(screen->listView()->viewport());
    longest = std::max(longest, threadMs() - start);
    if (longestStall) {
        *longestStall = longest;
    }
    return screen;
}

// The first display, and the longest stretch of it the event loop was busy (median over the
// iterations in the counter "stall_ms"). After start (`opened` 0 or 1, see above), each
// iteration starts anew.
void firstDisplay(benchmark::State &state, bool afterStart, bool loaded = false)
{
    Services &services = Services::instance();
    std::vector<double> stalls;
    for (auto _ : state) {
        if (afterStart) {
            state.PauseTiming();
            services.restart(loaded);
            state.ResumeTiming();
        }
        double stall = 0;
        std::unique_ptr<PartnerScreen> screen = showScreen(&stall, afterStart ? mainWindow() : nullptr);
        stalls.push_back(stall);
        state.PauseTiming();
        screen.reset();
        QCoreApplication::processEvents();
        services.finishStart();
        state.ResumeTiming();
    }
    if (!stalls.empty()) {
        std::nth_element(stalls.begin(), stalls.begin() + qsizetype(stalls.size() / 2), stalls.end());
        state.counters["stall_ms"] = stalls[stalls.size() / 2];
    }
}

void BM_FirstDisplay(benchmark::State &state)
{
    firstDisplay(state, false);
}
BENCHMARK(BM_FirstDisplay)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstDisplayAfterStart(benchmark::State &state)
{
    firstDisplay(state, true, state.range(0) != 0);
}
BENCHMARK(BM_FirstDisplayAfterStart)
    ->ArgName("opened")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ScrollPage(benchmark::State &state)
{
    Services::instance();
    std::unique_ptr<PartnerScreen> screen = showScreen();
    PartnerListView *list = screen->listView();
    QScrollBar *bar = list->verticalScrollBar();
    // Stay clear of the end, where the list asks for the next page.
    const int end = bar->maximum() - 2 * bar->pageStep();
    for (auto _ : state) {
        int next = bar->value() + bar->pageStep();
        if (next >= end) {
            next = 0;
        }
        bar->setValue(next);
        paint(list->viewport());
    }
}
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    // As the application does at start.
    HeapSettings::keepFreedMemoryForReuse();
    return runWidgetBenchmarks(argc, argv);
}
