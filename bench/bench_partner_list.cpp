// The partner tab with 10,000 local partners in the real preference store: first display (the
// screen is built, the stored list read and published, and the first frame painted), the same
// for the first display after start (a store that has not read its partners yet), and one frame
// of scrolling the list by a page.
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/repository/impl/partner_repository_impl.h"
#include "screens/measurement_series_screen/blocs/fake_workspace_services.h"
#include "screens/partner_screen/partner_screen.h"
#include "screens/partner_screen/widgets/partner_list_view.h"
#include "service_locator.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>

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
        ServiceLocator::instance().registerSingleton<AuthRepository>(std::make_shared<FakeAuthRepository>());
        restart();
    }

    // A store as at start: its file read, its partners not asked for yet.
    void restart()
    {
        storage = std::make_shared<SharedPreferencesStorageDataProvider>(
            std::make_shared<FakeCredentialStore>(), dir.filePath(QStringLiteral("preferences.json")));
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerSingleton<StorageDataProvider>(storage);
        locator.registerSingleton<PartnerRepository>(
            std::make_shared<PartnerRepositoryImpl>(storage, nullptr));
        QCoro::waitFor(storage->getPreviousUserId());
    }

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

// Shows a new screen and runs the event loop until the whole list is on it. `longestStall`
// (when given) receives the longest time the event loop worked in one piece meanwhile, in
// milliseconds of its thread's CPU time: the longest the window could not answer.
std::unique_ptr<PartnerScreen> showScreen(double *longestStall = nullptr)
{
    double start = threadMs();
    auto screen = std::make_unique<PartnerScreen>();
    screen->resize(1024, 720);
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
// iterations in the counter "stall_ms").
void firstDisplay(benchmark::State &state, bool afterStart)
{
    Services &services = Services::instance();
    std::vector<double> stalls;
    for (auto _ : state) {
        if (afterStart) {
            state.PauseTiming();
            services.restart();
            state.ResumeTiming();
        }
        double stall = 0;
        std::unique_ptr<PartnerScreen> screen = showScreen(&stall);
        stalls.push_back(stall);
        state.PauseTiming();
        screen.reset();
        QCoreApplication::processEvents();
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
    firstDisplay(state, true);
}
BENCHMARK(BM_FirstDisplayAfterStart)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    return runWidgetBenchmarks(argc, argv);
}
