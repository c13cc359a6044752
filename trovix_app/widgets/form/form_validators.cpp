/*
 * Validators are closures over a QVariant that answer nullopt to pass, or a fixed message to
 * refuse; compose chains them.
 */
#include "widgets/form/form_validators.h"

#include <cmath>

namespace FormValidators {

namespace {
QString textOf(const QVariant &value)
{
    // A null or invalid value reads as an empty text, which every number check refuses.
    return value.isValid() && !value.isNull() ? value.toString() : QString();
}
} // namespace

Validator required()
{
    return [](const QVariant &value) -> std::optional<QString> {
        if (!value.isValid() || value.isNull()) {
            return requiredMessage;
        }
        // Only a string is checked for blanks; any other type, such as an int of 0, passes once it
        // is non-null.
        if (value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty()) {
            return requiredMessage;
        }
        return std::nullopt;
    };
}

Validator positiveNumber()
{
    return [](const QVariant &value) -> std::optional<QString> {
        const QString text = textOf(value).trimmed();
        bool ok = false;
        const double number = text.toDouble(&ok);
        // Blanks around the number are allowed. "0", "-1", a text that does not parse, and a
        // parsed value that is infinite or NaN are refused.
        if (text.isEmpty() || !ok || !std::isfinite(number) || number <= 0) {
            return positiveNumberMessage;
        }
        return std::nullopt;
    };
}

Validator positiveInteger()
{
    return [](const QVariant &value) -> std::optional<QString> {
        const std::optional<int> number = toInt(value);
        if (!number || *number <= 0) {
            return positiveNumberMessage;
        }
        return std::nullopt;
    };
}

Validator compose(std::vector<Validator> validators)
{
    return [validators = std::move(validators)](const QVariant &value) -> std::optional<QString> {
        // Later validators do not run once one refuses; an empty list passes every value.
        for (const Validator &validator : validators) {
            if (std::optional<QString> message = validator(value)) {
                return message;
            }
        }
        return std::nullopt;
    };
}

std::optional<int> toInt(const QVariant &value)
{
    const QString text = textOf(value).trimmed();
    bool ok = false;
    // Base 10 within the int range: "3.5", "0x10" and "2147483648" each give none.
    const int number = text.toInt(&ok, 10);
    if (text.isEmpty() || !ok) {
        return std::nullopt;
    }
    return number;
}

} // namespace FormValidators
