#pragma once

#include "data/model/chart_axis.h"
#include "data/model/measurement.h"
#include "util/state_holder.h"

#include <functional>
#include <optional>

// What the log chart shows: the measurement (fixed), the two axes and whether the legend is shown.
struct MeasurementLogChartState
{
    Measurement measurement;
    ChartAxis leftAxis = ChartAxis::temperature;
    std::optional<ChartAxis> rightAxis = ChartAxis::moisture;
    bool showLegend = true;

    // `rightAxis` gives the new value, so that it can be set to none.
    MeasurementLogChartState copyWith(std::optional<ChartAxis> leftAxis = std::nullopt,
                                      std::function<std::optional<ChartAxis>()> rightAxis = {},
                                      std::optional<bool> showLegend = std::nullopt) const;
};

class MeasurementLogChartCubit : public Cubit<MeasurementLogChartState>
{
    Q_OBJECT
public:
    // Starts at temperature on the left, moisture on the right, legend shown.
    explicit MeasurementLogChartCubit(Measurement measurement, QObject *parent = nullptr);

    void toggleLegend();
    void setChartAxes(ChartAxis leftAxis, std::optional<ChartAxis> rightAxis);
};
