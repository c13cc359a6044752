#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_state.h"

#include <QSet>

bool MeasurementSeriesState::isMeasurementSeriesNullOrEmpty() const
{
    return !measurementSeries || measurementSeries->measurements.isEmpty();
}

QList<Measurement> MeasurementSeriesState::filteredMeasurements() const
{
    QList<Measurement> result;
    if (!measurementSeries) {
        return result;
    }
    for (const Measurement &measurement : measurementSeries->measurements) {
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
    for (const Measurement &measurement : measurementSeries->measurements) {
        if (selected.contains(measurement.id)) {
            result.append(measurement);
        }
    }
    return result;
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
