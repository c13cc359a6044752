#pragma once

#include "data/model/measurement.h"

#include <QDateTime>
#include <QString>

#include <QMetaType>
#include <optional>

// The table filter; the empty filter (all absent) matches every measurement.
struct MeasurementFilter
{
    std::optional<QDateTime> from;
    std::optional<QDateTime> to;
    std::optional<QString> partnerName;

    bool operator==(const MeasurementFilter &) const = default;

    bool isEmpty() const { return !from && !to && !partnerName; }

    // True when the start is at or after `from`, the end at or before `to`, and the partner
    // name contains `partnerName` ignoring case. Times compare by their wall-clock fields
    // (date and time as shown), so a local filter time and a device time agree on what the
    // user sees.
    bool matches(const Measurement &measurement) const;
};

Q_DECLARE_METATYPE(MeasurementFilter)
Q_DECLARE_METATYPE(std::optional<MeasurementFilter>)
