/*
 * Copies a measurement series and converts it to and from local JSON. toJson writes through
 * LocalJson::write. fromJson first tries LocalJson's direct reader and otherwise parses the tree
 * and calls fromMap, which reads each measurement with Measurement::fromMap.
 */
#include "data/model/measurement_series.h"

#include "data/model/json_fields.h"
#include "data/model/local_json.h"

using namespace JsonFields;

MeasurementSeries MeasurementSeries::copyWith(const MeasurementSeriesChanges &changes) const
{
    MeasurementSeries copy;
    // When an update function is given, its result replaces the field, so a function returning
    // none clears it. When no function is given, the old value is kept.
    copy.id = changes.id ? changes.id() : id;
    copy.name = changes.name ? changes.name() : name;
    if (changes.measurements) {
        copy.measurements = *changes.measurements;
    } else {
        copy.measurements.reserve(measurements.size());
        for (const Measurement &measurement : measurements) {
            copy.measurements.append(measurement.copyWith());
        }
    }
    return copy;
}

nlohmann::ordered_json MeasurementSeries::toMap() const
{
    Json list = Json::array();
    for (const Measurement &measurement : measurements) {
        list.push_back(measurement.toMap());
    }
    Json map = Json::object();
    map["id"] = textOrNull(id);
    map["name"] = textOrNull(name);
    map["measurements"] = std::move(list);
    return map;
}

QString MeasurementSeries::toJson() const
{
    return QString::fromStdString(LocalJson::write(*this));
}

MeasurementSeries MeasurementSeries::fromMap(const nlohmann::ordered_json &map)
{
    requireObject(map, "measurement series");
    MeasurementSeries series;
    series.id = optionalText(map, "id");
    series.name = optionalText(map, "name");
    const Json &list = require(map, "measurements");
    if (!list.is_array()) {
        wrongType("measurements", "an array");
    }
    // The tree's size is unsigned, so it is cast to QList's signed size type.
    series.measurements.reserve(static_cast<qsizetype>(list.size()));
    for (const Json &measurement : list) {
        // A measurement that cannot be read makes the whole read throw, so no partial series is
        // returned.
        series.measurements.append(Measurement::fromMap(measurement));
    }
    return series;
}

MeasurementSeries MeasurementSeries::fromJson(const QString &json)
{
    // The written form is read directly; anything else goes through the JSON tree.
    if (std::optional<MeasurementSeries> series = LocalJson::tryReadSeries(json.toStdString())) {
        return std::move(*series);
    }
    // Any text the direct reader does not take is parsed in full, and invalid JSON is reported
    // under the "measurement series" name.
    return fromMap(parse(json, "measurement series"));
}
