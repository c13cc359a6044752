#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_state.h"

#include <QSet>

#include <algorithm>
#include <utility>

bool MeasurementSeriesState::isMeasurementSeriesNullOrEmpty() const
{
    return !measurementSeries || measurementSeries->measurements.isEmpty();
}

// The series is held through a pointer to a non-const object, so every read below goes through
// std::as_const: a non-const begin() on a list shared with a view would copy the whole series.

QList<Measurement> MeasurementSeriesState::filteredMeasurements() const
{
    QList<Measurement> result;
    if (!measurementSeries) {
        return result;
    }
    const QList<Measurement> &all = std::as_const(measurementSeries->measurements);
    if (measurementFilter.isEmpty()) {
        // Every measurement matches: hand out the series' own list (shared, not copied).
        return all;
    }
    for (const Measurement &measurement : all) {
        if (measurementFilter.matches(measurement)) {
            result.append(measurement);
        }
    }
    return result;
}

QList<Measurement> MeasurementSeriesState::selectedMeasurements() const
{
    QList<Measurement> result;
    if (!measurementSeries || selectedMeasurementIds.isEmpty()) {
        return result;
    }
    const QSet<QString> selected(selectedMeasurementIds.cbegin(), selectedMeasurementIds.cend());
    for (const Measurement &measurement : std::as_const(measurementSeries->measurements)) {
        if (selected.contains(measurement.id)) {
            result.append(measurement);
        }
    }
    return result;
}

bool MeasurementSeriesState::hasSelectedMeasurements() const
{
    if (!measurementSeries || selectedMeasurementIds.isEmpty()) {
        return false;
    }
    const QSet<QString> selected(selectedMeasurementIds.cbegin(), selectedMeasurementIds.cend());
    const QList<Measurement> &all = std::as_const(measurementSeries->measurements);
    return std::any_of(all.cbegin(), all.cend(), [&selected](const Measurement &measurement) {
        return selected.contains(measurement.id);
    });
}

std::optional<QString> MeasurementSeriesState::sourceDeviceName() const
{
    if (source == Source::bluetooth && bluetoothConnectionConfiguration) {
        return bluetoothConnectionConfiguration->discoveredDevice.advertisement.name;
    }
    if (source == Source::serial && serialConnectionConfiguration) {
        return serialConnectionConfiguration->serialLine;
    }
    return std::nullopt;
}
