/*
 * Implements MeasurementLog's chart values, clipboard line, local JSON and builder. toJson writes
 * through LocalJson::appendLog, while fromMap reads the JSON tree through the JsonFields helpers
 * and toMap builds that tree. The builder is filled from a parsed device block by
 * setFromBlockData, and build() then checks the required fields.
 */
#include "data/model/measurement_log.h"

#include "data/model/json_fields.h"
#include "data/model/local_json.h"
#include "data/model/measurement.h"
#include "extensions/double_extension.h"
#include "util/measurement_series_block.h"

#include <QStringList>

#include <stdexcept>

using namespace JsonFields;

std::pair<std::optional<qint64>, std::optional<double>>
MeasurementLog::getChartAxisValue(ChartAxis axis) const
{
    std::optional<qint64> x;
    // An absent time stamp leaves x as none for every axis.
    if (timestamp) {
        x = timestamp->toMSecsSinceEpoch();
    }
    switch (axis) {
    case ChartAxis::temperature:
        return {x, temperature};
    case ChartAxis::moisture:
        return {x, moisture};
    case ChartAxis::bulk:
        return {x, bulk};
    case ChartAxis::atro:
        return {x, atro};
    }
    // Reached only for a ChartAxis value outside the four cases handled above, and y is then none.
    return {x, std::nullopt};
}

MeasurementLog MeasurementLog::copyWith(std::optional<int> newLogNr) const
{
    MeasurementLog copy = *this;
    if (newLogNr) {
        copy.logNr = *newLogNr;
    }
    return copy;
}

namespace {
void appendValueWithUnit(QString &out, const std::optional<double> &value, const std::optional<Unit> &unit)
{
    // An absent value writes nothing, not even its unit, so the columns stay aligned by the
    // caller's tabs alone.
    if (!value) {
        return;
    }
    DoubleExtension::appendShortestString(out, *value);
    out += u' ';
    if (unit) {
        out += labelView(*unit);
    } else {
        // A value without a unit still shows, with a question mark in place of the unit.
        out += u'?';
    }
}
} // namespace

QString MeasurementLog::toPrettyString() const
{
    QString text;
    // A fresh format reads the default locale on each call, so for many logs it is cheaper to
    // share one format through appendPrettyString.
    appendPrettyString(text, MeasurementFormat::PrettyDateTimeFormat());
    return text;
}

void MeasurementLog::appendPrettyString(QString &out,
                                        const MeasurementFormat::PrettyDateTimeFormat &format) const
{
    out += QString::number(logNr);
    out += u'\t';
    // Without a time stamp the time column stays empty between its two tabs.
    if (timestamp) {
        format.appendTo(out, *timestamp);
    }
    out += u'\t';
    appendValueWithUnit(out, temperature, temperatureUnit);
    out += u'\t';
    appendValueWithUnit(out, moisture, moistureUnit);
    out += u'\t';
    appendValueWithUnit(out, bulk, bulkUnit);
    out += u'\t';
    appendValueWithUnit(out, atro, atroUnit);
}

nlohmann::ordered_json MeasurementLog::toMap() const
{
    const auto unitJson = [](Unit unit) { return Json(label(unit).toStdString()); };
    const auto realJson = [](double value) { return Json(value); };
    const auto dateJson
        = [](const QDateTime &value) { return Json(MeasurementFormat::isoDateTime(value).toStdString()); };
    Json map = Json::object();
    map["logNr"] = logNr;
    // The timestamp is written in isoDateTime's form, which parseIsoDateTime reads back in
    // fromMap.
    map["timestamp"] = orNull(timestamp, dateJson);
    map["moisture"] = moisture;
    map["moistureUnit"] = unitJson(moistureUnit);
    map["temperature"] = temperature;
    map["temperatureUnit"] = unitJson(temperatureUnit);
    map["bulk"] = orNull(bulk, realJson);
    map["bulkUnit"] = orNull(bulkUnit, unitJson);
    map["atro"] = orNull(atro, realJson);
    map["atroUnit"] = orNull(atroUnit, unitJson);
    return map;
}

QString MeasurementLog::toJson() const
{
    std::string text;
    LocalJson::appendLog(text, *this);
    return QString::fromStdString(text);
}

MeasurementLog MeasurementLog::fromMap(const nlohmann::ordered_json &map)
{
    requireObject(map, "measurement log");
    MeasurementLog log;
    log.logNr = requiredInt(map, "logNr");
    // A missing or null timestamp stays none, while a text that is not ISO 8601 makes
    // parseIsoDateTime throw FormatException.
    if (const std::optional<QString> time = optionalText(map, "timestamp")) {
        log.timestamp = MeasurementFormat::parseIsoDateTime(*time);
    }
    log.moisture = requiredReal(map, "moisture");
    log.moistureUnit = requiredUnit(map, "moistureUnit");
    log.temperature = requiredReal(map, "temperature");
    log.temperatureUnit = requiredUnit(map, "temperatureUnit");
    // Each value and its unit are read on their own, so a bulk or atro value may come back without
    // its unit.
    log.bulk = optionalReal(map, "bulk");
    log.bulkUnit = optionalUnit(map, "bulkUnit");
    log.atro = optionalReal(map, "atro");
    log.atroUnit = optionalUnit(map, "atroUnit");
    return log;
}

MeasurementLog MeasurementLog::fromJson(const QString &json)
{
    return fromMap(parse(json, "measurement log"));
}

MeasurementLogBuilder &MeasurementLogBuilder::setFromBlockData(const MeasurementSeriesLogBlockData &data)
{
    logNr = data.logNr;
    timestamp = data.time;
    moisture = data.moisture;
    moistureUnit = data.moistureUnit;
    temperature = data.temperature;
    temperatureUnit = data.temperatureUnit;
    bulk = data.bulk;
    bulkUnit = data.bulkUnit;
    atro = data.atro;
    atroUnit = data.atroUnit;
    return *this;
}

MeasurementLog MeasurementLogBuilder::build() const
{
    // The timestamp, bulk, atro and their units are optional and pass through unchanged.
    if (!logNr || !moisture || !moistureUnit || !temperature || !temperatureUnit) {
        throw std::invalid_argument("All required fields must be set.");
    }
    return MeasurementLog {*logNr,           timestamp, *moisture, *moistureUnit, *temperature,
                           *temperatureUnit, bulk,      bulkUnit,  atro,          atroUnit};
}
