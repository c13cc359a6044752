#pragma once

#include <QString>

#include <stdexcept>

// Text that does not have the expected form (a value text without a known unit, a date that
// does not match, stored JSON that cannot be read). what() is the message.
class FormatException : public std::runtime_error
{
public:
    explicit FormatException(const QString &message)
        : std::runtime_error(message.toStdString())
    { }
};
