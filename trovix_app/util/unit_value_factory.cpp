/*
 * Turns a value text into a number and a Unit by trying every Unit in enumValues order and keeping
 * the first that parses. The QStringView form goes through DoubleExtension::tryParseUnit; the
 * Latin-1 form goes through readUnit with out-parameters. from() wraps the same search and throws
 * FormatException when no unit matched.
 */
#include "util/unit_value_factory.h"

#include "exceptions/format_exception.h"
#include "extensions/double_extension.h"

namespace UnitValueFactory {

namespace {

template<typename Text> std::optional<std::pair<double, Unit>> firstUnit(Text text)
{
    // The first unit that parses wins, so where two labels could both match a text, the order of
    // Unit decides between them.
    for (Unit unit : enumValues<Unit>()) {
        if (const std::optional<double> value = DoubleExtension::tryParseUnit(text, unit)) {
            return std::pair {*value, unit};
        }
    }
    return std::nullopt;
}

// The Latin-1 form without an optional in between (see DoubleExtension::readUnit).
bool readLatin1(QLatin1StringView text, double &value, Unit &unit)
{
    for (Unit candidate : enumValues<Unit>()) {
        if (DoubleExtension::readUnit(text, candidate, value)) {
            unit = candidate;
            return true;
        }
    }
    return false;
}

// Marked noreturn so from() may end on this call without a return statement.
[[noreturn]] void cannotParse(const QString &text)
{
    throw FormatException(QStringLiteral("Can not parse ") + text + QStringLiteral(" to value and unit"));
}

} // namespace

std::optional<std::pair<double, Unit>> tryFrom(QStringView text)
{
    return firstUnit(text);
}

std::optional<std::pair<double, Unit>> tryFrom(QLatin1StringView text)
{
    double value = 0;
    // The default Unit is never returned: only a successful readLatin1 leads to a result.
    Unit unit {};
    if (readLatin1(text, value, unit)) {
        return std::pair {value, unit};
    }
    return std::nullopt;
}

std::pair<double, Unit> from(QStringView text)
{
    if (auto result = tryFrom(text)) {
        return *result;
    }
    cannotParse(text.toString());
}

std::pair<double, Unit> from(QLatin1StringView text)
{
    double value = 0;
    Unit unit {};
    if (readLatin1(text, value, unit)) {
        return {value, unit};
    }
    cannotParse(text.toString());
}

} // namespace UnitValueFactory
