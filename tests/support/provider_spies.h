#pragma once

#include "data/model/measurement_series.h"
#include "data/model/measurement_series_data_provider_status.h"

#include <QList>
#include <QSignalSpy>

namespace testsupport {

// The statuses a spy on a source's statusStream recorded, in order.
inline QList<MeasurementSeriesDataProviderStatus> statusesOf(const QSignalSpy &spy)
{
    QList<MeasurementSeriesDataProviderStatus> statuses;
    for (const auto &args : spy) {
        statuses << args.at(0).value<MeasurementSeriesDataProviderStatus>();
    }
    return statuses;
}

// The series of the index-th signal a spy on a series stream recorded.
inline MeasurementSeries seriesAt(const QSignalSpy &spy, qsizetype index)
{
    return spy.at(index).at(0).value<MeasurementSeries>();
}

} // namespace testsupport
