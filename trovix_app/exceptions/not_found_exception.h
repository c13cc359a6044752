#pragma once

#include <QString>

#include <stdexcept>

// The record an operation names does not exist (updating a local partner whose id is not
// stored). what() is the message.
class NotFoundException : public std::runtime_error
{
public:
    explicit NotFoundException(const QString &message)
        : std::runtime_error(message.toStdString())
    { }
};
