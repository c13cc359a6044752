#pragma once

#include <QDateTime>

// The time of day, as a service so that tests can fix it.
class Clock
{
public:
    virtual ~Clock() = default;
    // The current local date and time.
    virtual QDateTime now() const = 0;
};
