#include "extensions/double_extension.h"

#include "exceptions/format_exception.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>

namespace DoubleExtension {

namespace {

// Device text is Latin-1 (one byte one character) and arrives as bytes; stored and typed text is
// UTF-16. The readers below work on either without converting one into the other.
inline char16_t codeOf(char c)
{
    return static_cast<unsigned char>(c);
}
inline char16_t codeOf(char16_t c)
{
    return c;
}

// The white space that QChar::isSpace() knows, for either kind of character.
inline bool isSpaceCode(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u == 0x20 || (u >= 0x09 && u <= 0x0D) || u == 0x85 || u == 0xA0;
}
inline bool isSpaceCode(char16_t c)
{
    return QChar::isSpace(c);
}

template<typename Char> std::basic_string_view<Char> trimmedText(std::basic_string_view<Char> text)
{
    while (!text.empty() && isSpaceCode(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpaceCode(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::u16string_view textOf(QStringView text)
{
    return {text.utf16(), static_cast<std::size_t>(text.size())};
}
std::string_view textOf(QLatin1StringView text)
{
    return {text.data(), static_cast<std::size_t>(text.size())};
}

// Plain decimals such as "-12.25" with at most 15 digits: digits / 10^k is exact on both sides,
// so the one division gives the correctly rounded value. False for anything else.
//
// The readers here give their value through `value` and succeed with true: a std::optional<double>
// returned from each of them was written a byte and read back whole, which stalled every call
// of a device transfer's 300,000 values.
template<typename Char> bool fastDecimal(std::basic_string_view<Char> text, double &value)
{
    static constexpr std::array<double, 16> powers {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = 0;
    const bool negative = !text.empty() && codeOf(text[0]) == u'-';
    if (negative || (!text.empty() && codeOf(text[0]) == u'+')) {
        ++i;
    }
    std::int64_t mantissa = 0;
    int digits = 0;
    int fractionDigits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char16_t c = codeOf(text[i]);
        if (c >= u'0' && c <= u'9') {
            if (++digits > 15) {
                return false;
            }
            mantissa = mantissa * 10 + (c - u'0');
            fractionDigits += point ? 1 : 0;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    if (digits == 0) {
        return false;
    }
    const double magnitude = static_cast<double>(mantissa) / powers[static_cast<std::size_t>(fractionDigits)];
    value = negative ? -magnitude : magnitude;
    return true;
}

template<typename Char> bool readDecimal(std::basic_string_view<Char> text, double &result)
{
    text = trimmedText(text);
    if (fastDecimal(text, result)) {
        return true;
    }
    if (!text.empty() && codeOf(text.front()) == u'+') {
        text.remove_prefix(1);
        if (!text.empty() && (codeOf(text.front()) == u'-' || codeOf(text.front()) == u'+')) {
            return false;
        }
    }
    if (text.empty()) {
        return false;
    }
    std::array<char, 64> small {};
    std::string large;
    char *chars = small.data();
    if (text.size() > small.size()) {
        large.resize(text.size());
        chars = large.data();
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = codeOf(text[i]);
        if (c > 0x7F) {
            return false;
        }
        chars[i] = static_cast<char>(c);
    }
    double value = 0;
    const char *end = chars + text.size();
    // Out of range (beyond the largest finite value) is an error here, never an infinity.
    const auto [ptr, ec] = std::from_chars(chars, end, value, std::chars_format::general);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return false;
    }
    result = value;
    return true;
}

template<typename Char> std::optional<double> decimal(std::basic_string_view<Char> text)
{
    double value = 0;
    if (readDecimal(text, value)) {
        return value;
    }
    return std::nullopt;
}

// The labels as Latin-1 bytes ("°" is 0xB0, "³" 0xB3), in the order of Unit.
constexpr std::array<std::string_view, 8> latin1Labels {
    "\xB0"
    "C",
    "\xB0"
    "F",
    "%",
    "kg/m\xB3",
    "g/m\xB3",
    "kg/m\xB3"
    "A",
    "MJ/m\xB3",
    "HL/kg",
};
constexpr std::array<std::string_view, 8> latin1AlternativeLabels {
    "\xB0", "", "", "", "", "kg/m\xB3 A", "", "",
};

enum class LabelResult { ok, labelNotShorter, missingLabel, notANumber };

template<typename Char, typename LabelChar>
LabelResult readWithLabel(std::basic_string_view<Char> text, std::basic_string_view<LabelChar> label,
                          double &value)
{
    if (label.size() >= text.size()) {
        return LabelResult::labelNotShorter;
    }
    const std::size_t rest = text.size() - label.size();
    for (std::size_t i = label.size(); i > 0; --i) {
        if (codeOf(text[rest + i - 1]) != codeOf(label[i - 1])) {
            return LabelResult::missingLabel;
        }
    }
    return readDecimal(text.substr(0, rest), value) ? LabelResult::ok : LabelResult::notANumber;
}

std::u16string_view labelOf(QStringView text)
{
    return textOf(text);
}

[[noreturn]] void throwFor(LabelResult result, QStringView text, QStringView label)
{
    switch (result) {
    case LabelResult::labelNotShorter:
        throw FormatException(QStringLiteral("Given source must be longer than unit label"));
    case LabelResult::missingLabel:
        throw FormatException(QStringLiteral("Given ") + text.toString()
                              + QStringLiteral(" does not end with unit label ") + label.toString());
    case LabelResult::notANumber:
    case LabelResult::ok:
        break;
    }
    throw FormatException(QStringLiteral("Invalid double: ")
                          + text.chopped(label.size()).trimmed().toString());
}

} // namespace

double toPrecision(double value)
{
    // Every double of magnitude 2^52 or more is a whole number: there is nothing to round, and
    // the steps below could overflow near the largest values.
    if (!std::isfinite(value) || std::fabs(value) >= 0x1p52) {
        return value;
    }
    std::array<char, 400> text {};
    // An exact tie at one decimal (x.x5 exactly) is an odd multiple of 0.25 (value * 4 is exact
    // here); printf would round it to even. Two decimals write it exactly ("2.25", "-7.75"),
    // and the tie goes away from zero by writing the next digit up ("2.3", "-7.8").
    const double quarters = value * 4;
    if (quarters == std::trunc(quarters) && std::fmod(quarters, 2.0) != 0.0) {
        const int length = std::snprintf(text.data(), text.size(), "%.2f", value);
        if (length >= 2) {
            const char last = text[static_cast<std::size_t>(length) - 2];
            text[static_cast<std::size_t>(length) - 2] = last == '2' ? '3' : '8';
            text[static_cast<std::size_t>(length) - 1] = '\0';
            return std::strtod(text.data(), nullptr);
        }
    }
    std::snprintf(text.data(), text.size(), "%.1f", value);
    return std::strtod(text.data(), nullptr);
}

QString toShortestString(double value)
{
    QString text;
    appendShortestString(text, value);
    return text;
}

void appendShortestString(QString &out, double value)
{
    if (std::isnan(value)) {
        out += u"NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value > 0 ? QStringView(u"Infinity") : QStringView(u"-Infinity");
        return;
    }
    // The JSON library's shortest round-trip form, as its dump() writes a number.
    std::array<char, 64> buffer {};
    const char *end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out += QLatin1String(buffer.data(), static_cast<qsizetype>(end - buffer.data()));
}

std::optional<double> tryParseDecimal(QStringView text)
{
    return decimal(textOf(text));
}

std::optional<double> tryParseDecimal(QLatin1StringView text)
{
    return decimal(textOf(text));
}

double parseUnitLabel(QStringView text, QStringView label)
{
    double value = 0;
    const LabelResult result = readWithLabel(textOf(text), labelOf(label), value);
    if (result != LabelResult::ok) {
        throwFor(result, text, label);
    }
    return value;
}

double parseUnit(QStringView text, Unit unit)
{
    const QStringView primary = labelView(unit);
    double value = 0;
    LabelResult result = readWithLabel(textOf(text), labelOf(primary), value);
    if (result == LabelResult::ok) {
        return value;
    }
    const QStringView alternative = alternativeLabelView(unit);
    if (!alternative.isEmpty()) {
        result = readWithLabel(textOf(text), labelOf(alternative), value);
        if (result == LabelResult::ok) {
            return value;
        }
        throwFor(result, text, alternative);
    }
    throwFor(result, text, primary);
}

std::optional<double> tryParseUnit(QStringView text, Unit unit)
{
    double value = 0;
    if (readWithLabel(textOf(text), labelOf(labelView(unit)), value) == LabelResult::ok) {
        return value;
    }
    const QStringView alternative = alternativeLabelView(unit);
    if (!alternative.isEmpty()
        && readWithLabel(textOf(text), labelOf(alternative), value) == LabelResult::ok) {
        return value;
    }
    return std::nullopt;
}

bool readUnit(QLatin1StringView text, Unit unit, double &value)
{
    const auto index = static_cast<std::size_t>(unit);
    if (readWithLabel(textOf(text), latin1Labels.at(index), value) == LabelResult::ok) {
        return true;
    }
    const std::string_view alternative = latin1AlternativeLabels.at(index);
    return !alternative.empty() && readWithLabel(textOf(text), alternative, value) == LabelResult::ok;
}

std::optional<double> tryParseUnit(QLatin1StringView text, Unit unit)
{
    double value = 0;
    if (readUnit(text, unit, value)) {
        return value;
    }
    return std::nullopt;
}

} // namespace DoubleExtension
