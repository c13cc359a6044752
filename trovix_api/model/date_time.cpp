/*
 * Converts between wire date-time texts and DateTime or Date values. parseIso reads an ISO-8601
 * date or date-time into a Parsed record of fields and an optional offset, checking ranges as it
 * goes. parseDateTime and Date::parse then turn those fields into an instant or a calendar date.
 * Zoned texts go through the day-count conversions daysFromCivil and civilFromDays, and unzoned
 * ones through Qt's local time. formatUtcDateTime goes the other way: it splits epoch milliseconds
 * into days and time of day and writes fixed-width fields with appendPadded, and each read failure
 * throws JsonReadError through invalid().
 */
#include "trovix_api/model/date_time.h"

#include "trovix_api/model/wire_errors.h"

#include <QHash>
#include <QTimeZone>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace trovix::api {

namespace {

// The day splitting in formatUtcDateTime, msecsOf and Date::parse takes every day to have exactly
// this many milliseconds.
constexpr std::int64_t kMsPerDay = 86'400'000;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so February's leap day falls at the end of a counting year.
    // Traced, 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and then 584388 +
    // 135080 - 719468 = 0.
    y -= m <= 2;
    // Floor division for negative years, so an era is always a whole 400-year block and yoe stays
    // in 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil
{
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Inverse of daysFromCivil. civilFromDays(-1) goes through era 4, doe 135079, yoe 369, doy 305 and
// mp 9 to day 31, month 12, year 1969.
constexpr Civil civilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // Months 1 and 2 belong to a counting year that began the previous March, so the calendar year
    // moves on by one.
    return Civil {y + (m <= 2), m, d};
}

// Appends the decimal digits of a non-negative value, left-padded with zeros to `width`. Digits
// come out last first and are copied back in reverse, so appendPadded(out, 7, 2) adds "07". A
// longer value is never cut: 12345 with width 4 adds "12345".
void appendPadded(std::string &out, std::int64_t value, int width)
{
    char buffer[24];
    int length = 0;
    do {
        buffer[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = length; i < width; ++i) {
        out += '0';
    }
    while (length > 0) {
        out += buffer[--length];
    }
}

bool isLeap(std::int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(std::int64_t y, unsigned m)
{
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Index m - 1 needs a month from 1 to 12; parseIso checks the month before it calls this.
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Fields as read from the text. The year may have a sign and six digits and the hour may be 24, so
// these are not kept in QDate or QTime.
struct Parsed
{
    std::int64_t year = 0;
    unsigned month = 1;
    unsigned day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int microsecond = 0;
    bool hasZone = false;
    int offsetMinutes = 0; // east of UTC
};

// The message quotes at most 64 bytes of the text.
[[noreturn]] void invalid(std::string_view text)
{
    throw JsonReadError("Invalid date-time text: \"" + std::string(text.substr(0, 64)) + "\"");
}

Parsed parseIso(std::string_view text)
{
    Parsed p;
    std::size_t i = 0;
    // Reads exactly `count` digits at i and moves past them, failing on a short text or a
    // non-digit.
    auto digits = [&](std::size_t count) -> int {
        if (i + count > text.size()) {
            invalid(text);
        }
        int value = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const char c = text[i + k];
            if (c < '0' || c > '9') {
                invalid(text);
            }
            value = value * 10 + (c - '0');
        }
        i += count;
        return value;
    };
    auto at = [&](char c) { return i < text.size() && text[i] == c; };
    auto isDigitAt = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };

    // Year: four digits, or a sign and four to six digits.
    bool negative = false;
    bool signedYear = false;
    if (at('+') || at('-')) {
        negative = text[i] == '-';
        signedYear = true;
        ++i;
    }
    // A signed year has four to six digits; an unsigned one four (so that the compact form
    // 20240305 reads too).
    std::size_t yearDigits = 0;
    while (isDigitAt(i + yearDigits)) {
        ++yearDigits;
    }
    if (yearDigits < 4) {
        invalid(text);
    }
    // An unsigned year takes exactly four digits even when more follow, so in 20240305 the year is
    // 2024 and 0305 is read as month and day.
    const std::size_t take = signedYear ? std::min<std::size_t>(yearDigits, 6) : 4;
    p.year = digits(take);
    if (negative) {
        p.year = -p.year;
    }
    // The first separator decides the form: after a '-' the day must also be preceded by '-', and
    // without one the compact form follows.
    const bool dashes = at('-');
    if (dashes) {
        ++i;
    }
    p.month = static_cast<unsigned>(digits(2));
    if (dashes) {
        if (!at('-')) {
            invalid(text);
        }
        ++i;
    }
    p.day = static_cast<unsigned>(digits(2));
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > daysInMonth(p.year, p.month)) {
        invalid(text);
    }
    // A date alone ends here, with time 00:00 and no zone.
    if (i == text.size()) {
        return p;
    }
    if (!at('T') && !at('t') && !at(' ')) {
        invalid(text);
    }
    ++i;
    p.hour = digits(2);
    // Each colon is optional and checked on its own, so 0708 and 07:0809 read as well as 07:08:09.
    if (at(':')) {
        ++i;
    }
    if (isDigitAt(i)) {
        p.minute = digits(2);
        if (at(':')) {
            ++i;
        }
        if (isDigitAt(i)) {
            p.second = digits(2);
            if (at('.') || at(',')) {
                ++i;
                if (!isDigitAt(i)) {
                    invalid(text);
                }
                // Up to six fraction digits are kept, later ones are read and dropped, and the
                // rest is padded to six. ".01" gives 010000, which is 10 ms and 0 µs; ".0123456"
                // gives 012345, which is 12 ms and 345 µs.
                int fraction = 0;
                int count = 0;
                while (isDigitAt(i)) {
                    if (count < 6) {
                        fraction = fraction * 10 + (text[i] - '0');
                        ++count;
                    }
                    ++i;
                }
                while (count < 6) {
                    fraction *= 10;
                    ++count;
                }
                p.millisecond = fraction / 1000;
                p.microsecond = fraction % 1000;
            }
        }
    }
    // Hour 24 is accepted only as 24:00:00 with a zero fraction, meaning the end of the day.
    if (p.hour > 24 || p.minute > 59 || p.second > 59
        || (p.hour == 24 && (p.minute || p.second || p.millisecond || p.microsecond))) {
        invalid(text);
    }
    if (at(' ')) {
        ++i;
    }
    if (at('Z') || at('z')) {
        ++i;
        p.hasZone = true;
    } else if (at('+') || at('-')) {
        // The offset may be +hh, +hhmm or +hh:mm; "-05:30" gives offsetMinutes -330.
        const int sign = text[i] == '-' ? -1 : 1;
        ++i;
        const int hours = digits(2);
        int minutes = 0;
        if (at(':')) {
            ++i;
            minutes = digits(2);
        } else if (isDigitAt(i)) {
            minutes = digits(2);
        }
        if (hours > 23 || minutes > 59) {
            invalid(text);
        }
        p.hasZone = true;
        p.offsetMinutes = sign * (hours * 60 + minutes);
    }
    // Anything left after the optional zone fails the whole text.
    if (i != text.size()) {
        invalid(text);
    }
    return p;
}

// Epoch milliseconds of the fields minus the offset, so 12:00 at +02:00 becomes 10:00 UTC. Hour 24
// just adds a full day, and the microseconds are left to the caller.
std::int64_t msecsOf(const Parsed &p)
{
    return daysFromCivil(p.year, p.month, p.day) * kMsPerDay
        + ((static_cast<std::int64_t>(p.hour) * 60 + p.minute) * 60 + p.second) * 1000 + p.millisecond
        - static_cast<std::int64_t>(p.offsetMinutes) * 60'000;
}

} // namespace

// Hashes each part that operator== compares: the QDateTime, the microseconds and the UTC flag.
std::size_t qHash(const DateTime &value, std::size_t seed) noexcept
{
    return ::qHash(value.toQDateTime(), seed) ^ ::qHash(value.microsecond())
        ^ (value.isUtc() ? 0x5bd1e995u : 0u);
}

std::string formatUtcDateTime(const DateTime &value)
{
    // Local or offset values are refused rather than converted, so the caller must hand over UTC.
    if (!value.isValid() || !value.isUtc()) {
        throw InvalidArgumentError(QStringLiteral("Must be in utc for serialization."),
                                   QStringLiteral("dateTime"),
                                   value.isValid() ? value.toQDateTime().toString(Qt::ISODateWithMs)
                                                   : QStringLiteral("invalid date-time"));
    }
    const std::int64_t msecs = value.toQDateTime().toMSecsSinceEpoch();
    std::int64_t days = msecs / kMsPerDay;
    // Division truncates toward zero, so a negative remainder is moved into the previous day. -1
    // ms becomes day -1 at 86399999 ms and is written 1969-12-31T23:59:59.999Z.
    std::int64_t rest = msecs % kMsPerDay;
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    const Civil civil = civilFromDays(days);
    std::string out;
    out.reserve(32);
    // Years 0 to 9999 get four digits, and -9999 to -1 get a minus and four digits. Any other year
    // gets a sign and six digits, so 12345 becomes +012345.
    if (civil.year >= 0 && civil.year <= 9999) {
        appendPadded(out, civil.year, 4);
    } else if (civil.year < 0 && civil.year >= -9999) {
        out += '-';
        appendPadded(out, -civil.year, 4);
    } else {
        out += civil.year < 0 ? '-' : '+';
        appendPadded(out, std::llabs(civil.year), 6);
    }
    out += '-';
    appendPadded(out, civil.month, 2);
    out += '-';
    appendPadded(out, civil.day, 2);
    out += 'T';
    appendPadded(out, rest / 3'600'000, 2);
    out += ':';
    appendPadded(out, rest / 60'000 % 60, 2);
    out += ':';
    appendPadded(out, rest / 1000 % 60, 2);
    out += '.';
    appendPadded(out, rest % 1000, 3);
    // Non-zero microseconds extend the three millisecond digits to six, so 10 ms and 5 µs end in
    // .010005Z.
    if (value.microsecond() != 0) {
        appendPadded(out, value.microsecond(), 3);
    }
    out += 'Z';
    return out;
}

DateTime parseDateTime(std::string_view text)
{
    const Parsed p = parseIso(text);
    // A zoned text never goes through Qt's calendar, so six-digit years work on this path.
    if (p.hasZone) {
        return DateTime(QDateTime::fromMSecsSinceEpoch(msecsOf(p), Qt::UTC), p.microsecond);
    }
    // No zone: the machine's local time at that wall-clock reading.
    if (p.year < -9999 || p.year > 9999) {
        // Unzoned texts go through QDate and local time, and only years -9999 to 9999 are accepted
        // for them.
        invalid(text);
    }
    // The reading is taken as wall-clock fields, not as time elapsed since midnight: on the days
    // the clocks change, those two differ by the change. Hour 24 is the next day's midnight.
    QDate date(static_cast<int>(p.year), static_cast<int>(p.month), static_cast<int>(p.day));
    QTime time(p.hour, p.minute, p.second, p.millisecond);
    if (p.hour == 24) {
        date = date.addDays(1);
        time = QTime(0, 0);
    }
    // The wall-clock reading depends on the machine's zone rules; the result is always converted
    // to UTC.
    const QDateTime local(date, time, Qt::LocalTime);
    return DateTime(local.toUTC(), p.microsecond);
}

std::size_t qHash(const Date &date, std::size_t seed) noexcept
{
    // Combines the hashes of the three fields that operator== compares.
    return ::qHash(date.year(), seed) ^ ::qHash(date.month(), seed) ^ ::qHash(date.day(), seed);
}

QString Date::toString() const
{
    // Only month and day are padded, so year 987 is written 987-03-05 and a negative year keeps
    // its minus.
    return QStringLiteral("%1-%2-%3")
        .arg(m_year)
        .arg(m_month, 2, 10, QLatin1Char('0'))
        .arg(m_day, 2, 10, QLatin1Char('0'));
}

Date Date::parse(std::string_view text)
{
    Parsed p = parseIso(text);
    // A non-zero offset moves the text to the date of its UTC instant. 2024-03-05T23:00-02:00 is
    // 2024-03-06T01:00Z, so the result is 2024-03-06.
    if (p.hasZone && p.offsetMinutes != 0) {
        std::int64_t msecs = msecsOf(p);
        std::int64_t days = msecs / kMsPerDay;
        // Floor division for instants before 1970, so -1 ms lands on 1969-12-31.
        if (msecs % kMsPerDay < 0) {
            --days;
        }
        const Civil civil = civilFromDays(days);
        return Date(static_cast<int>(civil.year), static_cast<int>(civil.month), static_cast<int>(civil.day));
    }
    // Without zone or in UTC: the date as written (hour 24 is the start of the next day).
    if (p.hour == 24) {
        // Hour 24 moves to the next day through the day count, which handles month and year ends:
        // 2024-02-28T24:00 gives 2024-02-29.
        const Civil civil = civilFromDays(daysFromCivil(p.year, p.month, p.day) + 1);
        return Date(static_cast<int>(civil.year), static_cast<int>(civil.month), static_cast<int>(civil.day));
    }
    return Date(static_cast<int>(p.year), static_cast<int>(p.month), static_cast<int>(p.day));
}

} // namespace trovix::api
