#pragma once

#include "data/model/measurement.h"
#include "data/model/measurement_log_column.h"
#include "data/model/sort_direction.h"

#include <QList>

#include <vector>

// Orders of the measurement table. Both sorts are stable, and a missing value sorts after every
// present one in ascending order and before them in descending order; two missing values are
// equal and keep their order. Direction none keeps the given order.
namespace MeasurementListSort {

// Positions in `measurements`, in the order shown for a sort by `column`. A measurement
// without logs has no moisture or temperature average; the image column has no value at all.
std::vector<qsizetype> measurementOrder(const QList<Measurement> &measurements, MeasurementColumn column,
                                        SortDirection direction);

// Positions in `logs`, in the order shown for a sort by `column`.
std::vector<qsizetype> logOrder(const QList<MeasurementLog> &logs, MeasurementLogColumn column,
                                SortDirection direction);

} // namespace MeasurementListSort
