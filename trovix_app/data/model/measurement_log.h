#pragma once

#include "data/model/chart_axis.h"
#include "data/model/unit.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <QMetaType>
#include <optional>
#include <utility>

struct MeasurementSeriesLogBlockData;
namespace MeasurementFormat {
class PrettyDateTimeFormat;
}

// One log of a measurement. Equality over all ten fields.
//
// The fields are ordered by size, not by meaning: a transfer makes a hundred thousand logs,
// and at 80 bytes the ten logs of a measurement fit one small heap block, which the allocator
// hands out several times faster than a block above 1 KB.
struct MeasurementLog
{
    std::optional<QDateTime> timestamp;
    double moisture = 0;
    double temperature = 0;
    std::optional<double> bulk;
    std::optional<double> atro;
    int logNr = 0;
    Unit moistureUnit = Unit::percent;
    Unit temperatureUnit = Unit::degreeCelsius;
    std::optional<Unit> bulkUnit;
    std::optional<Unit> atroUnit;

    MeasurementLog() = default;
    // The fields in their order of meaning.
    MeasurementLog(int logNr, std::optional<QDateTime> timestamp, double moisture, Unit moistureUnit,
                   double temperature, Unit temperatureUnit, std::optional<double> bulk = std::nullopt,
                   std::optional<Unit> bulkUnit = std::nullopt, std::optional<double> atro = std::nullopt,
                   std::optional<Unit> atroUnit = std::nullopt)
        : timestamp(std::move(timestamp))
        , moisture(moisture)
        , temperature(temperature)
        , bulk(bulk)
        , atro(atro)
        , logNr(logNr)
        , moistureUnit(moistureUnit)
        , temperatureUnit(temperatureUnit)
        , bulkUnit(bulkUnit)
        , atroUnit(atroUnit)
    { }

    bool operator==(const MeasurementLog &) const = default;

    // (x, y) for the log chart: x is the time stamp in milliseconds since the epoch, y the value
    // of the axis' quantity; either is none where the log has no such value.
    std::pair<std::optional<qint64>, std::optional<double>> getChartAxisValue(ChartAxis axis) const;

    MeasurementLog copyWith(std::optional<int> newLogNr = std::nullopt) const;

    // One tab-separated clipboard line: number, time, temperature, moisture, bulk, atro.
    QString toPrettyString() const;
    // Appends the same line, the time in `format`.
    void appendPrettyString(QString &out, const MeasurementFormat::PrettyDateTimeFormat &format) const;

    // Local JSON object, keys in field order, absent values as null.
    nlohmann::ordered_json toMap() const;
    QString toJson() const;
    // Throws FormatException on a missing required key, a value of the wrong type or an
    // unknown unit label.
    static MeasurementLog fromMap(const nlohmann::ordered_json &map);
    static MeasurementLog fromJson(const QString &json);
};
static_assert(sizeof(MeasurementLog) <= 80, "ten logs should fit one small heap block");

// Collects the fields of a log; build() checks the required ones.
struct MeasurementLogBuilder
{
    std::optional<int> logNr;
    std::optional<QDateTime> timestamp;
    std::optional<double> moisture;
    std::optional<Unit> moistureUnit;
    std::optional<double> temperature;
    std::optional<Unit> temperatureUnit;
    std::optional<double> bulk;
    std::optional<Unit> bulkUnit;
    std::optional<double> atro;
    std::optional<Unit> atroUnit;

    // Copies the ten fields of a parsed device log block.
    MeasurementLogBuilder &setFromBlockData(const MeasurementSeriesLogBlockData &data);

    // Throws std::invalid_argument("All required fields must be set.") when logNr, moisture,
    // moistureUnit, temperature or temperatureUnit is absent.
    MeasurementLog build() const;
};

Q_DECLARE_METATYPE(MeasurementLog)
