#pragma once

#include "data/model/chart_axis.h"
#include "util/state_holder.h"

#include <functional>
#include <optional>

// The choice in the axes dialog.
struct ChartAxesConfigurationState
{
    ChartAxis leftAxis = ChartAxis::temperature;
    std::optional<ChartAxis> rightAxis;

    bool operator==(const ChartAxesConfigurationState &) const = default;

    // `rightAxis` gives the new value, so that it can be set to none.
    ChartAxesConfigurationState copyWith(std::optional<ChartAxis> leftAxis = std::nullopt,
                                         std::function<std::optional<ChartAxis>()> rightAxis = {}) const;
};

// Belongs to one opening of the axes dialog; starts from the chart's current axes.
class ChartAxesConfigurationCubit : public Cubit<ChartAxesConfigurationState>
{
    Q_OBJECT
public:
    ChartAxesConfigurationCubit(ChartAxis leftAxis, std::optional<ChartAxis> rightAxis,
                                QObject *parent = nullptr);

    void setLeftAxis(ChartAxis axis);
    void setRightAxis(std::optional<ChartAxis> axis);
};
