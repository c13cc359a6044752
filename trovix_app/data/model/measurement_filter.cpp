/*
 * Decides whether a measurement passes the table filter. An absent part of the filter is skipped,
 * and a present partner part rejects any measurement without a partner name.
 */
#include "data/model/measurement_filter.h"

namespace {
// The date and time fields as shown, whatever the value's Qt::TimeSpec.
QDateTime wallClock(const QDateTime &value)
{
    // Rebuilding as UTC keeps the shown fields and drops the offset, so 10:00 at +02:00 and 10:00
    // UTC compare as equal.
    return QDateTime(value.date(), value.time(), Qt::UTC);
}
} // namespace

bool MeasurementFilter::matches(const Measurement &measurement) const
{
    if (from && wallClock(measurement.startDateTime) < wallClock(*from)) {
        return false;
    }
    if (to && wallClock(measurement.endDateTime) > wallClock(*to)) {
        return false;
    }
    if (partnerName) {
        if (!measurement.partnerName) {
            return false;
        }
        return measurement.partnerName->toLower().contains(partnerName->toLower());
    }
    return true;
}
