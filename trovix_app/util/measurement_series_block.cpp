#include "util/measurement_series_block.h"

#include "exceptions/format_exception.h"
#include "util/device_date_time.h"
#include "util/unit_value_factory.h"

#include <array>
#include <charconv>
#include <stdexcept>
#include <string_view>
#include <tuple>

namespace {

const QString crLf = QStringLiteral("\r\n");

[[noreturn]] void invalidArgument(const QString &message)
{
    throw std::invalid_argument(message.toStdString());
}

void checkLengths(qsizetype titles, qsizetype values)
{
    if (titles != values) {
        invalidArgument(
            QStringLiteral("Header length (%1 is not equal to data length (%2)").arg(titles).arg(values));
    }
}

QStringView trimmedEnd(QStringView text)
{
    qsizetype end = text.size();
    while (end > 0 && text[end - 1].isSpace()) {
        --end;
    }
    return text.first(end);
}

// A decimal integer with optional sign; surrounding white space ignored.
int parseInt(QStringView text, QStringView what)
{
    const QStringView trimmed = text.trimmed();
    std::array<char, 24> digits {};
    bool ascii = !trimmed.isEmpty() && trimmed.size() <= static_cast<qsizetype>(digits.size());
    for (qsizetype i = 0; ascii && i < trimmed.size(); ++i) {
        const char16_t c = trimmed[i].unicode();
        ascii = c < 0x80;
        digits[static_cast<std::size_t>(i)] = static_cast<char>(c);
    }
    const char *begin = digits.data();
    const char *end = begin + trimmed.size();
    if (ascii && *begin == '+' && end - begin > 1 && begin[1] != '-') {
        ++begin;
    }
    int value = 0;
    const auto [ptr, ec] = ascii ? std::from_chars(begin, end, value)
                                 : std::from_chars_result {begin, std::errc::invalid_argument};
    if (ec != std::errc() || ptr != end) {
        throw FormatException(QStringLiteral("Invalid %1 \"%2\"").arg(what, text));
    }
    return value;
}

// Looks a title up: the value of the last field with that title, or none.
class FieldLookup
{
public:
    virtual ~FieldLookup() = default;
    virtual std::optional<QStringView> find(QStringView title) const = 0;

    QStringView require(QStringView title) const
    {
        if (const std::optional<QStringView> value = find(title)) {
            return *value;
        }
        invalidArgument(QStringLiteral("Missing value for \"") + title.toString() + u'"');
    }
};

class MapLookup : public FieldLookup
{
public:
    explicit MapLookup(const QHash<QString, QString> &map)
        : m_map(map)
    { }
    std::optional<QStringView> find(QStringView title) const override
    {
        const auto it = m_map.constFind(title.toString());
        if (it == m_map.constEnd()) {
            return std::nullopt;
        }
        return QStringView(*it);
    }

private:
    const QHash<QString, QString> &m_map;
};

template<typename Values> class PairLookup : public FieldLookup
{
public:
    PairLookup(const QStringList &titles, const Values &values)
        : m_titles(titles)
        , m_values(values)
    { }
    std::optional<QStringView> find(QStringView title) const override
    {
        for (qsizetype i = m_titles.size() - 1; i >= 0; --i) {
            if (m_titles[i] == title) {
                return QStringView(m_values[i]);
            }
        }
        return std::nullopt;
    }

private:
    const QStringList &m_titles;
    const Values &m_values;
};

MeasurementSeriesHeaderBlockData readHeader(const std::optional<QString> &serialNumber,
                                            const FieldLookup &fields)
{
    MeasurementSeriesHeaderBlockData data;
    data.serialNumber = serialNumber;
    data.additionalData = fields.require(u"additional data").toString();
    data.calibration = fields.require(u"calibration").toString();
    data.sensor = fields.require(u"sensor").toString();
    data.start = DeviceDateTime::parseHeader(fields.require(u"start"));
    data.end = DeviceDateTime::parseHeader(fields.require(u"end"));
    const QStringView logs = fields.require(u"logs");
    if (logs.size() < 4) {
        throw FormatException(QStringLiteral("Invalid log count \"%1\"").arg(logs));
    }
    data.logCount = parseInt(logs.chopped(4), u"log count");
    return data;
}

enum class LogField { time, logs, moisture, temp, bulk, atro };
constexpr std::array<std::u16string_view, 6> logFieldTitles {u"time", u"logs", u"moisture",
                                                             u"temp", u"bulk", u"atro"};

QStringView titleOf(LogField field)
{
    const std::u16string_view title = logFieldTitles[static_cast<std::size_t>(field)];
    return QStringView(title.data(), static_cast<qsizetype>(title.size()));
}

// The value texts of one log by field.
class LogFields
{
public:
    virtual ~LogFields() = default;
    virtual std::optional<QStringView> find(LogField field) const = 0;

    QStringView require(LogField field) const
    {
        if (const std::optional<QStringView> value = find(field)) {
            return *value;
        }
        invalidArgument(QStringLiteral("Missing value for \"") + titleOf(field).toString() + u'"');
    }
};

class LogFieldsByTitle : public LogFields
{
public:
    explicit LogFieldsByTitle(const FieldLookup &lookup)
        : m_lookup(lookup)
    { }
    std::optional<QStringView> find(LogField field) const override { return m_lookup.find(titleOf(field)); }

private:
    const FieldLookup &m_lookup;
};

template<typename Values> class LogFieldsByColumn : public LogFields
{
public:
    LogFieldsByColumn(const MeasurementSeriesLogColumns &columns, const Values &values)
        : m_columns(columns)
        , m_values(values)
    { }
    std::optional<QStringView> find(LogField field) const override
    {
        const qsizetype position = m_columns.positions[static_cast<std::size_t>(field)];
        if (position < 0) {
            return std::nullopt;
        }
        return QStringView(m_values[position]);
    }

private:
    const MeasurementSeriesLogColumns &m_columns;
    const Values &m_values;
};

MeasurementSeriesLogBlockData readLog(const LogFields &fields)
{
    MeasurementSeriesLogBlockData data;
    if (const std::optional<QStringView> time = fields.find(LogField::time)) {
        data.time = DeviceDateTime::parseLog(*time);
    }
    const QStringView logs = fields.require(LogField::logs);
    const qsizetype firstBlank = logs.indexOf(u' ');
    if (firstBlank < 0) {
        throw FormatException(QStringLiteral("Invalid log number \"%1\"").arg(logs));
    }
    const qsizetype secondBlank = logs.indexOf(u' ', firstBlank + 1);
    const QStringView word
        = secondBlank < 0 ? logs.mid(firstBlank + 1) : logs.mid(firstBlank + 1, secondBlank - firstBlank - 1);
    data.logNr = parseInt(word, u"log number");
    std::tie(data.moisture, data.moistureUnit) = UnitValueFactory::from(fields.require(LogField::moisture));
    std::tie(data.temperature, data.temperatureUnit) = UnitValueFactory::from(fields.require(LogField::temp));
    if (const std::optional<QStringView> bulk = fields.find(LogField::bulk)) {
        const auto [value, unit] = UnitValueFactory::from(*bulk);
        data.bulk = value;
        data.bulkUnit = unit;
    }
    if (const std::optional<QStringView> atro = fields.find(LogField::atro)) {
        const auto [value, unit] = UnitValueFactory::from(*atro);
        data.atro = value;
        data.atroUnit = unit;
    }
    return data;
}

MeasurementSeriesLogBlockData readLog(const FieldLookup &lookup)
{
    return readLog(LogFieldsByTitle(lookup));
}

QStringList toStrings(const QList<QStringView> &views)
{
    QStringList strings;
    strings.reserve(views.size());
    for (QStringView view : views) {
        strings.append(view.toString());
    }
    return strings;
}

QStringList splitLines(QStringView text)
{
    return toStrings(text.split(crLf));
}

} // namespace

MeasurementSeriesHeaderBlockData
MeasurementSeriesHeaderBlockData::fromMap(const std::optional<QString> &serialNumber,
                                          const QHash<QString, QString> &map)
{
    return readHeader(serialNumber, MapLookup(map));
}

MeasurementSeriesLogBlockData MeasurementSeriesLogBlockData::fromMap(const QHash<QString, QString> &map)
{
    return readLog(MapLookup(map));
}

MeasurementSeriesLogBlockData MeasurementSeriesLogBlockData::fromFields(const QStringList &titles,
                                                                        const QList<QStringView> &values)
{
    checkLengths(titles.size(), values.size());
    return readLog(PairLookup<QList<QStringView>>(titles, values));
}

MeasurementSeriesHeaderBlock::MeasurementSeriesHeaderBlock(QStringView text)
    : MeasurementSeriesBlock(splitLines(text))
{
    const QStringList &parts = lines();
    if (parts.size() != 3) {
        invalidArgument(
            QStringLiteral("Invalid header block line length: %1, expected: 3").arg(parts.size()));
    }
    const QString &titleLine = parts[0];
    std::optional<QString> serialNumber;
    if (titleLine.startsWith(QChar(0x05))) {
        const qsizetype tab = titleLine.indexOf(u'\t');
        if (tab < 0) {
            invalidArgument(QStringLiteral("Missing tab after the serial number"));
        }
        serialNumber = titleLine.mid(1, tab - 1);
    }
    const qsizetype titleStart = titleLine.indexOf(QChar(0x01));
    const QStringList titles
        = toStrings(trimmedEnd(QStringView(titleLine).mid(titleStart < 0 ? 0 : titleStart + 1)).split(u'\t'));

    const QString &valueLine = parts[1];
    if (valueLine.isEmpty()) {
        invalidArgument(QStringLiteral("Missing header values"));
    }
    QStringList values = toStrings(trimmedEnd(QStringView(valueLine).mid(1)).split(u'\t'));
    if (values.size() < 7) {
        invalidArgument(QStringLiteral("Too few header values: %1").arg(values.size()));
    }
    values[5] = values[5] + u' ' + values[6];
    values.removeAt(6);
    values[3] = values[3] + u' ' + values[4];
    values.removeAt(4);
    checkLengths(titles.size(), values.size());
    m_data = readHeader(serialNumber, PairLookup<QStringList>(titles, values));
}

MeasurementSeriesLogHeaderBlock::MeasurementSeriesLogHeaderBlock(QStringView text)
    : MeasurementSeriesBlock(splitLines(text))
{
    const QStringList &parts = lines();
    if (parts.size() != 3) {
        invalidArgument(
            QStringLiteral("Invalid log header block line length: %1, expected: 3").arg(parts.size()));
    }
    m_headers = toStrings(QStringView(parts[0]).mid(1).trimmed().split(u'\t'));
    m_data = MeasurementSeriesLogBlockData::fromFields(m_headers,
                                                       QStringView(parts[1]).mid(1).trimmed().split(u'\t'));
}

MeasurementSeriesLogHeadlessBlock::MeasurementSeriesLogHeadlessBlock(QStringView text)
    : MeasurementSeriesBlock(splitLines(text))
{
    if (lines().size() != 2) {
        invalidArgument(QStringLiteral("Invalid log block line length: %1, expected: 2").arg(lines().size()));
    }
}

QVarLengthArray<QStringView, 16> MeasurementSeriesLogHeadlessBlock::valueViews() const
{
    QStringView line = lines().first();
    if (line.startsWith(QChar(0x02)) || line.startsWith(QChar(0x03))) {
        line = line.mid(1);
    }
    line = line.trimmed();
    QVarLengthArray<QStringView, 16> values;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'\t') {
            values.append(line.sliced(start, i - start));
            start = i + 1;
        }
    }
    values.append(line.sliced(start));
    return values;
}

QStringList MeasurementSeriesLogHeadlessBlock::values() const
{
    QStringList strings;
    for (QStringView view : valueViews()) {
        strings.append(view.toString());
    }
    return strings;
}

MeasurementSeriesLogBlockData MeasurementSeriesLogHeadlessBlock::parseValues(const QStringList &titles) const
{
    return parseValues(MeasurementSeriesLogColumns::fromTitles(titles));
}

MeasurementSeriesLogBlockData
MeasurementSeriesLogHeadlessBlock::parseValues(const MeasurementSeriesLogColumns &columns) const
{
    const QVarLengthArray<QStringView, 16> values = valueViews();
    checkLengths(columns.titleCount, values.size());
    return readLog(LogFieldsByColumn<QVarLengthArray<QStringView, 16>>(columns, values));
}

MeasurementSeriesLogColumns MeasurementSeriesLogColumns::fromTitles(const QStringList &titles)
{
    MeasurementSeriesLogColumns columns;
    columns.titleCount = titles.size();
    for (qsizetype i = 0; i < titles.size(); ++i) {
        for (std::size_t f = 0; f < logFieldTitles.size(); ++f) {
            if (titles[i] == titleOf(static_cast<LogField>(f))) {
                columns.positions[f] = i;
            }
        }
    }
    return columns;
}

namespace MeasurementSeriesBlockFactory {

std::shared_ptr<const MeasurementSeriesBlock> createBlock(const QString &text)
{
    const QStringView body = text.startsWith(u'&') ? QStringView(text).mid(2) : QStringView(text);
    if (body.startsWith(QChar(0x05)) || body.startsWith(QChar(0x01))) {
        return std::make_shared<MeasurementSeriesHeaderBlock>(body);
    }
    switch (body.count(crLf)) {
    case 2:
        return std::make_shared<MeasurementSeriesLogHeaderBlock>(body);
    case 1:
        return std::make_shared<MeasurementSeriesLogHeadlessBlock>(body);
    default:
        invalidArgument(QStringLiteral("Invalid block format"));
    }
}

} // namespace MeasurementSeriesBlockFactory
