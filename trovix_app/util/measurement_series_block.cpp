#include "util/measurement_series_block.h"

#include "exceptions/format_exception.h"
#include "util/device_date_time.h"
#include "util/unit_value_factory.h"

#include <charconv>
#include <stdexcept>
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
    QByteArray digits = trimmed.toLatin1();
    const char *begin = digits.constData();
    const char *end = begin + digits.size();
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') {
        ++begin;
    }
    int value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (trimmed.isEmpty() || ec != std::errc() || ptr != end) {
        throw FormatException(QStringLiteral("Invalid %1 \"%2\"").arg(what, text));
    }
    return value;
}

// Looks a title up: the value of the last field with that title, or nullptr.
class FieldLookup
{
public:
    virtual ~FieldLookup() = default;
    virtual const QString *find(QStringView title) const = 0;

    const QString &require(QStringView title) const
    {
        if (const QString *value = find(title)) {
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
    const QString *find(QStringView title) const override
    {
        const auto it = m_map.constFind(title.toString());
        return it == m_map.constEnd() ? nullptr : &*it;
    }

private:
    const QHash<QString, QString> &m_map;
};

class PairLookup : public FieldLookup
{
public:
    PairLookup(const QStringList &titles, const QStringList &values)
        : m_titles(titles)
        , m_values(values)
    { }
    const QString *find(QStringView title) const override
    {
        for (qsizetype i = m_titles.size() - 1; i >= 0; --i) {
            if (m_titles[i] == title) {
                return &m_values[i];
            }
        }
        return nullptr;
    }

private:
    const QStringList &m_titles;
    const QStringList &m_values;
};

MeasurementSeriesHeaderBlockData readHeader(const std::optional<QString> &serialNumber,
                                            const FieldLookup &fields)
{
    MeasurementSeriesHeaderBlockData data;
    data.serialNumber = serialNumber;
    data.additionalData = fields.require(u"additional data");
    data.calibration = fields.require(u"calibration");
    data.sensor = fields.require(u"sensor");
    data.start = DeviceDateTime::parseHeader(fields.require(u"start"));
    data.end = DeviceDateTime::parseHeader(fields.require(u"end"));
    const QString &logs = fields.require(u"logs");
    if (logs.size() < 4) {
        throw FormatException(QStringLiteral("Invalid log count \"%1\"").arg(logs));
    }
    data.logCount = parseInt(QStringView(logs).chopped(4), u"log count");
    return data;
}

MeasurementSeriesLogBlockData readLog(const FieldLookup &fields)
{
    MeasurementSeriesLogBlockData data;
    if (const QString *time = fields.find(u"time")) {
        data.time = DeviceDateTime::parseLog(*time);
    }
    const QString &logs = fields.require(u"logs");
    const qsizetype firstBlank = logs.indexOf(u' ');
    const qsizetype secondBlank = firstBlank < 0 ? -1 : logs.indexOf(u' ', firstBlank + 1);
    if (firstBlank < 0) {
        throw FormatException(QStringLiteral("Invalid log number \"%1\"").arg(logs));
    }
    const QStringView word = secondBlank < 0
        ? QStringView(logs).mid(firstBlank + 1)
        : QStringView(logs).mid(firstBlank + 1, secondBlank - firstBlank - 1);
    data.logNr = parseInt(word, u"log number");
    std::tie(data.moisture, data.moistureUnit) = UnitValueFactory::from(fields.require(u"moisture"));
    std::tie(data.temperature, data.temperatureUnit) = UnitValueFactory::from(fields.require(u"temp"));
    if (const QString *bulk = fields.find(u"bulk")) {
        const auto [value, unit] = UnitValueFactory::from(*bulk);
        data.bulk = value;
        data.bulkUnit = unit;
    }
    if (const QString *atro = fields.find(u"atro")) {
        const auto [value, unit] = UnitValueFactory::from(*atro);
        data.atro = value;
        data.atroUnit = unit;
    }
    return data;
}

QStringList splitTabs(QStringView text)
{
    QStringList parts;
    for (QStringView part : text.split(u'\t')) {
        parts.append(part.toString());
    }
    return parts;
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
                                                                        const QStringList &values)
{
    checkLengths(titles.size(), values.size());
    return readLog(PairLookup(titles, values));
}

MeasurementSeriesHeaderBlock::MeasurementSeriesHeaderBlock(const QString &text)
    : MeasurementSeriesBlock(text.split(crLf))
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
        = splitTabs(trimmedEnd(QStringView(titleLine).mid(titleStart < 0 ? 0 : titleStart + 1)));

    const QString &valueLine = parts[1];
    if (valueLine.isEmpty()) {
        invalidArgument(QStringLiteral("Missing header values"));
    }
    QStringList values = splitTabs(trimmedEnd(QStringView(valueLine).mid(1)));
    if (values.size() < 7) {
        invalidArgument(QStringLiteral("Too few header values: %1").arg(values.size()));
    }
    values[5] = values[5] + u' ' + values[6];
    values.removeAt(6);
    values[3] = values[3] + u' ' + values[4];
    values.removeAt(4);
    checkLengths(titles.size(), values.size());
    m_data = readHeader(serialNumber, PairLookup(titles, values));
}

MeasurementSeriesLogHeaderBlock::MeasurementSeriesLogHeaderBlock(const QString &text)
    : MeasurementSeriesBlock(text.split(crLf))
{
    const QStringList &parts = lines();
    if (parts.size() != 3) {
        invalidArgument(
            QStringLiteral("Invalid log header block line length: %1, expected: 3").arg(parts.size()));
    }
    m_headers = splitTabs(QStringView(parts[0]).mid(1).trimmed());
    const QStringList values = splitTabs(QStringView(parts[1]).mid(1).trimmed());
    m_data = MeasurementSeriesLogBlockData::fromFields(m_headers, values);
}

MeasurementSeriesLogHeadlessBlock::MeasurementSeriesLogHeadlessBlock(const QString &text)
    : MeasurementSeriesBlock(text.split(crLf))
{
    const QStringList &parts = lines();
    if (parts.size() != 2) {
        invalidArgument(QStringLiteral("Invalid log block line length: %1, expected: 2").arg(parts.size()));
    }
    QStringView line = parts[0];
    if (line.startsWith(QChar(0x02)) || line.startsWith(QChar(0x03))) {
        line = line.mid(1);
    }
    m_values = splitTabs(line.trimmed());
}

MeasurementSeriesLogBlockData MeasurementSeriesLogHeadlessBlock::parseValues(const QStringList &titles) const
{
    return MeasurementSeriesLogBlockData::fromFields(titles, m_values);
}

namespace MeasurementSeriesBlockFactory {

std::shared_ptr<const MeasurementSeriesBlock> createBlock(const QString &text)
{
    const QString body = text.startsWith(u'&') ? text.mid(2) : text;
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
