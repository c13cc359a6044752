// The log chart of a long measurement: building its numbers, drawing it, and following the
// pointer for tooltips.
#include "screens/measurement_log_chart_screen/chart_fixture.h"
#include "screens/measurement_log_chart_screen/model/log_chart_model.h"
#include "screens/measurement_log_chart_screen/widgets/log_chart_view.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "bench_main.h"

namespace {

const QSize chartSize(1400, 700);

LogChart::Model buildModel(const Measurement &measurement)
{
    return LogChart::Model::build(measurement, ChartAxis::temperature, ChartAxis::moisture, AppLocale::en);
}

void BM_BuildModel(benchmark::State &state)
{
    const Measurement measurement = ChartFixture::measurementWithLogs(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        LogChart::Model model = buildModel(measurement);
        benchmark::DoNotOptimize(model);
    }
}
BENCHMARK(BM_BuildModel)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PaintChart(benchmark::State &state)
{
    const LogChart::Model model
        = buildModel(ChartFixture::measurementWithLogs(static_cast<int>(state.range(0))));
    QImage image(chartSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter painter(&image);
        LogChartView::paintChart(painter, model, QSizeF(chartSize));
    }
}
BENCHMARK(BM_PaintChart)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A state change: new numbers and a full drawing of the view.
void BM_StateChangeRedraw(benchmark::State &state)
{
    const Measurement measurement = ChartFixture::measurementWithLogs(static_cast<int>(state.range(0)));
    LogChartView view;
    view.resize(chartSize);
    QImage image(chartSize, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        view.setModel(buildModel(measurement), false);
        view.render(&image);
    }
}
BENCHMARK(BM_StateChangeRedraw)->Arg(10000)->Unit(benchmark::kMillisecond);

// One pointer move over the drawn chart: hit test, tooltip text and the repaint of the view
// (the chart itself comes from the view's cache).
void BM_PointerMove(benchmark::State &state)
{
    LogChartView view;
    view.resize(chartSize);
    view.setModel(buildModel(ChartFixture::measurementWithLogs(static_cast<int>(state.range(0)))), false);
    QImage image(chartSize, QImage::Format_ARGB32_Premultiplied);
    view.render(&image);
    const QRectF plot = view.plotRect();
    double x = plot.left();
    for (auto _ : state) {
        x += 7;
        if (x > plot.right()) {
            x = plot.left();
        }
        view.pointAt(QPointF(x, plot.center().y()));
        benchmark::DoNotOptimize(view.tooltipText());
        view.render(&image);
    }
}
BENCHMARK(BM_PointerMove)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
