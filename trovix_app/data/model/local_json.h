#pragma once

// The local JSON text of series, measurements and logs, written and read without a JSON tree.
//
// The writer gives byte for byte what dumping toMap() gives (same key order, numbers in their
// shortest round-trip form with ".0" for whole values, null for absent values). The reader
// takes only that exact form; on anything else it gives up, and the caller reads the text
// through the JSON tree, which accepts every valid variant and names what is wrong.

#include "data/model/measurement_series.h"

#include <QDateTime>
#include <QStringView>

#include <optional>
#include <string>

namespace LocalJson {

void appendString(std::string &out, QStringView text);
// Non-finite values are written as null.
void appendReal(std::string &out, double value);
void appendLog(std::string &out, const MeasurementLog &log);
void appendMeasurement(std::string &out, const Measurement &measurement);
void appendSeries(std::string &out, const MeasurementSeries &series);

std::string write(const MeasurementSeries &series);

// The fields of a valid value as its date() and time() give them (worked out directly from the
// milliseconds for UTC-flagged values).
struct DateTimeFields
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
};
DateTimeFields dateTimeFields(const QDateTime &value);

// "yyyy-MM-ddTHH:mm:ss.zzz" of the value's own fields and "Z" for UTC-flagged values, written
// into `buffer` (at least 32 characters). Gives the length, or -1 for values this form does not
// cover (invalid ones, years outside 1000..9999): those need QDateTime::toString.
int formatIsoDateTime(char *buffer, const QDateTime &value);
// Reads exactly "yyyy-MM-ddTHH:mm:ss.zzzZ" as a UTC-flagged value. False for anything else,
// including texts QDateTime::fromString would still read.
bool parseUtcIsoDateTime(const char *text, qsizetype size, QDateTime &value);

// Reads a series in exactly the form write() gives, from [begin, end). Gives the position just
// past the series and fills `series` (every measurement with a new id, logs sorted by number);
// nullptr when the text differs from that form in any way.
const char *readSeries(const char *begin, const char *end, MeasurementSeries &series);
// Reads one measurement in exactly the form appendMeasurement() gives, from [begin, end); the
// position just past it, or nullptr when the text differs from that form.
const char *readMeasurement(const char *begin, const char *end, Measurement &measurement);
// The whole text is one series in write()'s form; none otherwise.
std::optional<MeasurementSeries> tryReadSeries(const std::string &text);

} // namespace LocalJson
