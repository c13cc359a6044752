#pragma once

#include "data/model/image_info.h"
#include "data/model/measurement_column.h"
#include "data/model/measurement_log.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QVariant>

#include <nlohmann/json_fwd.hpp>

#include <QMetaType>
#include <functional>
#include <optional>

// Gives the new value of an optional text field in copyWith (callers pass one that clears it).
using OptionalTextUpdate = std::function<std::optional<QString>()>;

struct MeasurementChanges
{
    std::optional<QDateTime> endDateTime {};
    std::optional<QList<MeasurementLog>> logs {};
    OptionalTextUpdate partnerId {};
    OptionalTextUpdate partnerName {};
};

namespace MeasurementFormat {
// The clipboard's date-time form of the default locale as it is when made: make one for a
// whole text rather than one per value. Not for use from several threads at once (it keeps the
// last date it formatted).
class PrettyDateTimeFormat
{
public:
    PrettyDateTimeFormat();
    void appendTo(QString &out, const QDateTime &value) const;

private:
    // monthFirst and dayFirst are written by hand; splitDate formats the date part through
    // the locale (once per day) and the time by hand; byLocale leaves all to the locale.
    enum class Order { monthFirst, dayFirst, splitDate, byLocale };
    QLocale m_locale;
    QString m_datePattern;
    QString m_pattern;
    Order m_order = Order::byLocale;
    mutable QDate m_lastDate;
    mutable QString m_lastDateText;
};
} // namespace MeasurementFormat

// One measurement of the device with its logs. Two measurements are equal when every field but
// partnerName is equal.
struct Measurement
{
    QString id;
    QString serialNumber;
    std::optional<QString> additionalData;
    QString calibration;
    QString sensor;
    QDateTime startDateTime;
    QDateTime endDateTime;
    QList<MeasurementLog> logs;
    std::optional<QString> partnerId;
    std::optional<QString> partnerName;
    std::optional<ImageInfo> imageInfo; // picked, not yet stored; never written to local JSON
    std::optional<QString> imagePath;
    std::optional<QString> imageId;

    bool operator==(const Measurement &other) const;

    // Statistics over the logs. The moisture and temperature ones throw std::logic_error when
    // the measurement has no logs; bulk and atro give none when no log has a value.
    double avgMoisture() const;
    double minMoisture() const;
    double maxMoisture() const;
    double avgTemperature() const;
    double minTemperature() const;
    double maxTemperature() const;
    std::optional<double> avgBulk() const;
    std::optional<double> minBulk() const;
    std::optional<double> maxBulk() const;
    std::optional<double> avgAtro() const;
    std::optional<double> minAtro() const;
    std::optional<double> maxAtro() const;

    // The value the table shows and sorts by: QString, QDateTime, double or int (logCount);
    // an invalid QVariant for none. The average columns of moisture and temperature throw
    // std::logic_error on a measurement without logs.
    QVariant getColumn(MeasurementColumn column) const;

    // A copy with the given changes; the id and every other field are kept.
    //   m.copyWith({.partnerId = [] { return std::optional<QString>(); }})
    Measurement copyWith(const MeasurementChanges &changes = {}) const;

    // Clipboard text: titles, values, log titles and one line per log, joined by line feeds.
    // Dates use the default QLocale's numeric date and 24-hour time with seconds.
    QString toPrettyString() const;
    // Appends the same text, dates in `format`.
    void appendPrettyString(QString &out, const MeasurementFormat::PrettyDateTimeFormat &format) const;

    // Local JSON object (id and the picked picture are not written).
    nlohmann::ordered_json toMap() const;
    QString toJson() const;
    // Every read gives a new id; logs come back sorted by logNr. Throws FormatException.
    static Measurement fromMap(const nlohmann::ordered_json &map);
    static Measurement fromJson(const QString &json);
};

// Collects the fields of a measurement; build() checks the required ones.
struct MeasurementBuilder
{
    std::optional<QString> serialNumber;
    std::optional<QString> additionalData;
    std::optional<QString> calibration;
    std::optional<QString> sensor;
    std::optional<QDateTime> startDateTime;
    std::optional<QDateTime> endDateTime;
    std::optional<QList<MeasurementLog>> logs;
    std::optional<QString> partnerId;
    std::optional<QString> partnerName;

    // A measurement with a new UUID v4 id and the logs unchanged (not sorted). Throws
    // std::invalid_argument("All required fields must be set.") when serialNumber, calibration,
    // sensor, startDateTime or endDateTime is absent.
    Measurement build() const;
};

namespace MeasurementFormat {
// A date-time as the clipboard shows it: the default locale's numeric date (four-digit year)
// and 24-hour time with seconds, of the stored fields.
QString prettyDateTime(const QDateTime &value);
// ISO 8601 with milliseconds, "Z" for UTC-flagged values ("2024-05-13T10:02:00.000Z").
QString isoDateTime(const QDateTime &value);
// Reads isoDateTime's form (and other ISO 8601 texts); throws FormatException.
QDateTime parseIsoDateTime(const QString &text);
} // namespace MeasurementFormat

Q_DECLARE_METATYPE(Measurement)
