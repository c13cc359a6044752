/*
 * Writes and reads JSON text without building a document tree. JsonWriter appends compact JSON to
 * m_out. It keeps a stack with one flag per open object or array saying whether a comma is due,
 * plus m_afterKey so that the value after a key takes none. JsonReader is a pull reader over a
 * string_view: the caller peeks at the next kind, walks objects with beginObject and nextKey and
 * arrays with beginArray and nextElement, and reads scalars as views. integerValue and realValue
 * convert number tokens afterwards, while nesting is counted in m_depth and limited, and read
 * errors throw JsonReadError through fail() with the byte offset.
 */
#include "trovix_api/model/json_text.h"

#include "trovix_api/model/wire_errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace trovix::api {

// --- Writer -----------------------------------------------------------------------------------

void JsonWriter::beforeValue()
{
    // The value completes a key, which already got its comma, so nothing is written.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // At top level the stack is empty and no comma is written; inside a container every value but
    // the first gets one.
    if (!m_hasValue.empty()) {
        if (m_hasValue.back()) {
            m_out += ',';
        }
        m_hasValue.back() = true;
    }
}

void JsonWriter::beginObject()
{
    // The comma belongs to the enclosing container, so it is written before the new level is
    // pushed.
    beforeValue();
    m_out += '{';
    m_hasValue.push_back(false);
}

void JsonWriter::endObject()
{
    // Pops without checking, so begin and end calls must pair up.
    m_hasValue.pop_back();
    m_out += '}';
}

void JsonWriter::beginArray()
{
    beforeValue();
    m_out += '[';
    m_hasValue.push_back(false);
}

void JsonWriter::endArray()
{
    m_hasValue.pop_back();
    m_out += ']';
}

void JsonWriter::key(std::string_view name)
{
    // Only valid inside an object, where the stack is not empty. The name is copied as it is,
    // without escaping.
    if (m_hasValue.back()) {
        m_out += ',';
    }
    m_hasValue.back() = true;
    m_out += '"';
    m_out += name;
    m_out += "\":";
    // Tells the next beforeValue not to put a comma between the key and its value.
    m_afterKey = true;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendEscapedAscii(std::string &out, char16_t c)
{
    switch (c) {
    case u'"':
        out += "\\\"";
        return;
    case u'\\':
        out += "\\\\";
        return;
    case u'\n':
        out += "\\n";
        return;
    case u'\r':
        out += "\\r";
        return;
    case u'\t':
        out += "\\t";
        return;
    case u'\b':
        out += "\\b";
        return;
    case u'\f':
        out += "\\f";
        return;
    default:
        out += "\\u00";
        out += kHex[(c >> 4) & 0xF];
        out += kHex[c & 0xF];
    }
}

} // namespace

void JsonWriter::text(QStringView value)
{
    beforeValue();
    m_out += '"';
    // Re-encodes UTF-16 as UTF-8 by hand: below 0x80 one byte, below 0x800 two (é, U+00E9, becomes
    // C3 A9), a surrogate pair four, and every other unit three.
    const char16_t *p = reinterpret_cast<const char16_t *>(value.utf16());
    const char16_t *end = p + value.size();
    while (p < end) {
        const char16_t c = *p++;
        if (c < 0x80) {
            if (c < 0x20 || c == u'"' || c == u'\\') {
                appendEscapedAscii(m_out, c);
            } else {
                m_out += static_cast<char>(c);
            }
        } else if (c < 0x800) {
            m_out += static_cast<char>(0xC0 | (c >> 6));
            m_out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written F0 9F 98 80.
            const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*p++) - 0xDC00);
            m_out += static_cast<char>(0xF0 | (cp >> 18));
            m_out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            m_out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            m_out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // A lone surrogate cannot be UTF-8: written as the replacement character.
            const char16_t unit = (c >= 0xD800 && c <= 0xDFFF) ? char16_t(0xFFFD) : c;
            m_out += static_cast<char>(0xE0 | (unit >> 12));
            m_out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            m_out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    m_out += '"';
}

void JsonWriter::text(std::string_view utf8)
{
    beforeValue();
    m_out += '"';
    // The bytes are taken to be UTF-8 already. Only bytes below 0x20, quotes and backslashes are
    // changed, and bytes from 0x80 up are copied unchecked.
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == '"' || c == '\\') {
            appendEscapedAscii(m_out, c);
        } else {
            m_out += ch;
        }
    }
    m_out += '"';
}

void JsonWriter::integer(std::int64_t value)
{
    beforeValue();
    // 24 bytes hold any int64, whose longest form is 20 characters with the minus sign.
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    m_out.append(buffer, end);
}

// Non-finite values have no JSON number form, so they get the texts NaN, INF and -INF. Finite ones
// get the shortest round-trip form, with ".0" added when that form looks like an integer.
std::string realText(double value)
{
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "INF" : "-INF";
    }
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, end);
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

void JsonWriter::real(double value)
{
    if (!std::isfinite(value)) {
        // Non-finite values go out as quoted texts, for example "NaN".
        text(std::string_view(realText(value)));
        return;
    }
    beforeValue();
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    const std::string_view written(buffer, static_cast<std::size_t>(end - buffer));
    m_out += written;
    // Without '.' or 'e' the reader would mark the token as an integer, so 3.0 is written 3.0,
    // while 1e+20 keeps its exponent and gets nothing added.
    if (written.find_first_of(".e") == std::string_view::npos) {
        m_out += ".0";
    }
}

void JsonWriter::boolean(bool value)
{
    beforeValue();
    m_out += value ? "true" : "false";
}

// --- Reader -----------------------------------------------------------------------------------

namespace {
// Bounds the nesting of beginObject and beginArray, which also bounds the recursion of skipValue.
constexpr int kMaxDepth = 256;
} // namespace

JsonReader::JsonReader(std::string_view text)
    : m_text(text)
{ }

// Names a kind for use in error messages.
const char *JsonReader::kindName(Kind kind)
{
    switch (kind) {
    case Kind::object:
        return "an object";
    case Kind::array:
        return "an array";
    case Kind::string:
        return "a text";
    case Kind::number:
        return "a number";
    case Kind::boolean:
        return "a boolean";
    case Kind::null:
        return "null";
    }
    return "a value";
}

void JsonReader::fail(const std::string &what) const
{
    // Callers usually move m_pos to the offending byte first, so the message points at it.
    throw JsonReadError(what + " (at byte " + std::to_string(m_pos) + ")");
}

void JsonReader::skipWhitespace()
{
    while (m_pos < m_text.size()) {
        const char c = m_text[m_pos];
        // Only the four JSON whitespace characters are skipped.
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            return;
        }
        ++m_pos;
    }
}

void JsonReader::expect(char c)
{
    skipWhitespace();
    if (m_pos >= m_text.size()) {
        fail(std::string("Unexpected end of JSON, expected '") + c + "'");
    }
    if (m_text[m_pos] != c) {
        fail(std::string("Invalid JSON, expected '") + c + "'");
    }
    ++m_pos;
}

JsonReader::Kind JsonReader::peek()
{
    skipWhitespace();
    if (m_pos >= m_text.size()) {
        fail("Unexpected end of JSON");
    }
    // The kind is decided by the first byte alone; the words true, false and null are checked only
    // when the value is read.
    switch (m_text[m_pos]) {
    case '{':
        return Kind::object;
    case '[':
        return Kind::array;
    case '"':
        return Kind::string;
    case 't':
    case 'f':
        return Kind::boolean;
    case 'n':
        return Kind::null;
    default: {
        const char c = m_text[m_pos];
        if (c == '-' || (c >= '0' && c <= '9')) {
            return Kind::number;
        }
        fail("Invalid JSON value");
    }
    }
}

void JsonReader::beginObject()
{
    // The depth is raised before the brace is checked; nextKey lowers it again at the closing
    // brace.
    if (++m_depth > kMaxDepth) {
        fail("JSON nested too deeply");
    }
    expect('{');
}

bool JsonReader::nextKey(bool &first, std::string_view &key)
{
    // `first` belongs to the caller and starts as true for each object; it decides whether a comma
    // must come before the key.
    skipWhitespace();
    if (m_pos >= m_text.size()) {
        fail("Unexpected end of JSON inside an object");
    }
    // Consuming the closing brace ends the object and its depth level, so the caller's loop just
    // stops.
    if (m_text[m_pos] == '}') {
        ++m_pos;
        --m_depth;
        return false;
    }
    if (!first) {
        expect(',');
        skipWhitespace();
    }
    first = false;
    if (m_pos >= m_text.size() || m_text[m_pos] != '"') {
        fail("Invalid JSON, expected an object key");
    }
    // Keys decode into m_keyScratch, apart from m_scratch, so a key view stays valid while the
    // value after it is read as a text.
    key = readStringToken(m_keyScratch);
    expect(':');
    return true;
}

void JsonReader::beginArray()
{
    if (++m_depth > kMaxDepth) {
        fail("JSON nested too deeply");
    }
    expect('[');
}

bool JsonReader::nextElement(bool &first)
{
    skipWhitespace();
    if (m_pos >= m_text.size()) {
        fail("Unexpected end of JSON inside an array");
    }
    // Same protocol as nextKey: false once ']' is consumed, otherwise the caller reads exactly one
    // element.
    if (m_text[m_pos] == ']') {
        ++m_pos;
        --m_depth;
        return false;
    }
    if (!first) {
        expect(',');
    }
    first = false;
    return true;
}

namespace {

// Both letter cases count; -1 marks a byte that is not a hex digit.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void appendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Length of the valid UTF-8 sequence starting at `p`, or 0.
std::size_t utf8Length(const unsigned char *p, const unsigned char *end)
{
    const unsigned char c = *p;
    std::size_t length = 0;
    char32_t cp = 0;
    // Lead bytes C0, C1 and F5 and above are rejected outright.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, surrogates and values past 0x10FFFF are rejected: E0 80 80 decodes to 0 and
    // fails here.
    if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
        || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
        return 0;
    }
    return length;
}

} // namespace

std::string_view JsonReader::readStringToken(std::string &scratch)
{
    // At the opening quote.
    ++m_pos;
    // Callers have checked the opening quote; start is the first byte of the content.
    const std::size_t start = m_pos;
    const auto *data = reinterpret_cast<const unsigned char *>(m_text.data());
    const auto *end = data + m_text.size();
    bool escaped = false;
    std::size_t i = m_pos;
    // Fast scan: plain characters need no copy.
    while (i < m_text.size()) {
        const unsigned char c = data[i];
        if (c == '"') {
            m_pos = i + 1;
            // With no escape so far, the view points into the input and lives as long as the input
            // does.
            return m_text.substr(start, i - start);
        }
        if (c == '\\') {
            escaped = true;
            break;
        }
        // Raw control bytes are not allowed in a JSON text; m_pos moves to the bad byte so the
        // error reports it.
        if (c < 0x20) {
            m_pos = i;
            fail("Invalid JSON, control character in a text");
        }
        // Multi-byte sequences are checked, not copied.
        if (c >= 0x80) {
            const std::size_t length = utf8Length(data + i, end);
            if (length == 0) {
                m_pos = i;
                fail("Invalid UTF-8 in a JSON text");
            }
            i += length;
        } else {
            ++i;
        }
    }
    if (!escaped) {
        m_pos = i;
        fail("Unexpected end of JSON inside a text");
    }
    // From the first backslash on, the content is decoded into scratch, starting with the plain
    // prefix already scanned. The returned view then lasts only until the next read into the same
    // scratch.
    scratch.assign(m_text.substr(start, i - start));
    while (i < m_text.size()) {
        const unsigned char c = data[i];
        if (c == '"') {
            m_pos = i + 1;
            return scratch;
        }
        if (c < 0x20) {
            m_pos = i;
            fail("Invalid JSON, control character in a text");
        }
        if (c >= 0x80) {
            const std::size_t length = utf8Length(data + i, end);
            if (length == 0) {
                m_pos = i;
                fail("Invalid UTF-8 in a JSON text");
            }
            scratch.append(m_text.substr(i, length));
            i += length;
            continue;
        }
        if (c != '\\') {
            scratch += static_cast<char>(c);
            ++i;
            continue;
        }
        // A backslash as the last byte falls through to the end-of-text error below.
        if (i + 1 >= m_text.size()) {
            break;
        }
        const char e = m_text[i + 1];
        i += 2;
        switch (e) {
        case '"':
            scratch += '"';
            break;
        case '\\':
            scratch += '\\';
            break;
        case '/':
            scratch += '/';
            break;
        case 'b':
            scratch += '\b';
            break;
        case 'f':
            scratch += '\f';
            break;
        case 'n':
            scratch += '\n';
            break;
        case 'r':
            scratch += '\r';
            break;
        case 't':
            scratch += '\t';
            break;
        case 'u': {
            auto readHex4 = [&](std::size_t at) -> int {
                if (at + 4 > m_text.size()) {
                    return -1;
                }
                int value = 0;
                for (std::size_t k = 0; k < 4; ++k) {
                    const int digit = hexDigit(m_text[at + k]);
                    if (digit < 0) {
                        return -1;
                    }
                    value = value * 16 + digit;
                }
                return value;
            };
            const int unit = readHex4(i);
            if (unit < 0) {
                m_pos = i;
                fail("Invalid JSON, bad \\u escape");
            }
            i += 4;
            char32_t cp = static_cast<char32_t>(unit);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const int low = (i + 1 < m_text.size() && m_text[i] == '\\' && m_text[i + 1] == 'u')
                    ? readHex4(i + 2)
                    : -1;
                if (low < 0xDC00 || low > 0xDFFF) {
                    m_pos = i;
                    fail("Invalid JSON, unpaired surrogate");
                }
                i += 6;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                m_pos = i;
                fail("Invalid JSON, unpaired surrogate");
            }
            appendUtf8(scratch, cp);
            break;
        }
        default:
            m_pos = i;
            fail("Invalid JSON, bad escape in a text");
        }
    }
    m_pos = i;
    fail("Unexpected end of JSON inside a text");
}

std::string_view JsonReader::readString()
{
    if (peek() != Kind::string) {
        fail("Expected a JSON text");
    }
    return readStringToken(m_scratch);
}

QString JsonReader::readQString()
{
    const std::string_view text = readString();
    // Texts of at most 24 bytes are looked up in a 256-slot cache indexed by a hash of their
    // bytes, so a repeated short text reuses one QString instead of being converted again. A slot
    // holding other bytes is simply overwritten.
    constexpr std::size_t kCacheSize = 256;
    constexpr std::size_t kMaxCachedLength = 24;
    if (text.size() > kMaxCachedLength) {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    if (m_textCache.empty()) {
        m_textCache.resize(kCacheSize);
    }
    CachedText &slot = m_textCache[hash % kCacheSize];
    // The isNull test makes a never-filled slot, whose bytes are empty, convert instead of
    // matching an empty text.
    if (slot.bytes != text || slot.text.isNull()) {
        slot.bytes.assign(text);
        slot.text = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    return slot.text;
}

JsonReader::Number JsonReader::readNumber()
{
    if (peek() != Kind::number) {
        fail("Expected a JSON number");
    }
    // Only checks the token against the JSON number grammar and returns its view; integerValue or
    // realValue convert it.
    const std::size_t start = m_pos;
    auto digit = [&](std::size_t at) { return at < m_text.size() && m_text[at] >= '0' && m_text[at] <= '9'; };
    bool integer = true;
    if (m_text[m_pos] == '-') {
        ++m_pos;
    }
    if (!digit(m_pos)) {
        fail("Invalid JSON number");
    }
    // A leading 0 stands alone, so for "012" the token ends after "0".
    if (m_text[m_pos] == '0') {
        ++m_pos;
    } else {
        while (digit(m_pos)) {
            ++m_pos;
        }
    }
    if (m_pos < m_text.size() && m_text[m_pos] == '.') {
        integer = false;
        ++m_pos;
        if (!digit(m_pos)) {
            fail("Invalid JSON number");
        }
        while (digit(m_pos)) {
            ++m_pos;
        }
    }
    // A fraction or exponent makes the token non-integer even when its value is whole, so 1.0 and
    // 1e2 both report integer as false.
    if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
        integer = false;
        ++m_pos;
        if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) {
            ++m_pos;
        }
        if (!digit(m_pos)) {
            fail("Invalid JSON number");
        }
        while (digit(m_pos)) {
            ++m_pos;
        }
    }
    return Number {m_text.substr(start, m_pos - start), integer};
}

bool JsonReader::readBoolean()
{
    skipWhitespace();
    // substr stops at the end of the text, so a short remainder fails instead of reading past it.
    if (m_text.substr(m_pos, 4) == "true") {
        m_pos += 4;
        return true;
    }
    if (m_text.substr(m_pos, 5) == "false") {
        m_pos += 5;
        return false;
    }
    fail("Invalid JSON, expected true or false");
}

void JsonReader::readNull()
{
    skipWhitespace();
    if (m_text.substr(m_pos, 4) != "null") {
        fail("Invalid JSON, expected null");
    }
    m_pos += 4;
}

void JsonReader::skipValue()
{
    // Discards one value of any kind with the same checks as a real read, so bad text is still
    // reported.
    switch (peek()) {
    case Kind::object: {
        beginObject();
        bool first = true;
        std::string_view key;
        while (nextKey(first, key)) {
            skipValue();
        }
        return;
    }
    case Kind::array: {
        beginArray();
        bool first = true;
        while (nextElement(first)) {
            skipValue();
        }
        return;
    }
    case Kind::string:
        readString();
        return;
    case Kind::number:
        readNumber();
        return;
    case Kind::boolean:
        readBoolean();
        return;
    case Kind::null:
        readNull();
        return;
    }
}

void JsonReader::expectEnd()
{
    // Only whitespace may follow the top-level value.
    skipWhitespace();
    if (m_pos != m_text.size()) {
        fail("Invalid JSON, unexpected text after the value");
    }
}

std::int64_t integerValue(const JsonReader &reader, std::string_view text)
{
    std::int64_t value = 0;
    // The whole token must parse as int64. A fraction or exponent stops from_chars early, and a
    // value beyond int64 such as 9223372036854775808 sets an error; both fail.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        reader.fail("Integer out of range: " + std::string(text));
    }
    return value;
}

namespace {

// The power of ten of the leading significant digit of a JSON number token that from_chars
// found out of range (so it has at least one digit other than 0), saturated far beyond
// double's range. Works on the text alone, whatever the count of digits.
std::int64_t decimalMagnitude(std::string_view text)
{
    // For 12.5e400 the integer part has two digits, so position starts at 1, the leading '1' gives
    // 1, and the exponent makes 401, which is huge. For 0.0001e-400 the zeros step position from 0
    // down to -4 at the '1', giving -404, which is tiny.
    std::size_t i = text.front() == '-' ? 1 : 0;
    const std::size_t mantissaEnd = std::min(text.find_first_of("eE"), text.size());
    std::int64_t position = 0; // power of ten of the digit at i, counted from the decimal point
    const std::size_t point = text.find('.', i);
    const std::size_t integerEnd = std::min(point, mantissaEnd);
    position = static_cast<std::int64_t>(integerEnd - i) - 1;
    std::optional<std::int64_t> leading;
    for (std::size_t k = i; k < mantissaEnd && !leading; ++k) {
        if (text[k] == '.') {
            continue;
        }
        if (text[k] != '0') {
            leading = position;
        }
        --position;
    }
    // A mantissa of zeros only has magnitude 0.
    if (!leading) {
        return 0;
    }
    std::int64_t exponent = 0;
    if (mantissaEnd < text.size()) {
        std::size_t k = mantissaEnd + 1;
        const bool negative = k < text.size() && text[k] == '-';
        if (k < text.size() && (text[k] == '+' || text[k] == '-')) {
            ++k;
        }
        // Saturating keeps a very long exponent from overflowing int64, and a billion is far
        // beyond any double exponent.
        constexpr std::int64_t kSaturated = 1'000'000'000;
        for (; k < text.size(); ++k) {
            exponent = std::min(kSaturated, exponent * 10 + (text[k] - '0'));
        }
        if (negative) {
            exponent = -exponent;
        }
    }
    return *leading + exponent;
}

} // namespace

double realValue(const JsonReader &reader, std::string_view text)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only a fully consumed token that is merely out of range comes here; any other error fails
    // below.
    if (ec == std::errc::result_out_of_range && end == text.data() + text.size()) {
        // Beyond double's range. Whether the value is huge or tiny follows from where its first
        // significant digit stands, not from the sign of the exponent: "1000…0e-5" with 400
        // digits is huge, "0.000…01" is tiny.
        if (decimalMagnitude(text) > 0) {
            // Quotes at most 64 bytes of the token, adding an ellipsis when it is cut.
            reader.fail("Number out of range: " + std::string(text.substr(0, 64))
                        + (text.size() > 64 ? "…" : ""));
        }
        // A tiny value becomes zero with the token's sign, so -1e-400 gives -0.0.
        return text.front() == '-' ? -0.0 : 0.0;
    }
    if (ec != std::errc() || end != text.data() + text.size()) {
        reader.fail("Invalid number: " + std::string(text));
    }
    return value;
}

} // namespace trovix::api
