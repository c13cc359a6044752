#include "util/unit_value_factory.h"

#include "exceptions/format_exception.h"
#include "extensions/double_extension.h"

namespace UnitValueFactory {

std::optional<std::pair<double, Unit>> tryFrom(QStringView text)
{
    for (Unit unit : enumValues<Unit>()) {
        if (const std::optional<double> value = DoubleExtension::tryParseUnit(text, unit)) {
            return std::pair {*value, unit};
        }
    }
    return std::nullopt;
}

std::pair<double, Unit> from(QStringView text)
{
    if (auto result = tryFrom(text)) {
        return *result;
    }
    throw FormatException(QStringLiteral("Can not parse ") + text.toString()
                          + QStringLiteral(" to value and unit"));
}

} // namespace UnitValueFactory
