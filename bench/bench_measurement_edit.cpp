// The measurement edit dialog over a stored series of 10,000 measurements of 10 logs with 1,000
// of them selected: opening the dialog (the selection handed over, the dialog built, the partner
// list answered and the first frame painted), and applying its answer (the workspace's edit of
// the additional data and the partner of the 1,000, up to the published state). Both run on the
// UI thread; the offscreen platform draws.
#include "data/fakes/sample_series.h"
#include "env.h"
#include "screens/measurement_series_screen/blocs/fake_workspace_services.h"
#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_bloc.h"
#include "screens/measurement_series_screen/cubits/edit_measurement_cubit.h"
#include "screens/measurement_series_screen/widgets/measurement_edit_dialog.h"
#include "service_locator.h"
#include "services/impl/in_memory_image_cache_service.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>

#include <benchmark/benchmark.h>

#include "bench_main.h"

namespace {

// The real workspace handlers over a state set by the benchmark.
class WorkspaceBloc : public MeasurementSeriesBloc
{
public:
    // Hands the fake repository and a FakeAuthRepository to the real bloc, so its edit handlers
    // run against fakes.
    explicit WorkspaceBloc(std::shared_ptr<FakeMeasurementSeriesRepository> repository)
        : MeasurementSeriesBloc(repository, std::make_shared<FakeAuthRepository>())
    { }
    // Publishes a prepared state through emitState, so the bloc starts from the big series without
    // loading it.
    void setState(MeasurementSeriesState state) { emitState(std::move(state)); }
};

void initEnvironment()
{
    // Guarded so that the second benchmark in the same process, which also calls registerServices,
    // does not initialise the environment again.
    if (!Environment::isInitialized()) {
        Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                          OnboardingConfig::production());
    }
}

constexpr int stored = 10000;
constexpr int selected = 1000;

// Selects every tenth measurement (indexes 0, 10, …, 9990), so the 1,000 selected are spread over
// all 10,000. It also gives the repository 50 partners, p0 to p49.
MeasurementSeriesState bigState(std::shared_ptr<FakeMeasurementSeriesRepository> repository)
{
    MeasurementSeriesState state;
    state.measurementSeries = std::make_shared<MeasurementSeries>(sampleSeries(stored, 10));
    for (int i = 0; i < selected; ++i) {
        state.selectedMeasurementIds.append(state.measurementSeries->measurements.at(i * 10).id);
    }
    for (int i = 0; i < 50; ++i) {
        Partner partner;
        partner.id = QStringLiteral("p%1").arg(i);
        partner.name = QStringLiteral("Partner %1").arg(i);
        repository->partners.append(partner);
    }
    return state;
}

void registerServices(const std::shared_ptr<FakeMeasurementSeriesRepository> &repository)
{
    initEnvironment();
    // Reset first, so the repository of an earlier case is replaced and not kept beside the new
    // one.
    ServiceLocator::instance().reset();
    ServiceLocator::instance().registerSingleton<MeasurementSeriesRepository>(repository);
    ServiceLocator::instance().registerSingleton<ImageCacheService>(
        std::make_shared<InMemoryImageCacheService>());
}

void BM_OpenEditDialog(benchmark::State &state)
{
    auto repository = std::make_shared<FakeMeasurementSeriesRepository>();
    registerServices(repository);
    const MeasurementSeriesState workspace = bigState(repository);
    QImage image;
    for (auto _ : state) {
        auto *cubit = new EditMeasurementCubit(workspace.selectedMeasurements());
        auto *dialog = new MeasurementEditDialog(cubit);
        dialog->show();
        // The partner list arrives through the event loop. The box is full at 51 entries: the 50
        // partners from bigState plus one more. The timed part therefore includes that answer.
        while (dialog->partnerBox()->count() < 51) {
            QCoreApplication::processEvents();
        }
        // The image is reallocated only when the dialog's size changes, so after the first round
        // no allocation is timed.
        if (image.size() != dialog->size()) {
            image = QImage(dialog->size(), QImage::Format_ARGB32_Premultiplied);
        }
        dialog->render(&image);
        benchmark::DoNotOptimize(image.constBits());
        // Teardown is outside the timing. The final processEvents runs the work left by the
        // deletes before the next round starts.
        state.PauseTiming();
        delete dialog;
        cubit->close();
        delete cubit;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_ApplyEditAnswer(benchmark::State &state)
{
    auto repository = std::make_shared<FakeMeasurementSeriesRepository>();
    registerServices(repository);
    auto *bloc = new WorkspaceBloc(repository);
    bloc->setState(bigState(repository));
    int round = 0;
    for (auto _ : state) {
        MeasurementSeriesEvents::MeasurementSelectionEdit edit;
        // The round number makes each edit differ from the state published before it. The partner
        // cycles through the 50, so round 53 takes p3.
        edit.additionalData = QStringLiteral("North wall %1").arg(round);
        edit.additionalDataChanged = true;
        edit.partner = repository->partners.at(round % repository->partners.size());
        edit.partnerChanged = true;
        ++round;
        bool published = false;
        // A fresh connection each round, dropped after the publish, so a later stateChanged never
        // writes to a `published` that has gone out of scope.
        const QMetaObject::Connection c
            = QObject::connect(bloc, &StateHolder::stateChanged, [&published] { published = true; });
        bloc->add(edit);
        // The event is handled through the event loop; spinning until stateChanged times the whole
        // path up to the published state.
        while (!published) {
            QCoreApplication::processEvents();
        }
        QObject::disconnect(c);
        state.PauseTiming();
        // The fake's record of calls is cleared outside the timing, so it does not grow over the
        // rounds.
        repository->calls.clear();
        state.ResumeTiming();
    }
    delete bloc;
}

} // namespace

// Twenty iterations each, or one in a brief run.
BENCHMARK(BM_OpenEditDialog)->Unit(benchmark::kMillisecond)->Iterations(timesOrOnce(20));
BENCHMARK(BM_ApplyEditAnswer)->Unit(benchmark::kMillisecond)->Iterations(timesOrOnce(20));

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
