#pragma once

#include <QString>

#include <optional>

namespace StringExtension {

// True when the text is present and not empty (a single blank counts as not empty).
inline bool isNotEmptyOrNull(const std::optional<QString> &text)
{
    return text.has_value() && !text->isEmpty();
}

} // namespace StringExtension
