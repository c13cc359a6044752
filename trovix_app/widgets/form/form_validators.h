#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <vector>

// Checks of a form field's value. A validator answers the message to show, or none when the
// value passes. The messages are the form kit's own and English in every interface language.
namespace FormValidators {

using Validator = std::function<std::optional<QString>(const QVariant &value)>;

inline const QString requiredMessage = QStringLiteral("This field cannot be empty.");
inline const QString positiveNumberMessage = QStringLiteral("Value must be a positive number.");

// Refuses no value and a text that is empty or only blanks.
Validator required();
// Refuses no value, a text that is no number, and a number of 0 or less.
Validator positiveNumber();
// Like positiveNumber(), and also refuses a number that is no whole number or that does not fit
// an int: the value is read as an int afterwards, where a fraction would be lost.
Validator positiveInteger();
// The first message of the given validators, in order.
Validator compose(std::vector<Validator> validators);

// The int a text denotes (surrounding blanks allowed), or none.
std::optional<int> toInt(const QVariant &value);

} // namespace FormValidators
