/*
 * Parses the device's measurement-series blocks into header and log data. A block is Latin-1 bytes
 * split into lines at CR LF, with fields split at tabs. createBlock picks the block kind from a
 * leading mark byte or from the number of CR LF. Each constructor splits its text into views,
 * pairs titles with values, and fills its data. Structural errors throw std::invalid_argument and
 * unreadable values throw FormatException. readHeader and readLog work through lookup objects, so
 * the same code reads title maps, parallel title and value lists, and column positions found in
 * advance. Headless log blocks keep only their text and are read later through parseValues.
 */
#include "util/measurement_series_block.h"

#include "exceptions/format_exception.h"
#include "util/device_date_time.h"
#include "util/unit_value_factory.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <stdexcept>
#include <string_view>
#include <tuple>

// Device blocks are read as Latin-1 views into their bytes. The readers of titles and values are
// templates over the view type, so that the same code also reads the QString maps and lists of
// the public fromMap/fromFields.

namespace {

using Latin1 = QLatin1StringView;
using Values = QVarLengthArray<Latin1, 16>;

[[noreturn]] void invalidArgument(const QString &message)
{
    throw std::invalid_argument(message.toStdString());
}

// Both the log readers and the header reader call this before pairing titles with values by index.
// A lookup over lists of unequal length would index past the shorter one.
void checkLengths(qsizetype titles, qsizetype values)
{
    if (titles != values) {
        invalidArgument(
            QStringLiteral("Header length (%1 is not equal to data length (%2)").arg(titles).arg(values));
    }
}

// The QStringView overload serves the QString maps and lists of fromMap and fromFields.
inline char16_t codeAt(QStringView text, qsizetype i)
{
    return text[i].unicode();
}
// The byte is cast to unsigned char first, so a Latin-1 byte 0xE9 reads as code 0x00E9 instead of
// a negative value.
inline char16_t codeAt(Latin1 text, qsizetype i)
{
    return static_cast<unsigned char>(text.data()[i]);
}

// The white space of QChar::isSpace().
inline bool isSpaceCode(char16_t c)
{
    // ASCII codes are decided inline: only blank and 0x09 to 0x0D count. Codes above 0x7F are left
    // to QChar::isSpace.
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || (c > 0x7F && QChar::isSpace(c));
}

template<typename View> View trimmedEnd(View text)
{
    // Returns a shorter view of the same data; nothing is copied.
    qsizetype end = text.size();
    while (end > 0 && isSpaceCode(codeAt(text, end - 1))) {
        --end;
    }
    return text.first(end);
}

template<typename View> View trimmedBoth(View text)
{
    qsizetype begin = 0;
    while (begin < text.size() && isSpaceCode(codeAt(text, begin))) {
        ++begin;
    }
    // An all-white text leaves begin at the end, so trimmedEnd receives an empty view and returns
    // it.
    return trimmedEnd(text.sliced(begin));
}

template<typename View> qsizetype indexOf(View text, char16_t c, qsizetype from = 0)
{
    // Compares codes, so the same search works on Latin-1 and UTF-16 views; -1 means not found.
    for (qsizetype i = from; i < text.size(); ++i) {
        if (codeAt(text, i) == c) {
            return i;
        }
    }
    return -1;
}

// The pieces of the text between tabs.
Values splitTabs(Latin1 text)
{
    // Text with n tabs gives n + 1 pieces, and adjacent tabs give empty pieces. An empty text
    // gives one empty piece, never an empty list.
    Values values;
    const char *data = text.data();
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (data[i] == '\t') {
            values.append(Latin1(data + start, i - start));
            start = i + 1;
        }
    }
    values.append(Latin1(data + start, text.size() - start));
    return values;
}

// The lines of a block text (split at CR LF).
QVarLengthArray<Latin1, 4> splitLines(Latin1 text)
{
    // Like splitTabs, a text with n CR LF gives n + 1 pieces. A text ending in CR LF ends with an
    // empty piece. A lone CR or LF stays inside its line.
    QVarLengthArray<Latin1, 4> lines;
    const std::string_view all(text.data(), static_cast<std::size_t>(text.size()));
    std::size_t start = 0;
    for (std::size_t at = all.find("\r\n"); at != std::string_view::npos; at = all.find("\r\n", start)) {
        lines.append(Latin1(text.data() + start, static_cast<qsizetype>(at - start)));
        start = at + 2;
    }
    lines.append(Latin1(text.data() + start, static_cast<qsizetype>(all.size() - start)));
    return lines;
}

// Matches never overlap: the search resumes two bytes after each match. This count equals the line
// count from splitLines minus one.
qsizetype countCrLf(QByteArrayView text)
{
    const std::string_view all(text.data(), static_cast<std::size_t>(text.size()));
    qsizetype count = 0;
    for (std::size_t at = all.find("\r\n"); at != std::string_view::npos; at = all.find("\r\n", at + 2)) {
        ++count;
    }
    return count;
}

// A decimal integer with optional sign; surrounding white space ignored.
template<typename View> int parseInt(View text, QStringView what)
{
    // Example: " +42 " trims to "+42", the '+' is stepped over, and from_chars reads 42. "+-3"
    // keeps its '+', so from_chars fails and the text is rejected.
    const View trimmed = trimmedBoth(text);
    std::array<char, 24> digits {};
    // Texts longer than the 24-byte buffer, empty texts and texts with a code of 0x80 or more are
    // rejected without calling from_chars.
    bool ascii = !trimmed.isEmpty() && trimmed.size() <= static_cast<qsizetype>(digits.size());
    for (qsizetype i = 0; ascii && i < trimmed.size(); ++i) {
        const char16_t c = codeAt(trimmed, i);
        ascii = c < 0x80;
        digits[static_cast<std::size_t>(i)] = static_cast<char>(c);
    }
    const char *begin = digits.data();
    const char *end = begin + trimmed.size();
    // from_chars accepts a leading '-' but no '+', so one '+' is skipped here. It is not skipped
    // when a '-' follows, so "+-" is not read as a sign.
    if (ascii && *begin == '+' && end - begin > 1 && begin[1] != '-') {
        ++begin;
    }
    int value = 0;
    const auto [ptr, ec] = ascii ? std::from_chars(begin, end, value)
                                 : std::from_chars_result {begin, std::errc::invalid_argument};
    // Fails when the value overflows an int (result_out_of_range) or when anything follows the
    // digits. For example, "12x" stops at 'x'.
    if (ec != std::errc() || ptr != end) {
        throw FormatException(QStringLiteral("Invalid %1 \"%2\"").arg(what, text.toString()));
    }
    return value;
}

[[noreturn]] void missingValue(QStringView title)
{
    invalidArgument(QStringLiteral("Missing value for \"") + title.toString() + u'"');
}

// Title lookups: the value of the last field with that title, or none.
class MapLookup
{
public:
    using View = QStringView;
    explicit MapLookup(const QHash<QString, QString> &map)
        : m_map(map)
    { }
    // QHash is keyed by QString, so the view is turned into a QString for every lookup. The result
    // views the string held in the map and lives as long as the map.
    std::optional<QStringView> find(QStringView title) const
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

// Pairs titles and values by index. View is the value list's element type: QStringView for
// fromFields, Latin1 for header blocks.
template<typename Titles, typename ValueList> class PairLookup
{
public:
    using View = std::decay_t<decltype(std::declval<const ValueList &>()[0])>;
    PairLookup(const Titles &titles, const ValueList &values)
        : m_titles(titles)
        , m_values(values)
    { }
    std::optional<View> find(QStringView title) const
    {
        // The search runs from the end, so of two equal titles the later one wins.
        for (qsizetype i = m_titles.size() - 1; i >= 0; --i) {
            if (m_titles[i] == title) {
                return m_values[i];
            }
        }
        return std::nullopt;
    }

private:
    const Titles &m_titles;
    const ValueList &m_values;
};

// The return type is deduced from the value branch alone; missingValue does not return.
template<typename Lookup> auto requireTitle(const Lookup &lookup, QStringView title)
{
    if (const auto value = lookup.find(title)) {
        return *value;
    }
    missingValue(title);
}

template<typename Lookup>
MeasurementSeriesHeaderBlockData readHeader(const std::optional<QString> &serialNumber, const Lookup &fields)
{
    MeasurementSeriesHeaderBlockData data;
    data.serialNumber = serialNumber;
    data.additionalData = requireTitle(fields, u"additional data").toString();
    data.calibration = requireTitle(fields, u"calibration").toString();
    data.sensor = requireTitle(fields, u"sensor").toString();
    data.start = DeviceDateTime::parseHeader(requireTitle(fields, u"start"));
    data.end = DeviceDateTime::parseHeader(requireTitle(fields, u"end"));
    const auto logs = requireTitle(fields, u"logs");
    // Shorter values are rejected before chopped(4), which needs at least four characters to drop.
    if (logs.size() < 4) {
        throw FormatException(QStringLiteral("Invalid log count \"%1\"").arg(logs.toString()));
    }
    // The last four characters are dropped before reading the number. For example, "250" followed
    // by any four characters gives 250, since parseInt also trims blanks.
    data.logCount = parseInt(logs.chopped(4), u"log count");
    return data;
}

// The order of the enumerators matches logFieldTitles and the six positions of
// MeasurementSeriesLogColumns. Adding a field means changing all three together.
enum class LogField { time, logs, moisture, temp, bulk, atro };
constexpr std::array<std::u16string_view, 6> logFieldTitles {u"time", u"logs", u"moisture",
                                                             u"temp", u"bulk", u"atro"};

QStringView titleOf(LogField field)
{
    const std::u16string_view title = logFieldTitles[static_cast<std::size_t>(field)];
    return QStringView(title.data(), static_cast<qsizetype>(title.size()));
}

// The value texts of one log by field.
template<typename Lookup> class LogFieldsByTitle
{
public:
    using View = typename Lookup::View;
    // Reads a log by title, through a map or a title and value pair lookup.
    explicit LogFieldsByTitle(const Lookup &lookup)
        : m_lookup(lookup)
    { }
    std::optional<View> find(LogField field) const { return m_lookup.find(titleOf(field)); }

private:
    const Lookup &m_lookup;
};

// Reads a log through positions found in advance, so a headless block costs no title comparisons.
class LogFieldsByColumn
{
public:
    using View = Latin1;
    LogFieldsByColumn(const MeasurementSeriesLogColumns &columns, const Values &values)
        : m_columns(columns)
        , m_values(values)
    { }
    std::optional<Latin1> find(LogField field) const
    {
        // Positions are -1 for a field that had no title. Any other position is below titleCount,
        // and the callers check that count against the value count beforehand.
        const qsizetype position = m_columns.positions[static_cast<std::size_t>(field)];
        if (position < 0) {
            return std::nullopt;
        }
        return m_values[position];
    }

private:
    const MeasurementSeriesLogColumns &m_columns;
    const Values &m_values;
};

template<typename Fields> auto requireField(const Fields &fields, LogField field)
{
    if (const auto value = fields.find(field)) {
        return *value;
    }
    missingValue(titleOf(field));
}

template<typename Fields> MeasurementSeriesLogBlockData readLog(const Fields &fields)
{
    MeasurementSeriesLogBlockData data;
    // A missing "time" leaves data.time empty. The parser then fills it from the header.
    if (const auto time = fields.find(LogField::time)) {
        data.time = DeviceDateTime::parseLog(*time);
    }
    const auto logs = requireField(fields, LogField::logs);
    // The log number is the second blank-separated word. For example, "x 17 y" gives 17, and "x
    // 17" without a second blank also gives 17.
    const qsizetype firstBlank = indexOf(logs, u' ');
    if (firstBlank < 0) {
        throw FormatException(QStringLiteral("Invalid log number \"%1\"").arg(logs.toString()));
    }
    const qsizetype secondBlank = indexOf(logs, u' ', firstBlank + 1);
    const auto word = secondBlank < 0 ? logs.sliced(firstBlank + 1)
                                      : logs.sliced(firstBlank + 1, secondBlank - firstBlank - 1);
    data.logNr = parseInt(word, u"log number");
    std::tie(data.moisture, data.moistureUnit)
        = UnitValueFactory::from(requireField(fields, LogField::moisture));
    std::tie(data.temperature, data.temperatureUnit)
        = UnitValueFactory::from(requireField(fields, LogField::temp));
    // Each optional value and its unit are set together or left empty together.
    if (const auto bulk = fields.find(LogField::bulk)) {
        const auto [value, unit] = UnitValueFactory::from(*bulk);
        data.bulk = value;
        data.bulkUnit = unit;
    }
    if (const auto atro = fields.find(LogField::atro)) {
        const auto [value, unit] = UnitValueFactory::from(*atro);
        data.atro = value;
        data.atroUnit = unit;
    }
    return data;
}

QStringList toStrings(const Values &views)
{
    QStringList strings;
    strings.reserve(views.size());
    for (Latin1 view : views) {
        strings.append(view.toString());
    }
    return strings;
}

// The titles or values of a log header block line: without its first character, trimmed,
// split at tabs.
Values logHeaderFields(Latin1 line)
{
    // std::min keeps the slice in range for an empty line, which gives one empty field.
    return splitTabs(trimmedBoth(line.sliced(std::min<qsizetype>(1, line.size()))));
}

template<typename Titles> MeasurementSeriesLogColumns columnsOf(const Titles &titles)
{
    MeasurementSeriesLogColumns columns;
    columns.titleCount = titles.size();
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // Later titles overwrite earlier matches, so the last of equal titles wins, as in
        // PairLookup.
        for (std::size_t f = 0; f < logFieldTitles.size(); ++f) {
            if (titles[i] == titleOf(static_cast<LogField>(f))) {
                columns.positions[f] = i;
            }
        }
    }
    return columns;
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
    const MapLookup lookup(map);
    return readLog(LogFieldsByTitle<MapLookup>(lookup));
}

MeasurementSeriesLogBlockData MeasurementSeriesLogBlockData::fromFields(const QStringList &titles,
                                                                        const QList<QStringView> &values)
{
    // The counts are checked first because PairLookup indexes values by title position.
    checkLengths(titles.size(), values.size());
    using Lookup = PairLookup<QStringList, QList<QStringView>>;
    const Lookup lookup(titles, values);
    return readLog(LogFieldsByTitle<Lookup>(lookup));
}

QStringList MeasurementSeriesBlock::lines() const
{
    QStringList strings;
    for (Latin1 line : splitLines(text())) {
        strings.append(line.toString());
    }
    return strings;
}

MeasurementSeriesHeaderBlock::MeasurementSeriesHeaderBlock(QByteArrayView bytes)
    : MeasurementSeriesBlock(bytes)
{
    // Two CR LF give three pieces. Only the first two, the titles and the values, are read.
    const auto parts = splitLines(text());
    if (parts.size() != 3) {
        invalidArgument(
            QStringLiteral("Invalid header block line length: %1, expected: 3").arg(parts.size()));
    }
    const Latin1 titleLine = parts[0];
    std::optional<QString> serialNumber;
    // A serial number stands between a leading 0x05 and the first tab.
    if (titleLine.startsWith(QLatin1Char('\x05'))) {
        const qsizetype tab = indexOf(titleLine, u'\t');
        if (tab < 0) {
            invalidArgument(QStringLiteral("Missing tab after the serial number"));
        }
        serialNumber = titleLine.sliced(1, tab - 1).toString();
    }
    // Titles start after a 0x01 mark, or at the line start when there is none.
    const qsizetype titleStart = indexOf(titleLine, u'\x01');
    const Values titles = splitTabs(trimmedEnd(titleLine.sliced(titleStart < 0 ? 0 : titleStart + 1)));

    const Latin1 valueLine = parts[1];
    if (valueLine.isEmpty()) {
        invalidArgument(QStringLiteral("Missing header values"));
    }
    // The date and the time of start and end stand in two fields each (positions 3 and 4, 5 and
    // 6); each pair is read as one value "date time". A copy of the line with the two tabs in
    // between made blanks gives exactly those values.
    const Latin1 valueText = trimmedEnd(valueLine.sliced(1));
    // Values are changed in a copy so that the stored block text stays as received. Up to 256
    // bytes need no heap allocation.
    QVarLengthArray<char, 256> joined(valueText.data(), valueText.data() + valueText.size());
    qsizetype tabs = 0;
    for (char &c : joined) {
        if (c == '\t') {
            // Example: "a\tb\tc\td1\tt1\td2\tt2" has tabs numbered 0 to 5. Tabs 3 and 5 become
            // blanks, giving the five values "a", "b", "c", "d1 t1" and "d2 t2".
            if (tabs == 3 || tabs == 5) {
                c = ' ';
            }
            ++tabs;
        }
    }
    // At least seven raw fields are needed so that both date and time pairs exist.
    if (tabs + 1 < 7) {
        invalidArgument(QStringLiteral("Too few header values: %1").arg(tabs + 1));
    }
    const Values values = splitTabs(Latin1(joined.data(), joined.size()));
    // The titles must match the value count after joining, i.e. two fewer than the raw fields.
    checkLengths(titles.size(), values.size());
    m_data = readHeader(serialNumber, PairLookup<Values, Values>(titles, values));
}

MeasurementSeriesLogHeaderBlock::MeasurementSeriesLogHeaderBlock(QByteArrayView bytes)
    : MeasurementSeriesBlock(bytes)
{
    const auto parts = splitLines(text());
    if (parts.size() != 3) {
        invalidArgument(
            QStringLiteral("Invalid log header block line length: %1, expected: 3").arg(parts.size()));
    }
    // The title and value lines are cut the same way, so their fields pair up by index.
    const Values titles = logHeaderFields(parts[0]);
    const Values values = logHeaderFields(parts[1]);
    checkLengths(titles.size(), values.size());
    // The columns are kept so that following headless blocks can be read with these titles.
    m_columns = columnsOf(titles);
    m_data = readLog(LogFieldsByColumn(m_columns, values));
}

QStringList MeasurementSeriesLogHeaderBlock::headers() const
{
    // Reads the first line again from the stored text, since titles are not kept as strings.
    return toStrings(logHeaderFields(splitLines(text()).first()));
}

MeasurementSeriesLogHeadlessBlock::MeasurementSeriesLogHeadlessBlock(QByteArrayView bytes)
    : MeasurementSeriesBlock(bytes)
{
    // Only the line count is checked here; the values are read later by parseValues once titles
    // are known.
    const qsizetype lines = countCrLf(bytes) + 1;
    if (lines != 2) {
        invalidArgument(QStringLiteral("Invalid log block line length: %1, expected: 2").arg(lines));
    }
}

Values MeasurementSeriesLogHeadlessBlock::valueViews() const
{
    const Latin1 all = text();
    const std::size_t lineEnd
        = std::string_view(all.data(), static_cast<std::size_t>(all.size())).find("\r\n");
    // Without a CR LF the whole text is the line, but the constructor has already required exactly
    // one.
    Latin1 line = lineEnd == std::string_view::npos ? all : all.first(static_cast<qsizetype>(lineEnd));
    // One leading 0x02 or 0x03 mark is removed before trimming.
    if (line.startsWith(QLatin1Char('\x02')) || line.startsWith(QLatin1Char('\x03'))) {
        line = line.sliced(1);
    }
    return splitTabs(trimmedBoth(line));
}

QStringList MeasurementSeriesLogHeadlessBlock::values() const
{
    return toStrings(valueViews());
}

MeasurementSeriesLogBlockData MeasurementSeriesLogHeadlessBlock::parseValues(const QStringList &titles) const
{
    // Finds the columns anew on every call. The overload with columns avoids this for many blocks.
    return parseValues(MeasurementSeriesLogColumns::fromTitles(titles));
}

MeasurementSeriesLogBlockData
MeasurementSeriesLogHeadlessBlock::parseValues(const MeasurementSeriesLogColumns &columns) const
{
    const Values values = valueViews();
    checkLengths(columns.titleCount, values.size());
    return readLog(LogFieldsByColumn(columns, values));
}

MeasurementSeriesLogColumns MeasurementSeriesLogColumns::fromTitles(const QStringList &titles)
{
    return columnsOf(titles);
}

namespace MeasurementSeriesBlockFactory {

std::shared_ptr<const MeasurementSeriesBlock> createBlock(QByteArrayView text)
{
    // The "&" and the byte after it are both dropped; min keeps a one-byte text in range.
    const QByteArrayView body
        = text.startsWith('&') ? text.sliced(std::min<qsizetype>(2, text.size())) : text;
    // A header block is known by its first byte, so this test comes before counting lines.
    if (body.startsWith('\x05') || body.startsWith('\x01')) {
        return std::make_shared<MeasurementSeriesHeaderBlock>(body);
    }
    // Two CR LF mean a title line and a value line, and one CR LF means values only. Any other
    // count is rejected.
    switch (countCrLf(body)) {
    case 2:
        return std::make_shared<MeasurementSeriesLogHeaderBlock>(body);
    case 1:
        return std::make_shared<MeasurementSeriesLogHeadlessBlock>(body);
    default:
        invalidArgument(QStringLiteral("Invalid block format"));
    }
}

} // namespace MeasurementSeriesBlockFactory
