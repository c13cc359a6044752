// The partner tab with 10,000 local partners in the real preference store: first display (the
// screen is built, the stored list read and published, and the first frame painted), and one
// frame of scrolling the list by a page.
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

#include <cstdio>
#include <cstdlib>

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
        storage = std::make_shared<SharedPreferencesStorageDataProvider>(
            std::make_shared<FakeCredentialStore>(), path);
        ServiceLocator &locator = ServiceLocator::instance();
        locator.registerSingleton<StorageDataProvider>(storage);
        locator.registerSingleton<AuthRepository>(std::make_shared<FakeAuthRepository>());
        locator.registerSingleton<PartnerRepository>(
            std::make_shared<PartnerRepositoryImpl>(storage, nullptr));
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

// Shows a new screen and runs the event loop until the whole list is on it.
std::unique_ptr<PartnerScreen> showScreen()
{
    auto screen = std::make_unique<PartnerScreen>();
    screen->resize(1024, 720);
    screen->show();
    while (screen->listView()->partners().size() != partnerCount) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    paint(screen->listView()->viewport());
    return screen;
}

void BM_FirstDisplay(benchmark::State &state)
{
    Services::instance();
    for (auto _ : state) {
        std::unique_ptr<PartnerScreen> screen = showScreen();
        state.PauseTiming();
        screen.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstDisplay)->Unit(benchmark::kMillisecond)->UseRealTime();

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
