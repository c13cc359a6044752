/*
 * Holds the log chart's view state; toggleLegend and setChartAxes each build a changed copy with
 * copyWith and emit it, and the measurement stays as it was given to the constructor.
 */
#include "screens/measurement_log_chart_screen/cubits/measurement_log_chart_cubit.h"

#include <utility>

MeasurementLogChartState
MeasurementLogChartState::copyWith(std::optional<ChartAxis> newLeftAxis,
                                   std::function<std::optional<ChartAxis>()> newRightAxis,
                                   std::optional<bool> newShowLegend) const
{
    MeasurementLogChartState next = *this;
    if (newLeftAxis) {
        next.leftAxis = *newLeftAxis;
    }
    if (newRightAxis) {
        next.rightAxis = newRightAxis();
    }
    if (newShowLegend) {
        next.showLegend = *newShowLegend;
    }
    return next;
}

MeasurementLogChartCubit::MeasurementLogChartCubit(Measurement measurement, QObject *parent)
    : Cubit(MeasurementLogChartState {std::move(measurement)}, parent)
{ }

void MeasurementLogChartCubit::toggleLegend()
{
    // The empty function leaves the right axis untouched, so only the legend flag flips, e.g. true
    // becomes false.
    emitState(state().copyWith(std::nullopt, {}, !state().showLegend));
}

void MeasurementLogChartCubit::setChartAxes(ChartAxis leftAxis, std::optional<ChartAxis> rightAxis)
{
    // Wrapping rightAxis in a function lets nullopt remove the right axis rather than mean no
    // change.
    emitState(state().copyWith(leftAxis, [rightAxis] { return rightAxis; }));
}
