#pragma once

#include <QString>

#include <stdexcept>
#include <string>

// A device transfer that cannot be turned into measurements. what() is
// "ParseException - " followed by the message.
class ParseException : public std::runtime_error
{
public:
    explicit ParseException(const QString &message)
        : std::runtime_error(("ParseException - " + message).toStdString())
        , m_message(message)
    { }

    const QString &message() const { return m_message; }

private:
    QString m_message;
};
