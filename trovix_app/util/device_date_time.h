#pragma once

#include <QDateTime>
#include <QLatin1StringView>
#include <QStringView>

namespace DeviceDateTime {

// Reads a device date-time "yy.MM.dd<separator>HH:mm:ss" (24-hour clock; month, day and the
// time fields may have one or two digits) as a UTC-flagged value holding the device's
// wall-clock fields. The two-digit year goes into the century that puts the value between 80
// years before and 20 years after `now`. Throws FormatException when the text does not match
// or names no real date or time.
QDateTime parse(QStringView text, QStringView separator, const QDateTime &now);

// "yy.MM.dd HH:mm:ss" as in header blocks, relative to the current time.
QDateTime parseHeader(QStringView text);
QDateTime parseHeader(QLatin1StringView text);
// "yy.MM.dd  HH:mm:ss" (two blanks) as in log blocks, relative to the current time.
QDateTime parseLog(QStringView text);
QDateTime parseLog(QLatin1StringView text);

} // namespace DeviceDateTime
