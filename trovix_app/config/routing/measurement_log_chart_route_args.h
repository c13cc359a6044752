#pragma once

#include "data/model/measurement.h"

#include <QString>

#include <optional>

// Arguments of MeasurementLogChartRoute: the measurement to plot and its id (also the path
// parameter "logId").
struct MeasurementLogChartRouteArgs
{
    std::optional<QString> key;
    QString logId;
    Measurement measurement;

    QString toString() const
    {
        return QStringLiteral("MeasurementLogChartRouteArgs{key: %1, logId: %2, measurement: %3}")
            .arg(key.value_or(QStringLiteral("null")), logId, measurement.toJson());
    }
};
