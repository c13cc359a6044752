/*
 * Computes statistics over a measurement's logs, builds spreadsheet-style text, and converts
 * measurements to and from JSON. Moisture and temperature are required on every log, so their
 * statistics throw when there are no logs. Bulk and atro may be absent, so their statistics skip
 * absent values and give none when nothing is left. Date-times are written and read through fast
 * LocalJson paths first. When those paths decline a value, the code falls back to QLocale or
 * QDateTime. PrettyDateTimeFormat is built once and reused across every log line, and it caches
 * the last formatted date between calls.
 */
#include "data/model/measurement.h"

#include "data/model/json_fields.h"
#include "data/model/local_json.h"

#include <QLocale>
#include <QStringList>
#include <QUuid>

#include <array>

#include <algorithm>
#include <cmath>
#include <stdexcept>

using namespace JsonFields;

namespace {

// Running mean in log order.
template<typename Values> std::optional<double> mean(const Values &values)
{
    // Each step moves m by (x - m) / n. For example, readings 2, 4 and 9 give m = 2, then 3, then
    // 5.
    double m = 0;
    int n = 0;
    for (double x : values) {
        ++n;
        // Readings of opposite sign near the largest finite value overflow x - m; the two
        // quotients apart never do.
        const double step = x - m;
        // In exact arithmetic x / n - m / n equals (x - m) / n, so the fallback yields the same
        // mean.
        m += std::isfinite(step) ? step / n : x / n - m / n;
    }
    // An empty range gives none rather than a zero mean; the moisture and temperature callers turn
    // this into an exception through required().
    if (n == 0) {
        return std::nullopt;
    }
    return m;
}

// The first value, replaced by a later one that is strictly smaller (or larger); a value that
// is not a number is the result at once.
template<typename Values, typename Better> std::optional<double> extreme(const Values &values, Better better)
{
    std::optional<double> candidate;
    for (double x : values) {
        // A NaN is returned as soon as it is met, so a single NaN reading makes the extreme NaN.
        if (std::isnan(x)) {
            return x;
        }
        // The comparison is strict, so among equal values the earliest one is kept.
        if (!candidate || better(x, *candidate)) {
            candidate = x;
        }
    }
    return candidate;
}

// Collects only the logs whose optional field holds a value, in log order; logs without one are
// skipped and do not count toward the mean.
QList<double> present(const QList<MeasurementLog> &logs, std::optional<double> MeasurementLog::*field)
{
    QList<double> values;
    for (const MeasurementLog &log : logs) {
        if (const std::optional<double> &value = log.*field) {
            values.append(*value);
        }
    }
    return values;
}

// Collects the field of every log, so the list is empty only when there are no logs.
QList<double> all(const QList<MeasurementLog> &logs, double MeasurementLog::*field)
{
    QList<double> values;
    values.reserve(logs.size());
    for (const MeasurementLog &log : logs) {
        values.append(log.*field);
    }
    return values;
}

// Turns the none that mean() and extreme() give on empty input into a std::logic_error.
double required(const std::optional<double> &value)
{
    if (!value) {
        throw std::logic_error("No element");
    }
    return *value;
}

constexpr auto smaller = [](double a, double b) { return a < b; };
constexpr auto larger = [](double a, double b) { return a > b; };

// A fresh random UUID without braces; fromMap() and build() both call it, so no two built or read
// measurements share an id.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

// Compares the id and every data field except partnerName, so two measurements that differ only in
// partnerName compare equal.
bool Measurement::operator==(const Measurement &other) const
{
    return id == other.id && serialNumber == other.serialNumber && additionalData == other.additionalData
        && calibration == other.calibration && sensor == other.sensor && startDateTime == other.startDateTime
        && endDateTime == other.endDateTime && logs == other.logs && partnerId == other.partnerId
        && imageInfo == other.imageInfo && imagePath == other.imagePath && imageId == other.imageId;
}

// This and the other moisture and temperature statistics throw std::logic_error when the
// measurement has no logs.
double Measurement::avgMoisture() const
{
    return required(mean(all(logs, &MeasurementLog::moisture)));
}
double Measurement::minMoisture() const
{
    return required(extreme(all(logs, &MeasurementLog::moisture), smaller));
}
double Measurement::maxMoisture() const
{
    return required(extreme(all(logs, &MeasurementLog::moisture), larger));
}
double Measurement::avgTemperature() const
{
    return required(mean(all(logs, &MeasurementLog::temperature)));
}
double Measurement::minTemperature() const
{
    return required(extreme(all(logs, &MeasurementLog::temperature), smaller));
}
double Measurement::maxTemperature() const
{
    return required(extreme(all(logs, &MeasurementLog::temperature), larger));
}
// This and the other bulk and atro statistics give none when no log holds the value, and never
// throw.
std::optional<double> Measurement::avgBulk() const
{
    return mean(present(logs, &MeasurementLog::bulk));
}
std::optional<double> Measurement::minBulk() const
{
    return extreme(present(logs, &MeasurementLog::bulk), smaller);
}
std::optional<double> Measurement::maxBulk() const
{
    return extreme(present(logs, &MeasurementLog::bulk), larger);
}
std::optional<double> Measurement::avgAtro() const
{
    return mean(present(logs, &MeasurementLog::atro));
}
std::optional<double> Measurement::minAtro() const
{
    return extreme(present(logs, &MeasurementLog::atro), smaller);
}
std::optional<double> Measurement::maxAtro() const
{
    return extreme(present(logs, &MeasurementLog::atro), larger);
}

// Absent optional text and absent statistics become an invalid QVariant. The avgMoisture and
// avgTemperature columns throw for a measurement without logs.
QVariant Measurement::getColumn(MeasurementColumn column) const
{
    const auto optionalText
        = [](const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); };
    const auto optionalReal
        = [](const std::optional<double> &value) { return value ? QVariant(*value) : QVariant(); };
    switch (column) {
    case MeasurementColumn::serialNumber:
        return serialNumber;
    case MeasurementColumn::additionalData:
        return optionalText(additionalData);
    case MeasurementColumn::start:
        return startDateTime;
    case MeasurementColumn::end:
        return endDateTime;
    case MeasurementColumn::calibration:
        return calibration;
    case MeasurementColumn::sensor:
        return sensor;
    case MeasurementColumn::partner:
        return optionalText(partnerName);
    case MeasurementColumn::avgMoisture:
        return avgMoisture();
    case MeasurementColumn::avgTemperature:
        return avgTemperature();
    case MeasurementColumn::avgBulk:
        return optionalReal(avgBulk());
    case MeasurementColumn::avgAtro:
        return optionalReal(avgAtro());
    case MeasurementColumn::logCount:
        // The count is narrowed to int for the QVariant.
        return static_cast<int>(logs.size());
    case MeasurementColumn::image:
        // The image column carries no value here.
        return {};
    }
    // Reached only for a value outside the enumerators listed above.
    return {};
}

// Copies this measurement and overrides only the fields that the changes set; every other field,
// including the id, is kept.
Measurement Measurement::copyWith(const MeasurementChanges &changes) const
{
    Measurement copy = *this;
    if (changes.endDateTime) {
        copy.endDateTime = *changes.endDateTime;
    }
    if (changes.logs) {
        copy.logs = *changes.logs;
    }
    if (changes.partnerId) {
        copy.partnerId = changes.partnerId();
    }
    if (changes.partnerName) {
        copy.partnerName = changes.partnerName();
    }
    // The image info is taken from this measurement, never from the changes, whenever it is
    // present.
    if (imageInfo) {
        copy.imageInfo = imageInfo->copyWith();
    }
    return copy;
}

QString Measurement::toPrettyString() const
{
    QString text;
    // About 60 characters a log line.
    text.reserve(200 + 64 * logs.size());
    appendPrettyString(text, MeasurementFormat::PrettyDateTimeFormat());
    return text;
}

namespace {

// Appends a text field as one spreadsheet cell: tab, CR and LF (which would end the cell or the
// row when pasted) become a blank. A value that a spreadsheet would read as a formula (a leading
// '=', '+', '-' or '@'), as the start of a quoted cell (a double quote) or as its own text
// marker (an apostrophe) gets a leading apostrophe, the marker with which spreadsheets take the
// rest of a cell as plain text.
void appendTextCell(QString &out, QStringView value)
{
    // Only the first character is checked for a marker, so a marker anywhere else in the text is
    // left as it is. For example, "=A1" becomes "'=A1".
    if (!value.isEmpty()) {
        switch (value.front().unicode()) {
        case u'=':
        case u'+':
        case u'-':
        case u'@':
        case u'"':
        case u'\'':
            out += u'\'';
            break;
        default:
            break;
        }
    }
    // The scan begins at the value's first character, so separators written by earlier cells are
    // not touched.
    const qsizetype start = out.size();
    out += value;
    // The end pointer is taken after the append, because appending can reallocate the buffer.
    QChar *const end = out.data() + out.size();
    for (QChar *it = out.data() + start; it != end; ++it) {
        const char16_t c = it->unicode();
        if (c == u'\t' || c == u'\r' || c == u'\n') {
            *it = u' ';
        }
    }
}

} // namespace

void Measurement::appendPrettyString(QString &out,
                                     const MeasurementFormat::PrettyDateTimeFormat &format) const
{
    // The column order of these titles must match the order in which the cells are appended below.
    static constexpr QStringView titles
        = u"Serial number\tAdditional data\tCalibration\tSensor\tStart\tEnd\tNr. logs\n";
    static constexpr QStringView logTitles = u"Nr.\tTimestamp\tTemperature\tMoisture\tBulk\tAtro\n";
    out += titles;
    appendTextCell(out, serialNumber);
    out += u'\t';
    if (additionalData) {
        appendTextCell(out, *additionalData);
    }
    out += u'\t';
    appendTextCell(out, calibration);
    out += u'\t';
    appendTextCell(out, sensor);
    out += u'\t';
    format.appendTo(out, startDateTime);
    out += u'\t';
    format.appendTo(out, endDateTime);
    out += u'\t';
    out += QString::number(logs.size());
    out += u'\n';
    out += logTitles;
    // Log rows are joined with newlines, so the text has no trailing newline after the last log;
    // with no logs it ends right after the log titles.
    bool first = true;
    for (const MeasurementLog &log : logs) {
        if (!first) {
            out += u'\n';
        }
        first = false;
        log.appendPrettyString(out, format);
    }
}

// The key order here must match LocalJson::appendMeasurement, which has to produce the same bytes
// as dumping this map; imageInfo is not written.
nlohmann::ordered_json Measurement::toMap() const
{
    Json logList = Json::array();
    for (const MeasurementLog &log : logs) {
        logList.push_back(log.toMap());
    }
    Json map = Json::object();
    map["serialNumber"] = serialNumber.toStdString();
    // An absent optional value is written as JSON null.
    map["additionalData"] = textOrNull(additionalData);
    map["calibration"] = calibration.toStdString();
    map["sensor"] = sensor.toStdString();
    map["startDateTime"] = MeasurementFormat::isoDateTime(startDateTime).toStdString();
    map["endDateTime"] = MeasurementFormat::isoDateTime(endDateTime).toStdString();
    map["logs"] = std::move(logList);
    map["partnerId"] = textOrNull(partnerId);
    map["partnerName"] = textOrNull(partnerName);
    map["imagePath"] = textOrNull(imagePath);
    map["imageId"] = textOrNull(imageId);
    return map;
}

// Produces the same text as dumping toMap(), without building a JSON tree.
QString Measurement::toJson() const
{
    std::string text;
    LocalJson::appendMeasurement(text, *this);
    return QString::fromStdString(text);
}

Measurement Measurement::fromMap(const nlohmann::ordered_json &map)
{
    // Each call gives the measurement a new id, so reading the same text twice yields measurements
    // that compare unequal.
    requireObject(map, "measurement");
    Measurement measurement;
    measurement.id = newId();
    measurement.serialNumber = requiredText(map, "serialNumber");
    measurement.additionalData = optionalText(map, "additionalData");
    measurement.calibration = requiredText(map, "calibration");
    measurement.sensor = requiredText(map, "sensor");
    measurement.startDateTime = MeasurementFormat::parseIsoDateTime(requiredText(map, "startDateTime"));
    measurement.endDateTime = MeasurementFormat::parseIsoDateTime(requiredText(map, "endDateTime"));
    const Json &logList = require(map, "logs");
    if (!logList.is_array()) {
        wrongType("logs", "an array");
    }
    measurement.logs.reserve(static_cast<qsizetype>(logList.size()));
    for (const Json &log : logList) {
        measurement.logs.append(MeasurementLog::fromMap(log));
    }
    // A stable sort by logNr keeps logs with equal numbers in their file order.
    std::stable_sort(measurement.logs.begin(), measurement.logs.end(),
                     [](const MeasurementLog &a, const MeasurementLog &b) { return a.logNr < b.logNr; });
    measurement.partnerId = optionalText(map, "partnerId");
    measurement.partnerName = optionalText(map, "partnerName");
    measurement.imagePath = optionalText(map, "imagePath");
    measurement.imageId = optionalText(map, "imageId");
    return measurement;
}

Measurement Measurement::fromJson(const QString &json)
{
    return fromMap(parse(json, "measurement"));
}

// Throws std::invalid_argument when any of the five required fields is unset. Absent logs become
// an empty list, and the image fields are left at their defaults.
Measurement MeasurementBuilder::build() const
{
    if (!serialNumber || !calibration || !sensor || !startDateTime || !endDateTime) {
        throw std::invalid_argument("All required fields must be set.");
    }
    Measurement measurement;
    measurement.id = newId();
    measurement.serialNumber = *serialNumber;
    measurement.additionalData = additionalData;
    measurement.calibration = *calibration;
    measurement.sensor = *sensor;
    measurement.startDateTime = *startDateTime;
    measurement.endDateTime = *endDateTime;
    measurement.logs = logs.value_or(QList<MeasurementLog>());
    measurement.partnerId = partnerId;
    measurement.partnerName = partnerName;
    return measurement;
}

namespace MeasurementFormat {

namespace {
// German and English get fixed numeric patterns, which the constructor recognises for its fast
// path.
QString numericDatePattern(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::German:
        return QStringLiteral("d.M.yyyy");
    case QLocale::English:
        return QStringLiteral("M/d/yyyy");
    default:
        break;
    }
    // Other languages: the locale's short date with the year always in four digits.
    QString pattern = locale.dateFormat(QLocale::ShortFormat);
    // Every "yy" is widened, so a pattern such as "dd/MM/yy" becomes "dd/MM/yyyy".
    if (!pattern.contains(QStringLiteral("yyyy"))) {
        pattern.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    }
    return pattern;
}
} // namespace

// m_locale must be declared before m_datePattern, and m_datePattern before m_pattern, because
// members are initialised in declaration order.
PrettyDateTimeFormat::PrettyDateTimeFormat()
    : m_datePattern(numericDatePattern(m_locale))
    , m_pattern(m_datePattern + QStringLiteral(" HH:mm:ss"))
{
    // Latin digits only; and the date pattern may hold nothing but day, month and year fields
    // and plain separators, so that it can be formatted apart from the time.
    if (m_locale.zeroDigit() != QStringLiteral("0")) {
        // With non-Latin digits m_order keeps its initial value, so every value is formatted by
        // the locale.
        return;
    }
    if (m_datePattern == QStringLiteral("M/d/yyyy")) {
        m_order = Order::monthFirst;
    } else if (m_datePattern == QStringLiteral("d.M.yyyy")) {
        m_order = Order::dayFirst;
    } else if (std::all_of(m_datePattern.cbegin(), m_datePattern.cend(), [](QChar c) {
                   return c == u'd' || c == u'M' || c == u'y' || (!c.isLetter() && c != u'\'');
               })) {
        m_order = Order::splitDate;
    }
}

void PrettyDateTimeFormat::appendTo(QString &out, const QDateTime &value) const
{
    // Invalid values always go through the locale with the full pattern.
    if (m_order == Order::byLocale || !value.isValid()) {
        out += m_locale.toString(value, m_pattern);
        return;
    }
    const LocalJson::DateTimeFields f = LocalJson::dateTimeFields(value);
    // "M/d/yyyy HH:mm:ss" or "d.M.yyyy HH:mm:ss" (at most 19 characters), or the time alone.
    std::array<char16_t, 20> text {};
    std::size_t n = 0;
    // Writes one digit for values 0..9 and two for 10..99, without padding, as the d and M fields
    // need.
    const auto number = [&](int value) {
        if (value >= 10) {
            text[n++] = static_cast<char16_t>(u'0' + value / 10);
        }
        text[n++] = static_cast<char16_t>(u'0' + value % 10);
    };
    // Always writes two digits and assumes 0..99, so hour 9 gives "09".
    const auto twoDigits = [&](int value) {
        text[n++] = static_cast<char16_t>(u'0' + value / 10);
        text[n++] = static_cast<char16_t>(u'0' + value % 10);
    };
    // The locale formats the date only when it differs from the previous call's date. Runs of logs
    // on the same day therefore reuse the cached text.
    if (m_order == Order::splitDate) {
        const QDate date(f.year, f.month, f.day);
        if (date != m_lastDate) {
            m_lastDate = date;
            m_lastDateText = m_locale.toString(date, m_datePattern);
        }
        out += m_lastDateText;
    } else {
        // The fixed patterns write a four-digit year, so years outside 1000..9999 fall back to the
        // locale.
        if (f.year < 1000 || f.year > 9999) {
            out += m_locale.toString(value, m_pattern);
            return;
        }
        const char16_t separator = m_order == Order::monthFirst ? u'/' : u'.';
        number(m_order == Order::monthFirst ? f.month : f.day);
        text[n++] = separator;
        number(m_order == Order::monthFirst ? f.day : f.month);
        text[n++] = separator;
        // The year is written as two pairs; for example, 2024 becomes twoDigits(20) followed by
        // twoDigits(24).
        twoDigits(f.year / 100);
        twoDigits(f.year % 100);
    }
    // Milliseconds are dropped, matching the " HH:mm:ss" part of m_pattern.
    text[n++] = u' ';
    twoDigits(f.hour);
    text[n++] = u':';
    twoDigits(f.minute);
    text[n++] = u':';
    twoDigits(f.second);
    out += QStringView(text.data(), static_cast<qsizetype>(n));
}

// Builds a new format, and with it a locale lookup, on every call; callers formatting many values
// should reuse one PrettyDateTimeFormat.
QString prettyDateTime(const QDateTime &value)
{
    QString text;
    PrettyDateTimeFormat().appendTo(text, value);
    return text;
}

QString isoDateTime(const QDateTime &value)
{
    // 32 characters is the minimum buffer size that formatIsoDateTime requires.
    std::array<char, 32> buffer {};
    const int length = LocalJson::formatIsoDateTime(buffer.data(), value);
    if (length >= 0) {
        return QString::fromLatin1(buffer.data(), length);
    }
    // Fallback for invalid values and years outside 1000..9999; the "Z" is added only for
    // UTC-flagged values, as on the fast path.
    QString text = value.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (value.timeSpec() == Qt::UTC) {
        text += u'Z';
    }
    return text;
}

QDateTime parseIsoDateTime(const QString &text)
{
    // "yyyy-MM-ddTHH:mm:ss.zzzZ" is exactly 24 characters, so any other length goes straight to
    // QDateTime.
    if (text.size() == 24) {
        std::array<char, 24> latin1 {};
        bool ascii = true;
        for (qsizetype i = 0; i < 24; ++i) {
            const char16_t c = text[i].unicode();
            // The cast to char keeps only the low byte, so a non-ASCII character could otherwise
            // match an expected ASCII one; any non-ASCII character disables the fast path.
            ascii = ascii && c < 0x80;
            latin1[static_cast<std::size_t>(i)] = static_cast<char>(c);
        }
        QDateTime value;
        if (ascii && LocalJson::parseUtcIsoDateTime(latin1.data(), 24, value)) {
            return value;
        }
    }
    // Accepts the broader ISO forms QDateTime reads, with or without offset or milliseconds;
    // anything it rejects throws FormatException naming the text.
    const QDateTime value = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!value.isValid()) {
        throw FormatException(QStringLiteral("Invalid date-time \"%1\"").arg(text));
    }
    return value;
}

} // namespace MeasurementFormat
