/*
 * Helpers over nlohmann's ordered_json that read typed fields out of a parsed object and write
 * optional values back. Every lookup goes through find, which treats a missing key and a JSON null
 * alike. The required readers turn that into a missing-value error and the optional ones into
 * nullopt. Both then check the type through text, real or unit. Errors raised by the library while
 * parsing are rethrown as FormatException carrying the library's message.
 */
#pragma once

// Reading and writing the fields of the local JSON forms. Every read failure throws
// FormatException naming the key.

#include "data/model/unit.h"
#include "exceptions/format_exception.h"

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace JsonFields {

using Json = nlohmann::ordered_json;

// `what` only names the value in the message; the check does not look inside the object.
inline void requireObject(const Json &value, const char *what)
{
    if (!value.is_object()) {
        throw FormatException(QStringLiteral("Expected a JSON object for %1").arg(QLatin1String(what)));
    }
}

inline Json parse(const QString &text, const char *what)
{
    try {
        // toStdString hands the parser UTF-8 bytes, and any library exception, parse errors among
        // them, becomes FormatException.
        return Json::parse(text.toStdString());
    } catch (const Json::exception &error) {
        throw FormatException(QStringLiteral("Invalid JSON for %1: %2")
                                  .arg(QLatin1String(what), QString::fromUtf8(error.what())));
    }
}

inline QString dump(const Json &value)
{
    return QString::fromStdString(value.dump());
}

// The value under `key`, or nullptr when the key is missing or null.
inline const Json *find(const Json &object, const char *key)
{
    const auto it = object.find(key);
    // A null counts as absent, so an optional field written as null reads back as nullopt.
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

inline const Json &require(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value) {
        throw FormatException(QStringLiteral("Missing value for \"%1\"").arg(QLatin1String(key)));
    }
    return *value;
}

[[noreturn]] inline void wrongType(const char *key, const char *expected)
{
    throw FormatException(
        QStringLiteral("Value of \"%1\" is not %2").arg(QLatin1String(key), QLatin1String(expected)));
}

inline QString text(const Json &value, const char *key)
{
    if (!value.is_string()) {
        wrongType(key, "a string");
    }
    return QString::fromStdString(value.get_ref<const std::string &>());
}

inline QString requiredText(const Json &object, const char *key)
{
    return text(require(object, key), key);
}

inline std::optional<QString> optionalText(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value) {
        return std::nullopt;
    }
    return text(*value, key);
}

inline double real(const Json &value, const char *key)
{
    if (!value.is_number()) {
        wrongType(key, "a number");
    }
    // Integers pass is_number too, so 5 reads as 5.0; a non-finite value fails as a wrong type.
    const double number = value.get<double>();
    if (!std::isfinite(number)) {
        wrongType(key, "a finite number");
    }
    return number;
}

inline double requiredReal(const Json &object, const char *key)
{
    return real(require(object, key), key);
}

inline std::optional<double> optionalReal(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value) {
        return std::nullopt;
    }
    return real(*value, key);
}

inline int requiredInt(const Json &object, const char *key)
{
    const Json &value = require(object, key);
    // Unsigned and signed JSON integers are checked separately, so 3000000000 (unsigned, above
    // INT_MAX) and -3000000000 both fail instead of wrapping; a float such as 2.0 takes neither
    // branch and fails too.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
            return static_cast<int>(number);
        }
    } else if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()) {
            return static_cast<int>(number);
        }
    }
    // Out-of-range integers end here as well as non-integers, so both report "not an integer".
    wrongType(key, "an integer");
}

inline Unit unit(const Json &value, const char *key)
{
    const QString labelText = text(value, key);
    // The stored label text must match a known unit; an unknown label is a format error, not
    // nullopt.
    if (const std::optional<Unit> found = unitFromLabel(labelText)) {
        return *found;
    }
    throw FormatException(
        QStringLiteral("Unknown unit \"%1\" for \"%2\"").arg(labelText, QLatin1String(key)));
}

inline Unit requiredUnit(const Json &object, const char *key)
{
    return unit(require(object, key), key);
}

inline std::optional<Unit> optionalUnit(const Json &object, const char *key)
{
    const Json *value = find(object, key);
    if (!value) {
        return std::nullopt;
    }
    return unit(*value, key);
}

template<typename T, typename ToJson> Json orNull(const std::optional<T> &value, ToJson toJson)
{
    // An empty optional becomes JSON null, the form that find later reads back as absent.
    return value ? toJson(*value) : Json(nullptr);
}

inline Json textOrNull(const std::optional<QString> &value)
{
    // toStdString encodes the text as UTF-8 for the JSON value.
    return value ? Json(value->toStdString()) : Json(nullptr);
}

} // namespace JsonFields
