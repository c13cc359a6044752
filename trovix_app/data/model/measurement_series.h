#pragma once

#include "data/model/measurement.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <QMetaType>
#include <functional>
#include <optional>

struct MeasurementSeriesChanges
{
    OptionalTextUpdate id {};
    OptionalTextUpdate name {};
    std::optional<QList<Measurement>> measurements {};
};

// The unit that sources, storage, the table and the upload exchange. No value equality.
struct MeasurementSeries
{
    std::optional<QString> id; // backend id of the series it was loaded from or uploaded as
    std::optional<QString> name; // its backend name
    QList<Measurement> measurements;

    // Without new measurements every measurement is copied with Measurement::copyWith().
    MeasurementSeries copyWith(const MeasurementSeriesChanges &changes = {}) const;

    // Local JSON: {"id", "name", "measurements"}, every key written, null for absent values.
    nlohmann::ordered_json toMap() const;
    QString toJson() const;
    // Throws FormatException when anything cannot be read.
    static MeasurementSeries fromMap(const nlohmann::ordered_json &map);
    static MeasurementSeries fromJson(const QString &json);
};

Q_DECLARE_METATYPE(MeasurementSeries)
