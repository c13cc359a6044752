/*
 * Builds deterministic measurements for table tests. `log` fills one log with moisture in percent
 * and temperature in degrees Celsius. `measurement` numbers each device's logs from 1 and spaces
 * them two seconds apart. `series` strings measurements 0..count-1 together, giving most of them a
 * partner, and `ids` reads back their ids in list order, so a test can compare row order.
 */
#pragma once

#include "data/model/measurement_series.h"

#include <QDateTime>
#include <QStringList>

#include <optional>

// Measurements for the table's tests, benchmark and screenshots.
namespace TableFixture {

// Bulk and atro, and their units, stay unset unless passed, so a log built with only the first
// three arguments has neither value.
inline MeasurementLog log(int nr, double moisture, double temperature, std::optional<QDateTime> time = {},
                          std::optional<double> bulk = {}, std::optional<Unit> bulkUnit = {},
                          std::optional<double> atro = {}, std::optional<Unit> atroUnit = {})
{
    MeasurementLog l;
    l.logNr = nr;
    l.timestamp = time;
    l.moisture = moisture;
    l.moistureUnit = Unit::percent;
    l.temperature = temperature;
    l.temperatureUnit = Unit::degreeCelsius;
    l.bulk = bulk;
    l.bulkUnit = bulkUnit;
    l.atro = atro;
    l.atroUnit = atroUnit;
    return l;
}

// Measurement `index` of device "SN<index>", started at 10:00 + index minutes on 13 May 2024
// (UTC-flagged wall-clock time), with `logs` logs two seconds apart.
inline Measurement measurement(int index, int logs = 3, std::optional<QString> partner = {})
{
    Measurement m;
    // The index is zero-padded to five digits, so index 5 gives "id-00005" and ids sort by text in
    // index order up to 99999.
    m.id = QStringLiteral("id-%1").arg(index, 5, 10, QLatin1Char('0'));
    m.serialNumber = QStringLiteral("SN%1").arg(index);
    m.calibration = QStringLiteral("Spruce");
    m.sensor = QStringLiteral("Pin");
    // The index is taken modulo 600 minutes, which keeps every start between 10:00 and 19:59 on
    // the same day; index 601 starts at 10:01, like index 1.
    m.startDateTime = QDateTime(QDate(2024, 5, 13), QTime(10, 0).addSecs(60 * (index % 600)), Qt::UTC);
    // The end time equals the last log's time, since log i sits at start + 2·i seconds and i ends
    // at `logs`.
    m.endDateTime = m.startDateTime.addSecs(2 * logs);
    for (int i = 1; i <= logs; ++i) {
        // Moisture runs 10.5 to 22.5, e.g. index 1, log 1 gives (7+1)%13 = 8, so 18.5. Only odd
        // logs get a bulk of 400 + i, but every log carries the kg/m³ unit.
        m.logs.append(log(i, 10.5 + (index * 7 + i) % 13, 20.0 + i * 0.25, m.startDateTime.addSecs(2 * i),
                          i % 2 ? std::optional<double>(400 + i) : std::nullopt, Unit::kgPerCubicMeter));
    }
    // Partner id and name are either both set or both empty.
    m.partnerId = partner ? std::optional<QString>(QStringLiteral("p-") + *partner) : std::nullopt;
    m.partnerName = partner;
    return m;
}

inline QList<Measurement> series(int count, int logs = 3)
{
    // Every third measurement (i % 3 == 2) has no partner; the rest cycle by i % 4, so i = 0, 1,
    // 3, 6 get the first, second, fourth and third name.
    static const QStringList partners {QStringLiteral("Sawmill Nord"), QStringLiteral("Holz AG"),
                                       QStringLiteral("alder & co"), QStringLiteral("Birch Ltd")};
    QList<Measurement> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        out.append(measurement(i, logs, i % 3 == 2 ? std::nullopt : std::optional<QString>(partners[i % 4])));
    }
    return out;
}

inline QStringList ids(const QList<Measurement> &list)
{
    QStringList out;
    for (const Measurement &m : list) {
        out << m.id;
    }
    return out;
}

} // namespace TableFixture
