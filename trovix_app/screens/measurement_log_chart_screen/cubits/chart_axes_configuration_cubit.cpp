/*
 * Holds the axes chosen in one opening of the axes dialog; each setter copies the current state
 * through copyWith and emits that copy.
 */
#include "screens/measurement_log_chart_screen/cubits/chart_axes_configuration_cubit.h"

ChartAxesConfigurationState
ChartAxesConfigurationState::copyWith(std::optional<ChartAxis> newLeftAxis,
                                      std::function<std::optional<ChartAxis>()> newRightAxis) const
{
    ChartAxesConfigurationState next = *this;
    if (newLeftAxis) {
        next.leftAxis = *newLeftAxis;
    }
    // An empty function leaves the right axis as it was, while a function returning nullopt clears
    // it; a plain optional could not tell these two apart.
    if (newRightAxis) {
        next.rightAxis = newRightAxis();
    }
    return next;
}

ChartAxesConfigurationCubit::ChartAxesConfigurationCubit(ChartAxis leftAxis,
                                                         std::optional<ChartAxis> rightAxis, QObject *parent)
    : Cubit(ChartAxesConfigurationState {leftAxis, rightAxis}, parent)
{ }

void ChartAxesConfigurationCubit::setLeftAxis(ChartAxis axis)
{
    emitState(state().copyWith(axis));
}

void ChartAxesConfigurationCubit::setRightAxis(std::optional<ChartAxis> axis)
{
    emitState(state().copyWith(std::nullopt, [axis] { return axis; }));
}
