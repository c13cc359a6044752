/*
 * Writes a MeasurementSeries as compact JSON text by hand and reads that exact text back without
 * building a JSON tree. The writers append every key in a fixed order, and the Reader in the
 * anonymous namespace expects exactly that order and spelling. It fails at the first difference,
 * so each append function and its Reader counterpart must change together. Dates go out as ISO
 * 8601 with milliseconds, UTC ones with a trailing Z, through the file's own civil-date
 * arithmetic; the reader accepts only that UTC form. readSeries and readMeasurement return the
 * position after what they read, or nullptr, and tryReadSeries requires the whole text to be one
 * series.
 */
#include "data/model/local_json.h"

#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

namespace LocalJson {

namespace {

// Milliseconds per day: 24 × 3600 × 1000.
constexpr std::int64_t kMsecsPerDay = 86400000;

// Two digits at `out`.
inline void put2(char *out, int value)
{
    // Only correct for 0..99; callers pass months, days, time parts and the two halves of a
    // four-digit year.
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
}

const std::array<std::string, 8> &quotedUnitLabels()
{
    // Built once on first use. Index i holds the label of Unit i inside double quotes, so the
    // writer appends it directly and the Reader compares whole quoted tokens. One entry exists per
    // Unit value, so the fixed size of 8 has to track the enumeration.
    static const std::array<std::string, 8> labels = [] {
        std::array<std::string, 8> quoted;
        for (Unit unit : enumValues<Unit>()) {
            const QByteArray bytes = labelView(unit).toUtf8();
            quoted[static_cast<std::size_t>(unit)]
                = '"' + std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())) + '"';
        }
        return quoted;
    }();
    return labels;
}

void appendEscapedByte(std::string &out, unsigned char c)
{
    // The short escapes JSON defines; each case returns at once.
    switch (c) {
    case '"':
        out += "\\\"";
        return;
    case '\\':
        out += "\\\\";
        return;
    case '\b':
        out += "\\b";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\f':
        out += "\\f";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        break;
    }
    if (c < 0x20) {
        static constexpr char hex[] = "0123456789abcdef";
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
        return;
    }
    // Bytes from 0x80 up pass unchanged, so UTF-8 sequences handed over by appendString stay
    // intact.
    out += static_cast<char>(c);
}

void appendTextOrNull(std::string &out, const std::optional<QString> &text)
{
    if (text) {
        appendString(out, *text);
    } else {
        out += "null";
    }
}

void appendIsoDateTime(std::string &out, const QDateTime &value)
{
    std::array<char, 32> buffer {};
    // formatIsoDateTime answers -1 for invalid values and for years outside 1000..9999; only then
    // is Qt's own formatting used, escaped as an ordinary string.
    const int length = formatIsoDateTime(buffer.data(), value);
    if (length >= 0) {
        out += '"';
        out.append(buffer.data(), static_cast<std::size_t>(length));
        out += '"';
        return;
    }
    // Neither this fallback text nor the 23-character form of a non-UTC value has the quoted 26
    // characters the Reader's dateTime requires, so such dates do not read back.
    QString text = value.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (value.timeSpec() == Qt::UTC) {
        text += u'Z';
    }
    appendString(out, text);
}

void appendUnit(std::string &out, Unit unit)
{
    // The enum value indexes the table; no escaping happens at write time.
    out += quotedUnitLabels()[static_cast<std::size_t>(unit)];
}

void appendInt(std::string &out, int value)
{
    std::array<char, 16> buffer {};
    // 16 characters hold any int ("-2147483648" is 11), so to_chars cannot run out of room here.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), result.ptr);
}

// --- Reading ----------------------------------------------------------------------------------

// Well-formed UTF-8 as RFC 3629 defines it (no overlong forms, surrogates or values past
// U+10FFFF), which is what the JSON parser accepts.
bool isValidUtf8(const unsigned char *text, std::size_t size)
{
    // Walks one sequence at a time: the lead byte fixes how many continuation bytes follow and
    // narrows the allowed range of the first one.
    std::size_t i = 0;
    while (i < size) {
        const unsigned char c = text[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        std::size_t continuation = 0;
        // Lead bytes 0xC0 and 0xC1 fall to the else branch, since they could only start overlong
        // two-byte forms.
        if (c >= 0xC2 && c <= 0xDF) {
            continuation = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            continuation = 2;
            // After E0 the next byte must be A0..BF to exclude overlong three-byte forms; after ED
            // it must be 80..9F to exclude the surrogates U+D800..U+DFFF.
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            continuation = 3;
            // After F0 the next byte must be 90..BF to exclude overlong four-byte forms; after F4
            // it must be 80..8F to stay at or below U+10FFFF.
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // Comparing against the remaining size, which i < size keeps from underflowing, lets a
        // truncated sequence at the end fail without reading past it.
        if (size - i - 1 < continuation) {
            return false;
        }
        if (text[i + 1] < low || text[i + 1] > high) {
            return false;
        }
        // Later continuation bytes only need the general range 80..BF.
        for (std::size_t k = 2; k <= continuation; ++k) {
            if (text[i + k] < 0x80 || text[i + k] > 0xBF) {
                return false;
            }
        }
        i += continuation + 1;
    }
    return true;
}

void appendUtf8(std::string &out, std::uint32_t codePoint)
{
    // The only callers pass scalar values up to U+10FFFF with surrogate pairs already combined.
    // For example U+00E9 gives C3 A9.
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// A strict reader of the written form: keys in their written order, no white space, every key
// present. Each step answers false as soon as the text differs.
class Reader
{
public:
    // Reads [begin, end) without owning it; the text must outlive the Reader.
    Reader(const char *begin, const char *end)
        : m_p(begin)
        , m_end(end)
    { }

    // After a successful read, the first character not consumed.
    const char *position() const { return m_p; }

    bool series(MeasurementSeries &out)
    {
        // A series with no id or no name still needs both keys, written as null.
        if (!literal(R"({"id":)") || !textOrNull(out.id) || !literal(R"(,"name":)") || !textOrNull(out.name)
            || !literal(R"(,"measurements":[)")) {
            return false;
        }
        // An empty list is exactly "[]". Otherwise elements are read until no comma follows, and
        // the closing bracket must come next.
        if (!literal("]")) {
            do {
                // The element is appended before it is read, so a failure leaves a partly filled
                // last measurement in `out`; readSeries clears the series then.
                Measurement &measurement = out.measurements.emplace_back();
                if (!this->measurement(measurement)) {
                    return false;
                }
            } while (literal(","));
            if (!literal("]")) {
                return false;
            }
        }
        return literal("}");
    }

    // Entry point for a lone measurement, used by readMeasurement.
    bool oneMeasurement(Measurement &out) { return measurement(out); }

private:
    bool literal(std::string_view text)
    {
        // The length check comes first so memcmp never reads past m_end.
        if (static_cast<std::size_t>(m_end - m_p) < text.size()
            || std::memcmp(m_p, text.data(), text.size()) != 0) {
            return false;
        }
        m_p += text.size();
        return true;
    }

    bool text(QString &out)
    {
        // Fast path: scan to the closing quote. Pure ASCII becomes a QString through Latin-1
        // without validation, and any other bytes are validated as UTF-8 first.
        if (m_p == m_end || *m_p != '"') {
            return false;
        }
        const char *start = ++m_p;
        bool ascii = true;
        while (m_p != m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                break;
            }
            if (c == '\\') {
                // At the first backslash the rest goes to escapedText, which copies the bytes
                // already scanned from `start` and continues from there.
                return escapedText(start, out);
            }
            // Raw control characters are not allowed inside JSON strings.
            if (c < 0x20) {
                return false;
            }
            ascii = ascii && c < 0x80;
            ++m_p;
        }
        if (m_p == m_end) {
            return false;
        }
        const auto size = static_cast<qsizetype>(m_p - start);
        if (ascii) {
            out = QString::fromLatin1(start, size);
        } else {
            if (!isValidUtf8(reinterpret_cast<const unsigned char *>(start),
                             static_cast<std::size_t>(size))) {
                return false;
            }
            out = QString::fromUtf8(start, size);
        }
        // Steps over the closing quote.
        ++m_p;
        return true;
    }

    // The rest of a text from `start` that holds escapes.
    bool escapedText(const char *start, QString &out)
    {
        std::string bytes(start, m_p);
        while (m_p != m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                break;
            }
            if (c < 0x20) {
                return false;
            }
            if (c != '\\') {
                bytes += static_cast<char>(c);
                ++m_p;
                continue;
            }
            if (++m_p == m_end) {
                return false;
            }
            const char escaped = *m_p++;
            switch (escaped) {
            case '"':
            case '\\':
            case '/':
                bytes += escaped;
                break;
            case 'b':
                bytes += '\b';
                break;
            case 'f':
                bytes += '\f';
                break;
            case 'n':
                bytes += '\n';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 't':
                bytes += '\t';
                break;
            case 'u': {
                std::uint32_t codePoint = 0;
                if (!hex4(codePoint)) {
                    return false;
                }
                if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
                    return false;
                }
                if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
                    std::uint32_t low = 0;
                    if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                        return false;
                    }
                    codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(bytes, codePoint);
                break;
            }
            default:
                return false;
            }
        }
        if (m_p == m_end) {
            return false;
        }
        ++m_p;
        // Still needed because unescaped bytes were copied raw and may be malformed.
        if (!isValidUtf8(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size())) {
            return false;
        }
        out = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
        return true;
    }

    bool hex4(std::uint32_t &value)
    {
        // With fewer than four characters left the read fails before touching memory.
        if (m_end - m_p < 4) {
            return false;
        }
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *m_p++;
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return false;
            }
        }
        return true;
    }

    bool textOrNull(std::optional<QString> &out)
    {
        // "null" is tried first. Otherwise the optional is engaged before the text is read, so a
        // failed read leaves it engaged with partial content; the caller then discards the whole
        // result.
        if (literal("null")) {
            out.reset();
            return true;
        }
        return text(out.emplace());
    }

    bool digit() const { return m_p != m_end && *m_p >= '0' && *m_p <= '9'; }

    // A number as JSON writes it; `integer` tells whether it has neither fraction nor exponent.
    bool number(const char *&start, bool &integer)
    {
        // Follows the JSON number grammar: an optional minus sign, then either a single 0 or a
        // digit run, then an optional fraction and an optional exponent, each needing at least one
        // digit.
        start = m_p;
        integer = true;
        if (m_p != m_end && *m_p == '-') {
            ++m_p;
        }
        if (!digit()) {
            return false;
        }
        // A leading 0 ends the integer part, so "012" stops after "0" and the following "1" makes
        // the next literal fail.
        if (*m_p++ != '0') {
            while (digit()) {
                ++m_p;
            }
        }
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            integer = false;
            if (!digit()) {
                return false;
            }
            while (digit()) {
                ++m_p;
            }
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            integer = false;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-')) {
                ++m_p;
            }
            if (!digit()) {
                return false;
            }
            while (digit()) {
                ++m_p;
            }
        }
        return true;
    }

    // As the JSON tree reads a number as a double: whole numbers through their integer value
    // (so "-0" is 0), anything else correctly rounded. Only finite values.
    bool real(double &out)
    {
        const char *start = nullptr;
        bool integer = false;
        if (!number(start, integer)) {
            return false;
        }
        // Integers too large for int64 or uint64 (over 20 digits, say) fail from_chars with
        // result_out_of_range and fall through to the floating-point parse below.
        if (integer) {
            if (*start == '-') {
                std::int64_t value = 0;
                if (const auto r = std::from_chars(start, m_p, value); r.ec == std::errc() && r.ptr == m_p) {
                    out = static_cast<double>(value);
                    return true;
                }
            } else {
                std::uint64_t value = 0;
                if (const auto r = std::from_chars(start, m_p, value); r.ec == std::errc() && r.ptr == m_p) {
                    out = static_cast<double>(value);
                    return true;
                }
            }
        }
        // A magnitude beyond the double range fails as result_out_of_range, and isfinite keeps
        // anything non-finite out.
        const auto r = std::from_chars(start, m_p, out, std::chars_format::general);
        return r.ec == std::errc() && r.ptr == m_p && std::isfinite(out);
    }

    bool realOrNull(std::optional<double> &out)
    {
        if (literal("null")) {
            out.reset();
            return true;
        }
        return real(out.emplace());
    }

    bool integer(int &out)
    {
        const char *start = nullptr;
        bool integer = false;
        // A fraction or an exponent is refused even when the value is whole, for example "5.0" or
        // "1e2".
        if (!number(start, integer) || !integer) {
            return false;
        }
        std::int64_t value = 0;
        // int64 holds any digit run short enough to parse; values outside int's range, such as
        // 2147483648, fail.
        const auto r = std::from_chars(start, m_p, value);
        if (r.ec != std::errc() || r.ptr != m_p || value < std::numeric_limits<int>::min()
            || value > std::numeric_limits<int>::max()) {
            return false;
        }
        out = static_cast<int>(value);
        return true;
    }

    bool unit(Unit &out)
    {
        if (m_p == m_end || *m_p != '"') {
            return false;
        }
        // m_p != m_end was checked, so the length given to memchr is never negative. The whole
        // quoted token is compared with each stored label, and the position moves only on a match.
        const char *close
            = static_cast<const char *>(std::memchr(m_p + 1, '"', static_cast<std::size_t>(m_end - m_p - 1)));
        if (!close) {
            return false;
        }
        const std::string_view quoted(m_p, static_cast<std::size_t>(close + 1 - m_p));
        const auto &labels = quotedUnitLabels();
        for (std::size_t i = 0; i < labels.size(); ++i) {
            if (quoted == labels[i]) {
                out = static_cast<Unit>(i);
                m_p = close + 1;
                return true;
            }
        }
        return false;
    }

    bool unitOrNull(std::optional<Unit> &out)
    {
        if (literal("null")) {
            out.reset();
            return true;
        }
        return unit(out.emplace());
    }

    bool dateTime(QDateTime &out)
    {
        // A quoted UTC date is exactly 26 characters: two quotes around
        // "yyyy-MM-ddTHH:mm:ss.zzzZ".
        constexpr std::ptrdiff_t quotedSize = 26;
        if (m_end - m_p < quotedSize || m_p[0] != '"' || m_p[quotedSize - 1] != '"'
            || !parseUtcIsoDateTime(m_p + 1, quotedSize - 2, out)) {
            return false;
        }
        m_p += quotedSize;
        return true;
    }

    bool dateTimeOrNull(std::optional<QDateTime> &out)
    {
        if (literal("null")) {
            out.reset();
            return true;
        }
        return dateTime(out.emplace());
    }

    bool log(MeasurementLog &out)
    {
        // Keys come in the order appendLog writes them. bulk, atro and their units may be null;
        // moisture, temperature and their units may not.
        return literal(R"({"logNr":)") && integer(out.logNr) && literal(R"(,"timestamp":)")
            && dateTimeOrNull(out.timestamp) && literal(R"(,"moisture":)") && real(out.moisture)
            && literal(R"(,"moistureUnit":)") && unit(out.moistureUnit) && literal(R"(,"temperature":)")
            && real(out.temperature) && literal(R"(,"temperatureUnit":)") && unit(out.temperatureUnit)
            && literal(R"(,"bulk":)") && realOrNull(out.bulk) && literal(R"(,"bulkUnit":)")
            && unitOrNull(out.bulkUnit) && literal(R"(,"atro":)") && realOrNull(out.atro)
            && literal(R"(,"atroUnit":)") && unitOrNull(out.atroUnit) && literal("}");
    }

    bool measurement(Measurement &out)
    {
        // Same order as appendMeasurement; serialNumber, calibration, sensor and both dates are
        // required, while the other texts may be null.
        if (!literal(R"({"serialNumber":)") || !text(out.serialNumber) || !literal(R"(,"additionalData":)")
            || !textOrNull(out.additionalData) || !literal(R"(,"calibration":)") || !text(out.calibration)
            || !literal(R"(,"sensor":)") || !text(out.sensor) || !literal(R"(,"startDateTime":)")
            || !dateTime(out.startDateTime) || !literal(R"(,"endDateTime":)") || !dateTime(out.endDateTime)
            || !literal(R"(,"logs":[)")) {
            return false;
        }
        if (!literal("]")) {
            do {
                // Same append-then-read pattern as for the measurements of a series.
                if (!log(out.logs.emplace_back())) {
                    return false;
                }
            } while (literal(","));
            if (!literal("]")) {
                return false;
            }
        }
        if (!literal(R"(,"partnerId":)") || !textOrNull(out.partnerId) || !literal(R"(,"partnerName":)")
            || !textOrNull(out.partnerName) || !literal(R"(,"imagePath":)") || !textOrNull(out.imagePath)
            || !literal(R"(,"imageId":)") || !textOrNull(out.imageId) || !literal("}")) {
            return false;
        }
        // Logs are ordered by logNr after reading; stable_sort keeps the stored order of equal
        // numbers.
        std::stable_sort(out.logs.begin(), out.logs.end(),
                         [](const MeasurementLog &a, const MeasurementLog &b) { return a.logNr < b.logNr; });
        // The id is not part of the stored form: each read gives every measurement a new random
        // UUID, so ids differ between reads of the same text.
        out.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        return true;
    }

    const char *m_p;
    const char *m_end;
};

} // namespace

// --- Dates ------------------------------------------------------------------------------------

DateTimeFields dateTimeFields(const QDateTime &value)
{
    DateTimeFields fields;
    // UTC values are split by arithmetic on the epoch milliseconds; other time specs go through
    // Qt's date and time.
    if (value.timeSpec() == Qt::UTC) {
        const qint64 msecs = value.toMSecsSinceEpoch();
        qint64 days = msecs / kMsecsPerDay;
        qint64 ofDay = msecs % kMsecsPerDay;
        // Division truncates toward zero, so before 1970 the remainder is negative. For example -1
        // ms gives days -1 and ofDay 86399999, that is 1969-12-31 23:59:59.999.
        if (ofDay < 0) {
            ofDay += kMsecsPerDay;
            --days;
        }
        // Civil date of a day count since 1970-01-01 (proleptic Gregorian calendar).
        const qint64 z = days + 719468;
        // Counts days from 0000-03-01 (719468 days before 1970-01-01) so each leap day falls at
        // the end of a year. It then splits the count into 400-year eras of 146097 days; the
        // subtraction makes the division floor for negative z.
        const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
        const qint64 dayOfEra = z - era * 146097;
        // Year within the era (0..399) from the day within the era (0..146096), corrected for the
        // 4-, 100- and 400-year leap rules.
        const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
        const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
        // Months are counted from March (0) to February (11), and every five months span 153 days.
        // For example dayOfYear 0 gives shiftedMonth 0, month 3, day 1.
        const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153;
        fields.day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
        fields.month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
        // January and February belong to the next civil year. For example days 0 gives era 4,
        // dayOfEra 135080, yearOfEra 369, dayOfYear 306 and shiftedMonth 10, hence 1970-01-01.
        fields.year = static_cast<int>(yearOfEra + era * 400 + (fields.month <= 2 ? 1 : 0));
        // ofDay lies in 0..86399999 here, so it fits in int.
        const int msecOfDay = static_cast<int>(ofDay);
        fields.hour = msecOfDay / 3600000;
        fields.minute = msecOfDay / 60000 % 60;
        fields.second = msecOfDay / 1000 % 60;
        fields.msec = msecOfDay % 1000;
        return fields;
    }
    // For local or offset values the fields are the wall-clock date and time that Qt reports.
    const QDate date = value.date();
    const QTime time = value.time();
    fields.year = date.year();
    fields.month = date.month();
    fields.day = date.day();
    fields.hour = time.hour();
    fields.minute = time.minute();
    fields.second = time.second();
    fields.msec = time.msec();
    return fields;
}

int formatIsoDateTime(char *buffer, const QDateTime &value)
{
    // Writes no terminator and needs room for 24 characters. Answers the length, 24 for UTC and 23
    // otherwise, or -1 when the value cannot take this form.
    if (!value.isValid()) {
        return -1;
    }
    const DateTimeFields f = dateTimeFields(value);
    // Only four-digit years fit the fixed layout.
    if (f.year < 1000 || f.year > 9999) {
        return -1;
    }
    // The year goes out as two pairs, for example 2024 as "20" and "24".
    put2(buffer, f.year / 100);
    put2(buffer + 2, f.year % 100);
    buffer[4] = '-';
    put2(buffer + 5, f.month);
    buffer[7] = '-';
    put2(buffer + 8, f.day);
    buffer[10] = 'T';
    put2(buffer + 11, f.hour);
    buffer[13] = ':';
    put2(buffer + 14, f.minute);
    buffer[16] = ':';
    put2(buffer + 17, f.second);
    buffer[19] = '.';
    // Milliseconds as three digits, for example 7 as "007".
    buffer[20] = static_cast<char>('0' + f.msec / 100);
    put2(buffer + 21, f.msec % 100);
    if (value.timeSpec() == Qt::UTC) {
        buffer[23] = 'Z';
        return 24;
    }
    return 23;
}

bool parseUtcIsoDateTime(const char *text, qsizetype size, QDateTime &value)
{
    // The fixed separators are checked first; the Reader passes the text between the quotes, so a
    // valid size is 24 including the Z.
    if (size != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
        return false;
    }
    bool digits = true;
    // Non-digits only clear `digits`; the numbers computed from them are dropped by the test
    // below.
    const auto number = [&](int from, int count) {
        int result = 0;
        for (int i = from; i < from + count; ++i) {
            const char c = text[i];
            digits = digits && c >= '0' && c <= '9';
            result = result * 10 + (c - '0');
        }
        return result;
    };
    const int year = number(0, 4);
    const int month = number(5, 2);
    const int day = number(8, 2);
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    const int msec = number(20, 3);
    // QDate::isValid checks month and day together, leap years included, so 2023-02-29 fails;
    // three digits can only give a valid millisecond.
    if (!digits || year < 1000 || hour > 23 || minute > 59 || second > 59
        || !QDate::isValid(year, month, day)) {
        return false;
    }
    // The result is always UTC, matching the Z the format requires.
    value = QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC);
    return true;
}

// --- Writing ----------------------------------------------------------------------------------

void appendString(std::string &out, QStringView text)
{
    // ASCII is copied or escaped one character at a time. At the first non-ASCII UTF-16 unit, the
    // rest is converted to UTF-8 at once, and each byte goes through appendEscapedByte, which
    // passes bytes from 0x80 up unchanged.
    out += '"';
    const char16_t *chars = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = 0;
    for (; i < size; ++i) {
        const char16_t c = chars[i];
        if (c >= 0x80) {
            break;
        }
        if (c >= 0x20 && c != u'"' && c != u'\\') {
            out += static_cast<char>(c);
        } else {
            appendEscapedByte(out, static_cast<unsigned char>(c));
        }
    }
    if (i < size) {
        const QByteArray rest = text.mid(i).toUtf8();
        for (const char byte : rest) {
            appendEscapedByte(out, static_cast<unsigned char>(byte));
        }
    }
    out += '"';
}

void appendReal(std::string &out, double value)
{
    // A non-finite number is written as null, which the Reader accepts only for the optional bulk
    // and atro.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The JSON library's own shortest form, so the text matches what its dump() gives.
    std::array<char, 64> buffer {};
    char *end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), end);
}

void appendLog(std::string &out, const MeasurementLog &log)
{
    out += R"({"logNr":)";
    appendInt(out, log.logNr);
    out += R"(,"timestamp":)";
    // Key order here is the order Reader::log expects; adding or moving a key needs the same
    // change there.
    if (log.timestamp) {
        appendIsoDateTime(out, *log.timestamp);
    } else {
        out += "null";
    }
    out += R"(,"moisture":)";
    appendReal(out, log.moisture);
    out += R"(,"moistureUnit":)";
    appendUnit(out, log.moistureUnit);
    out += R"(,"temperature":)";
    appendReal(out, log.temperature);
    out += R"(,"temperatureUnit":)";
    appendUnit(out, log.temperatureUnit);
    out += R"(,"bulk":)";
    if (log.bulk) {
        appendReal(out, *log.bulk);
    } else {
        out += "null";
    }
    out += R"(,"bulkUnit":)";
    if (log.bulkUnit) {
        appendUnit(out, *log.bulkUnit);
    } else {
        out += "null";
    }
    out += R"(,"atro":)";
    if (log.atro) {
        appendReal(out, *log.atro);
    } else {
        out += "null";
    }
    out += R"(,"atroUnit":)";
    if (log.atroUnit) {
        appendUnit(out, *log.atroUnit);
    } else {
        out += "null";
    }
    out += '}';
}

void appendMeasurement(std::string &out, const Measurement &measurement)
{
    // Keys come in the order Reader::measurement expects, and the measurement's id is left out.
    out += R"({"serialNumber":)";
    appendString(out, measurement.serialNumber);
    out += R"(,"additionalData":)";
    appendTextOrNull(out, measurement.additionalData);
    out += R"(,"calibration":)";
    appendString(out, measurement.calibration);
    out += R"(,"sensor":)";
    appendString(out, measurement.sensor);
    out += R"(,"startDateTime":)";
    appendIsoDateTime(out, measurement.startDateTime);
    out += R"(,"endDateTime":)";
    appendIsoDateTime(out, measurement.endDateTime);
    out += R"(,"logs":[)";
    bool first = true;
    for (const MeasurementLog &log : measurement.logs) {
        if (!first) {
            out += ',';
        }
        first = false;
        appendLog(out, log);
    }
    out += R"(],"partnerId":)";
    appendTextOrNull(out, measurement.partnerId);
    out += R"(,"partnerName":)";
    appendTextOrNull(out, measurement.partnerName);
    out += R"(,"imagePath":)";
    appendTextOrNull(out, measurement.imagePath);
    out += R"(,"imageId":)";
    appendTextOrNull(out, measurement.imageId);
    out += '}';
}

void appendSeries(std::string &out, const MeasurementSeries &series)
{
    // id and name are written as null when absent, never omitted, because the Reader requires
    // every key.
    out += R"({"id":)";
    appendTextOrNull(out, series.id);
    out += R"(,"name":)";
    appendTextOrNull(out, series.name);
    out += R"(,"measurements":[)";
    bool first = true;
    for (const Measurement &measurement : series.measurements) {
        if (!first) {
            out += ',';
        }
        first = false;
        appendMeasurement(out, measurement);
    }
    out += "]}";
}

std::string write(const MeasurementSeries &series)
{
    // For example two measurements of 10 logs each reserve 64 + 2 × (320 + 2100) = 4904 bytes; the
    // estimate only saves reallocations.
    std::size_t estimate = 64;
    for (const Measurement &measurement : series.measurements) {
        // A measurement without logs takes about 300 bytes, a log about 200.
        estimate += 320 + 210 * static_cast<std::size_t>(measurement.logs.size());
    }
    std::string out;
    out.reserve(estimate);
    appendSeries(out, series);
    return out;
}

// --- Reading ----------------------------------------------------------------------------------

const char *readSeries(const char *begin, const char *end, MeasurementSeries &series)
{
    // The output is reset before and after the read, so a failed read never leaves a partly read
    // series behind.
    series = MeasurementSeries();
    Reader reader(begin, end);
    if (!reader.series(series)) {
        series = MeasurementSeries();
        return nullptr;
    }
    // Text after the series is left to the caller; tryReadSeries refuses it.
    return reader.position();
}

const char *readMeasurement(const char *begin, const char *end, Measurement &measurement)
{
    // Same contract as readSeries, for a lone measurement.
    measurement = Measurement();
    Reader reader(begin, end);
    if (!reader.oneMeasurement(measurement)) {
        measurement = Measurement();
        return nullptr;
    }
    return reader.position();
}

std::optional<MeasurementSeries> tryReadSeries(const std::string &text)
{
    MeasurementSeries series;
    const char *end = text.data() + text.size();
    // Succeeds only when the series ends exactly at the end of the text, so any trailing
    // character, even white space, gives nullopt.
    if (readSeries(text.data(), end, series) != end) {
        return std::nullopt;
    }
    return series;
}

} // namespace LocalJson
