#include "extensions/double_extension.h"

#include "exceptions/format_exception.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

namespace DoubleExtension {

namespace {

enum class LabelResult { ok, labelNotShorter, missingLabel, notANumber };

LabelResult readWithLabel(QStringView text, QStringView label, double &value)
{
    if (label.size() >= text.size()) {
        return LabelResult::labelNotShorter;
    }
    if (text.back() != label.back() || !text.endsWith(label)) {
        return LabelResult::missingLabel;
    }
    const std::optional<double> number = tryParseDecimal(text.chopped(label.size()));
    if (!number) {
        return LabelResult::notANumber;
    }
    value = *number;
    return LabelResult::ok;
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
    if (!std::isfinite(value)) {
        return value;
    }
    // An exact tie at one decimal (x.x5 exactly) is an odd multiple of 0.25; printf would round
    // it to even, the product rounds it away from zero. value * 4 and value * 10 are exact here.
    const double quarters = value * 4;
    if (quarters == std::trunc(quarters) && std::fmod(quarters, 2.0) != 0.0) {
        return std::round(value * 10) / 10;
    }
    std::array<char, 400> text {};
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

namespace {

// Plain decimals such as "-12.25" with at most 15 digits: digits / 10^k is exact on both sides,
// so the one division gives the correctly rounded value. None for anything else.
std::optional<double> fastDecimal(QStringView text)
{
    static constexpr std::array<double, 16> powers {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                    1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == u'-';
    if (negative || (!text.isEmpty() && text[0] == u'+')) {
        ++i;
    }
    std::int64_t mantissa = 0;
    int digits = 0;
    int fractionDigits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9') {
            if (++digits > 15) {
                return std::nullopt;
            }
            mantissa = mantissa * 10 + (c - u'0');
            fractionDigits += point ? 1 : 0;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0) {
        return std::nullopt;
    }
    const double value = static_cast<double>(mantissa) / powers[static_cast<std::size_t>(fractionDigits)];
    return negative ? -value : value;
}

} // namespace

std::optional<double> tryParseDecimal(QStringView text)
{
    text = text.trimmed();
    if (const std::optional<double> value = fastDecimal(text)) {
        return value;
    }
    if (text.startsWith(u'+')) {
        text = text.mid(1);
        if (text.startsWith(u'-') || text.startsWith(u'+')) {
            return std::nullopt;
        }
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    std::array<char, 64> small {};
    std::string large;
    char *chars = small.data();
    if (text.size() > static_cast<qsizetype>(small.size())) {
        large.resize(static_cast<std::size_t>(text.size()));
        chars = large.data();
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c > 0x7F) {
            return std::nullopt;
        }
        chars[i] = static_cast<char>(c);
    }
    double value = 0;
    const char *end = chars + text.size();
    const auto [ptr, ec] = std::from_chars(chars, end, value, std::chars_format::general);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

double parseUnitLabel(QStringView text, QStringView label)
{
    double value = 0;
    const LabelResult result = readWithLabel(text, label, value);
    if (result != LabelResult::ok) {
        throwFor(result, text, label);
    }
    return value;
}

double parseUnit(QStringView text, Unit unit)
{
    const QStringView primary = labelView(unit);
    double value = 0;
    LabelResult result = readWithLabel(text, primary, value);
    if (result == LabelResult::ok) {
        return value;
    }
    const QStringView alternative = alternativeLabelView(unit);
    if (!alternative.isEmpty()) {
        result = readWithLabel(text, alternative, value);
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
    if (readWithLabel(text, labelView(unit), value) == LabelResult::ok) {
        return value;
    }
    const QStringView alternative = alternativeLabelView(unit);
    if (!alternative.isEmpty() && readWithLabel(text, alternative, value) == LabelResult::ok) {
        return value;
    }
    return std::nullopt;
}

} // namespace DoubleExtension
