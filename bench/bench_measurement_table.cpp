// The measurement table with series of 1,000 and 10,000 measurements of 10 logs: first display,
// a sort by each column, one frame of scrolling a page, one step of a column-resize drag, and
// the process' peak memory afterwards.
#include "screens/measurement_series_screen/widgets/measurement_list.h"
#include "screens/measurement_series_screen/widgets/measurement_table_fixture.h"

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include "bench_main.h"

#include <sys/resource.h>

namespace {

const QList<Measurement> &seriesOf(int count)
{
    static QHash<int, QList<Measurement>> cache;
    if (!cache.contains(count)) {
        QList<Measurement> list = TableFixture::series(count, 10);
        for (qsizetype i = 0; i < list.size(); i += 5) {
            list[i].additionalData = QStringLiteral("Stack %1").arg(i);
        }
        cache.insert(count, list);
    }
    return cache[count];
}

QList<MeasurementColumn> allColumns()
{
    QList<MeasurementColumn> out;
    for (MeasurementColumn c : enumValues<MeasurementColumn>()) {
        if (c != MeasurementColumn::image) {
            out << c;
        }
    }
    return out;
}

QList<MeasurementLogColumn> allLogColumns()
{
    QList<MeasurementLogColumn> out;
    for (MeasurementLogColumn c : enumValues<MeasurementLogColumn>()) {
        out << c;
    }
    return out;
}

// Paints the rows on screen, as one frame would.
void paint(MeasurementList &list)
{
    static QImage frame;
    if (frame.size() != list.viewport()->size()) {
        frame = QImage(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    }
    list.viewport()->render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
}

double peakMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Builds, lays out and paints the table once.
void BM_FirstDisplay(benchmark::State &state)
{
    const QList<Measurement> &series = seriesOf(int(state.range(0)));
    for (auto _ : state) {
        MeasurementList list;
        list.resize(1280, 800);
        list.setInputs(series, {series[3].id}, allColumns(), allLogColumns());
        list.show();
        paint(list);
        benchmark::DoNotOptimize(list.tableWidth());
    }
    state.counters["peak_MB"] = peakMegabytes();
}
BENCHMARK(BM_FirstDisplay)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A sort by one column (ascending, from series order) and the repaint that shows it.
void BM_Sort(benchmark::State &state)
{
    const QList<Measurement> &series = seriesOf(int(state.range(0)));
    const auto column = MeasurementColumn(state.range(1));
    MeasurementList list;
    list.resize(1280, 800);
    list.setInputs(series, {}, allColumns(), allLogColumns());
    list.show();
    paint(list);
    for (auto _ : state) {
        list.setSort(column, SortDirection::ascending);
        paint(list);
        state.PauseTiming();
        list.setSort(std::nullopt, SortDirection::none);
        state.ResumeTiming();
    }
    state.SetLabel(enumName(column).toStdString());
}
BENCHMARK(BM_Sort)
    ->ArgsProduct({{1000, 10000}, benchmark::CreateDenseRange(0, 11, 1)})
    ->Unit(benchmark::kMillisecond);

// One frame of scrolling down by a page, with every fifth row expanded.
void BM_ScrollPage(benchmark::State &state)
{
    const QList<Measurement> &series = seriesOf(int(state.range(0)));
    MeasurementList list;
    list.resize(1280, 800);
    list.setInputs(series, {}, allColumns(), allLogColumns());
    list.setArrowAnimationDuration(0);
    for (qsizetype i = 0; i < series.size(); i += 5) {
        list.setExpanded(series[i].id, true);
    }
    list.show();
    QScrollBar *bar = list.verticalScrollBar();
    for (auto _ : state) {
        int next = bar->value() + bar->pageStep();
        if (next >= bar->maximum()) {
            next = 0;
        }
        bar->setValue(next);
        paint(list);
    }
}
BENCHMARK(BM_ScrollPage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One step of dragging a column handle (one pixel), with the repaint of every row on screen.
void BM_ResizeStep(benchmark::State &state)
{
    const QList<Measurement> &series = seriesOf(int(state.range(0)));
    MeasurementList list;
    list.resize(1280, 800);
    list.setInputs(series, {}, allColumns(), allLogColumns());
    list.setArrowAnimationDuration(0);
    list.setExpanded(series[1].id, true);
    list.show();
    paint(list);
    double delta = 1;
    int steps = 0;
    for (auto _ : state) {
        list.headerController()->resizeColumn(MeasurementColumn::additionalData, delta);
        paint(list);
        if (++steps % 40 == 0) {
            delta = -delta;
        }
    }
}
BENCHMARK(BM_ResizeStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return runWidgetBenchmarks(argc, argv);
}
