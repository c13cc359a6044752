/*
 * Builds Measurement values for the chart tests. deviceTime gives a time of day on one fixed date,
 * flagged UTC. log fills a MeasurementLog with a Celsius temperature and a moisture in a chosen
 * unit. measurement wraps logs through MeasurementBuilder with a fixed serial, calibration and
 * sensor, and a start and end that default to 10:00 and 11:00. measurementWithLogs chains these to
 * make a long, smoothly varying series.
 */
#pragma once

#include "data/model/measurement.h"

#include <QDateTime>
#include <QList>

#include <algorithm>
#include <cmath>
#include <optional>

// Measurements for the chart tests, on UTC-flagged device wall-clock times.
namespace ChartFixture {

inline QDateTime deviceTime(int hour, int minute = 0, int second = 0)
{
    // The UTC flag keeps the clock time as written, so a test can expect "10:00" labels without
    // any time-zone shift.
    return QDateTime(QDate(2024, 5, 13), QTime(hour, minute, second), Qt::UTC);
}

inline MeasurementLog log(int logNr, std::optional<QDateTime> timestamp, double temperature, double moisture,
                          Unit moistureUnit = Unit::percent)
{
    MeasurementLog entry;
    entry.logNr = logNr;
    // A nullopt timestamp is allowed. The chart tests use it for logs that must be left out of
    // ranges.
    entry.timestamp = std::move(timestamp);
    entry.temperature = temperature;
    entry.temperatureUnit = Unit::degreeCelsius;
    entry.moisture = moisture;
    entry.moistureUnit = moistureUnit;
    return entry;
}

// The default start and end are evaluated on each call, giving 10:00 and 11:00 on the fixture
// date.
inline Measurement measurement(QList<MeasurementLog> logs, QDateTime start = deviceTime(10),
                               QDateTime end = deviceTime(11))
{
    MeasurementBuilder builder;
    builder.serialNumber = QStringLiteral("4711");
    builder.calibration = QStringLiteral("Spruce");
    builder.sensor = QStringLiteral("Pin");
    builder.startDateTime = start;
    builder.endDateTime = end;
    builder.logs = std::move(logs);
    return builder.build();
}

// `count` logs one minute apart from 10:00, temperature and moisture following slow waves.
inline Measurement measurementWithLogs(int count)
{
    QList<MeasurementLog> logs;
    logs.reserve(count);
    const QDateTime start = deviceTime(10);
    for (int i = 0; i < count; ++i) {
        // 60LL keeps the seconds in 64 bits. At i = 0 the temperature is 18.0 and the moisture 14
        // + 3 = 17.0. At i = 40 the temperature is 18 + 4·sin(1) + 5·0.1 ≈ 21.87.
        logs.append(log(i + 1, start.addSecs(60LL * i), 18.0 + 4.0 * std::sin(i / 40.0) + (i % 7) * 0.1,
                        14.0 + 3.0 * std::cos(i / 55.0) + (i % 5) * 0.05));
    }
    // The end is the last log's time. max(count - 1, 1) keeps it at least one minute after the
    // start, so 0 or 1 logs still span 60 s.
    return measurement(logs, start, start.addSecs(60LL * std::max(count - 1, 1)));
}

} // namespace ChartFixture
