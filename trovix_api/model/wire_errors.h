#pragma once

#include <QString>

#include <optional>
#include <stdexcept>
#include <string>

namespace trovix::api {

// A required field of a record was empty when it was built or missing (or null) when it was
// read.
class MissingFieldError : public std::runtime_error
{
public:
    MissingFieldError(std::string_view recordName, std::string_view fieldName);

    const std::string &recordName() const noexcept { return m_record; }
    const std::string &fieldName() const noexcept { return m_field; }

private:
    std::string m_record;
    std::string m_field;
};

// Building a nested record (or list) of a record failed; the text carries the nested failure.
class NestedBuilderError : public std::runtime_error
{
public:
    NestedBuilderError(std::string_view recordName, std::string_view fieldName, const std::string &nested);

    const std::string &recordName() const noexcept { return m_record; }
    const std::string &fieldName() const noexcept { return m_field; }

private:
    std::string m_record;
    std::string m_field;
};

// An argument that cannot be used: an unknown enumeration name, a date-time that is not UTC.
// message() is the bare message; what() adds the argument name and the value when known.
class InvalidArgumentError : public std::invalid_argument
{
public:
    explicit InvalidArgumentError(const QString &message, const std::optional<QString> &argumentName = {},
                                  const std::optional<QString> &value = {});

    const QString &message() const noexcept { return m_message; }
    const std::optional<QString> &argumentName() const noexcept { return m_name; }
    const std::optional<QString> &value() const noexcept { return m_value; }

private:
    QString m_message;
    std::optional<QString> m_name;
    std::optional<QString> m_value;
};

// JSON that cannot be read as the expected value: not JSON at all, a truncated text, or a
// value of the wrong kind.
class JsonReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace trovix::api
