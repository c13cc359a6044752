/*
 * Builds deterministic measurements and series for tests, so every serial number, time and value
 * can be computed from the index alone.
 */
#pragma once

#include "data/model/measurement_series.h"

#include <QDateTime>

// Small series for tests: `count` measurements of device "SN<i>" with `logs` logs each, one
// minute apart, on UTC-flagged wall-clock times.
inline Measurement sampleMeasurement(int index, int logs = 3)
{
    MeasurementBuilder builder;
    builder.serialNumber = QStringLiteral("SN%1").arg(index);
    builder.calibration = QStringLiteral("Spruce");
    builder.sensor = QStringLiteral("Pin");
    // Index i starts i minutes after 10:00; index 99 starts at 11:39.
    const QDateTime start(QDate(2024, 5, 13), QTime(10, 0).addSecs(60 * index), Qt::UTC);
    builder.startDateTime = start;
    // The end is the last log's time; with no logs it equals the start.
    builder.endDateTime = start.addSecs(logs * 2);
    QList<MeasurementLog> list;
    // Log i lies 2·i seconds after the start, with moisture 10.5 + i and temperature 20 + i/4; log
    // 1 has 11.5 and 20.25.
    for (int i = 1; i <= logs; ++i) {
        MeasurementLog log;
        log.logNr = i;
        log.timestamp = start.addSecs(i * 2);
        log.moisture = 10.5 + i;
        log.temperature = 20.0 + i * 0.25;
        list.append(log);
    }
    builder.logs = list;
    return builder.build();
}

inline MeasurementSeries sampleSeries(int count, int logs = 3)
{
    MeasurementSeries series;
    // Indexes run from 0, so the serials are SN0 up to SN(count−1); a count of 0 gives a series
    // with no measurements.
    for (int i = 0; i < count; ++i) {
        series.measurements.append(sampleMeasurement(i, logs));
    }
    return series;
}
