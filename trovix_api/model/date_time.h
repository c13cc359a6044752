#pragma once

#include <QDateTime>
#include <QString>

#include <compare>
#include <cstddef>
#include <string>
#include <string_view>

namespace trovix::api {

// A date-time of a wire record: a QDateTime (milliseconds) plus the microseconds within its
// millisecond, because the wire form carries microseconds. Converts from and to QDateTime.
// Two values are equal when they are the same instant with the same UTC flag.
class DateTime
{
public:
    DateTime() = default;
    DateTime(QDateTime value) // NOLINT(google-explicit-constructor): used like a QDateTime
        : m_value(std::move(value))
    { }
    // `microsecond` is 0 to 999: the microseconds beyond the value's milliseconds.
    DateTime(QDateTime value, int microsecond)
        : m_value(std::move(value))
        , m_microsecond(microsecond)
    { }

    const QDateTime &toQDateTime() const noexcept { return m_value; }
    operator const QDateTime &() const noexcept { return m_value; } // NOLINT
    int microsecond() const noexcept { return m_microsecond; }
    bool isUtc() const { return m_value.timeSpec() == Qt::UTC; }
    bool isValid() const { return m_value.isValid(); }

    friend bool operator==(const DateTime &a, const DateTime &b)
    {
        return a.m_value == b.m_value && a.m_microsecond == b.m_microsecond && a.isUtc() == b.isUtc();
    }

private:
    QDateTime m_value;
    int m_microsecond = 0;
};

std::size_t qHash(const DateTime &value, std::size_t seed = 0) noexcept;

// The wire text of a UTC date-time: 2024-03-05T07:08:09.010Z, with three more fraction digits
// when the microseconds are not zero. Throws InvalidArgumentError ("dateTime", "Must be in utc
// for serialization.") for any other value.
std::string formatUtcDateTime(const DateTime &value);
// An ISO-8601 date or date-time (fraction, "Z" or numeric offset optional; without a zone the
// machine's local time); the instant in UTC. Throws JsonReadError on any other text.
DateTime parseDateTime(std::string_view text);

// A calendar date without time or zone.
class Date
{
public:
    Date() = default;
    constexpr Date(int year, int month, int day)
        : m_year(year)
        , m_month(month)
        , m_day(day)
    { }

    constexpr int year() const noexcept { return m_year; }
    constexpr int month() const noexcept { return m_month; }
    constexpr int day() const noexcept { return m_day; }

    friend constexpr bool operator==(const Date &, const Date &) = default;
    friend constexpr auto operator<=>(const Date &, const Date &) = default;

    // 2024-03-05; the year without leading zeros (987-03-05).
    QString toString() const;
    // Reads the text like a date-time, keeping the year, month and day as written (or of the
    // UTC instant when the text has a numeric offset). Throws JsonReadError.
    static Date parse(std::string_view text);

private:
    int m_year = 0;
    int m_month = 1;
    int m_day = 1;
};

std::size_t qHash(const Date &date, std::size_t seed = 0) noexcept;

} // namespace trovix::api
