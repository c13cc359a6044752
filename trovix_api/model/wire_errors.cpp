/*
 * Builds the what() text of the three error types from their parts and keeps the parts too, so
 * callers can read the record, field, argument name or value without parsing the message.
 */
#include "trovix_api/model/wire_errors.h"

namespace trovix::api {

namespace {

// Adds double quotes around the text as it stands, with no escaping.
std::string quoted(std::string_view text)
{
    std::string result;
    result.reserve(text.size() + 2);
    result += '"';
    result += text;
    result += '"';
    return result;
}

std::string invalidArgumentText(const QString &message, const std::optional<QString> &name,
                                const std::optional<QString> &value)
{
    // With name "role", message "Unknown name" and value "X", this gives "Invalid argument (role):
    // Unknown name: X"; without a name it reads "Invalid argument(s): Unknown name: X".
    QString text = name ? QStringLiteral("Invalid argument (%1): %2").arg(*name, message)
                        : QStringLiteral("Invalid argument(s): %1").arg(message);
    if (value) {
        text += QStringLiteral(": ") + *value;
    }
    return text.toStdString();
}

} // namespace

// For record "User" and field "email": Tried to construct class "User" with null for non-nullable
// field "email".
MissingFieldError::MissingFieldError(std::string_view recordName, std::string_view fieldName)
    : std::runtime_error("Tried to construct class " + quoted(recordName)
                         + " with null for non-nullable field " + quoted(fieldName) + ".")
    , m_record(recordName)
    , m_field(fieldName)
{ }

NestedBuilderError::NestedBuilderError(std::string_view recordName, std::string_view fieldName,
                                       const std::string &nested)
    : std::runtime_error("Tried to build class " + quoted(recordName) + " but nested builder for field "
                         + quoted(fieldName) + " threw: " + nested)
    , m_record(recordName)
    , m_field(fieldName)
{ }

InvalidArgumentError::InvalidArgumentError(const QString &message, const std::optional<QString> &argumentName,
                                           const std::optional<QString> &value)
    : std::invalid_argument(invalidArgumentText(message, argumentName, value))
    , m_message(message)
    , m_name(argumentName)
    , m_value(value)
{ }

} // namespace trovix::api
