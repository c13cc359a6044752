#pragma once

#include "data/model/chart_axis.h"

#include <optional>

// The answer of the axes dialog: the quantity of the left axis and, optionally, of the right one.
struct AxesConfiguration
{
    ChartAxis leftAxis = ChartAxis::temperature;
    std::optional<ChartAxis> rightAxis;

    bool operator==(const AxesConfiguration &) const = default;
};
