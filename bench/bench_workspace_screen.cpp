// The workspace screen with a series of 10,000 measurements of 10 logs: one published state
// (toggling the selection of one measurement) drawn into a frame, measured from publishing to
// the painted window. Runs on the offscreen platform.
#include "data/fakes/sample_series.h"
#include "screens/measurement_series_screen/blocs/fake_workspace_services.h"
#include "screens/measurement_series_screen/measurement_series_screen.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include "bench_main.h"

namespace {

// onEvent ignores every event, so the state changes only through publish. The screen therefore
// draws exactly the states that the benchmark hands it.
class StateDrivenBloc : public MeasurementSeriesBloc
{
public:
    StateDrivenBloc()
        : MeasurementSeriesBloc(std::make_shared<FakeMeasurementSeriesRepository>(),
                                std::make_shared<FakeAuthRepository>())
    { }
    void publish(MeasurementSeriesState state) { emitState(std::move(state)); }

protected:
    QCoro::Task<> onEvent(MeasurementSeriesEvent) override { co_return; }
};

std::shared_ptr<MeasurementSeries> bigSeries(int count)
{
    auto series = std::make_shared<MeasurementSeries>(sampleSeries(count, 10));
    for (qsizetype i = 0; i < series->measurements.size(); i += 7) {
        series->measurements[i].additionalData = QStringLiteral("Stack %1").arg(i);
    }
    return series;
}

// The image is static and is reallocated only when the window size changes, so each frame pays for
// rendering alone. DoNotOptimize keeps the render from being discarded.
void frame(QWidget &window)
{
    static QImage image;
    if (image.size() != window.size()) {
        image = QImage(window.size(), QImage::Format_ARGB32_Premultiplied);
    }
    window.render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

// `keepOne`: a second measurement stays selected, so the selection panel stays; otherwise
// every step switches between the default and the selection panel.
void runToggle(benchmark::State &state, bool keepOne)
{
    const int count = int(state.range(0));
    auto *bloc = new StateDrivenBloc;
    MeasurementSeriesScreen screen(nullptr, bloc);
    screen.resize(1280, 720);
    screen.show();
    // One pass delivers the events that show() posted before the first state is published.
    QCoreApplication::processEvents();

    MeasurementSeriesState base;
    base.measurementSeries = bigSeries(count);
    base.source = Source::serial;
    base.serialConnectionConfiguration = SerialConnectionConfiguration {QStringLiteral("/dev/ttyUSB0")};
    base.dataProviderStatus = MeasurementSeriesDataProviderStatus::executionSucceeded;
    if (keepOne) {
        // With count 10000 this keeps measurement 5000 selected, apart from the toggled
        // measurement at index 3. The selection therefore never becomes empty.
        base.selectedMeasurementIds = {base.measurementSeries->measurements.at(count / 2).id};
    }
    bloc->publish(base);
    // The first full frame is drawn before the timed loop, so the initial build of the list is not
    // measured.
    frame(screen);

    const QString toggled = base.measurementSeries->measurements.at(3).id;
    bool selected = false;
    for (auto _ : state) {
        // The copy starts from the last published state. Iterations alternate between adding id 3
        // (first, third, ...) and removing it (second, fourth, ...).
        MeasurementSeriesState next = bloc->state();
        if (selected) {
            next.selectedMeasurementIds.removeAll(toggled);
        } else {
            next.selectedMeasurementIds.append(toggled);
        }
        selected = !selected;
        bloc->publish(std::move(next));
        frame(screen);
    }
}

void BM_ToggleSelection_PanelSwitch(benchmark::State &state)
{
    runToggle(state, false);
}
void BM_ToggleSelection_SamePanel(benchmark::State &state)
{
    runToggle(state, true);
}
// The argument is read back as state.range(0), the number of measurements.
BENCHMARK(BM_ToggleSelection_PanelSwitch)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToggleSelection_SamePanel)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
