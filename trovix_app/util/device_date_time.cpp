/*
 * Parses device date-times of the form "yy.MM.dd<separator>HH:mm:ss" from UTF-16 or Latin-1 text
 * through one template path. textOf views the input as char16_t or char code units, parseBefore
 * trims it and reads the fields in order, and parseOrFail throws FormatException carrying the
 * original text when nothing matched. A YearWindow decides the century of the two-digit year. The
 * public parse builds a fresh window from the given `now`, while the header and log entry points
 * share a per-thread window that is refreshed at most once a minute.
 */
#include "util/device_date_time.h"

#include "exceptions/format_exception.h"

#include <optional>
#include <string_view>

namespace DeviceDateTime {

namespace {

inline char16_t codeOf(char c)
{
    // Goes through unsigned char so that Latin-1 bytes above 0x7F become code points 0x80 to 0xFF
    // rather than negative values.
    return static_cast<unsigned char>(c);
}
inline char16_t codeOf(char16_t c)
{
    return c;
}
inline bool isSpaceCode(char c)
{
    const auto u = static_cast<unsigned char>(c);
    // These are the code points QChar::isSpace accepts in the Latin-1 range, so both kinds of text
    // trim alike.
    return u == 0x20 || (u >= 0x09 && u <= 0x0D) || u == 0x85 || u == 0xA0;
}
inline bool isSpaceCode(char16_t c)
{
    return QChar::isSpace(c);
}

// Reads `minDigits` to `maxDigits` ASCII digits at `pos`; -1 when there are fewer.
template<typename Char>
int readNumber(std::basic_string_view<Char> text, std::size_t &pos, int minDigits, int maxDigits)
{
    int value = 0;
    int digits = 0;
    // Reading stops after maxDigits digits, so "123" read with a maximum of 2 yields 12 and leaves
    // pos on the 3, which then fails the next literal or the final end check.
    while (digits < maxDigits && pos < text.size()) {
        const char16_t c = codeOf(text[pos]);
        if (c < u'0' || c > u'9') {
            break;
        }
        value = value * 10 + (c - u'0');
        ++digits;
        ++pos;
    }
    return digits >= minDigits ? value : -1;
}

template<typename Char>
bool readLiteral(std::basic_string_view<Char> text, std::size_t &pos, std::u16string_view literal)
{
    // Neither reader ever moves pos past the end, so this unsigned subtraction cannot wrap.
    if (text.size() - pos < literal.size()) {
        return false;
    }
    for (std::size_t i = 0; i < literal.size(); ++i) {
        if (codeOf(text[pos + i]) != literal[i]) {
            return false;
        }
    }
    pos += literal.size();
    return true;
}

template<typename Char> std::basic_string_view<Char> trimmedText(std::basic_string_view<Char> text)
{
    while (!text.empty() && isSpaceCode(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpaceCode(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

[[noreturn]] void fail(const QString &text)
{
    throw FormatException(QStringLiteral("Invalid device date-time \"") + text + u'"');
}

std::u16string_view textOf(QStringView text)
{
    return {text.utf16(), static_cast<std::size_t>(text.size())};
}
std::string_view textOf(QLatin1StringView text)
{
    return {text.data(), static_cast<std::size_t>(text.size())};
}

} // namespace

namespace {

// The latest moment a two-digit year may denote (now plus 20 years) and its century.
struct YearWindow
{
    // A value is kept in this century only when it is at or before `upper`; otherwise it moves
    // back 100 years.
    QDateTime upper;
    int century = 0;

    // An upper year of 2044 gives century 2000, so yy 30 means 2030, while yy 95 means 2095, which
    // lies past the bound and becomes 1995.
    explicit YearWindow(const QDateTime &now)
        : upper(now.toUTC().addYears(20))
        , century(upper.date().year() / 100 * 100)
    { }
};

// None when the text is no device date-time; the callers make the error (its text is built
// only then).
template<typename Char>
std::optional<QDateTime> parseBefore(std::basic_string_view<Char> text, std::u16string_view separator,
                                     const YearWindow &window)
{
    const QDateTime &upper = window.upper;
    const std::basic_string_view<Char> trimmed = trimmedText(text);
    std::size_t pos = 0;
    // Each field is read only when the previous step succeeded, so one failure passes -1 down the
    // chain to `second`.
    const int yy = readNumber(trimmed, pos, 2, 2);
    const bool dot1 = yy >= 0 && readLiteral(trimmed, pos, u".");
    const int month = dot1 ? readNumber(trimmed, pos, 1, 2) : -1;
    const bool dot2 = month >= 0 && readLiteral(trimmed, pos, u".");
    const int day = dot2 ? readNumber(trimmed, pos, 1, 2) : -1;
    const bool gap = day >= 0 && readLiteral(trimmed, pos, separator);
    const int hour = gap ? readNumber(trimmed, pos, 1, 2) : -1;
    const bool colon1 = hour >= 0 && readLiteral(trimmed, pos, u":");
    const int minute = colon1 ? readNumber(trimmed, pos, 1, 2) : -1;
    const bool colon2 = minute >= 0 && readLiteral(trimmed, pos, u":");
    const int second = colon2 ? readNumber(trimmed, pos, 1, 2) : -1;
    // A failure anywhere leaves `second` at -1. Text after the seconds leaves pos short of the
    // end. Hour 24 or minute 60 fails QTime::isValid.
    if (second < 0 || pos != trimmed.size() || !QTime::isValid(hour, minute, second)) {
        return std::nullopt;
    }

    int year = window.century + yy;
    // A day such as February 29 may exist in only one of the two candidate centuries, so the date
    // is rejected only when both reject it.
    if (!QDate::isValid(year, month, day) && !QDate::isValid(year - 100, month, day)) {
        return std::nullopt;
    }
    QDateTime value(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
    // Falls back a century when the date is past the window or does not exist in this century.
    // With century 2100, "00.02.29" is invalid in 2100 and becomes 2000.
    if (!value.isValid() || value > upper) {
        year -= 100;
        value = QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
    }
    if (!value.isValid()) {
        return std::nullopt;
    }
    return value;
}

// Recomputed at most once a minute (a transfer reads thousands of dates).
const YearWindow &currentWindow()
{
    // The per-thread copies need no lock. validUntil starts at 0, so the first call recomputes at
    // once.
    thread_local YearWindow window {QDateTime::currentDateTimeUtc()};
    thread_local qint64 validUntil = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now >= validUntil) {
        window = YearWindow(QDateTime::fromMSecsSinceEpoch(now, Qt::UTC));
        validUntil = now + 60 * 1000;
    }
    return window;
}

template<typename Text>
QDateTime parseOrFail(Text text, std::u16string_view separator, const YearWindow &window)
{
    // The error text is built from the input only on failure. fail never returns, so this function
    // needs no return after it.
    if (const std::optional<QDateTime> value = parseBefore(textOf(text), separator, window)) {
        return *value;
    }
    fail(text.toString());
}

} // namespace

QDateTime parse(QStringView text, QStringView separator, const QDateTime &now)
{
    // A window is built on each call from the caller's `now`, with no caching.
    return parseOrFail(text, textOf(separator), YearWindow(now));
}

QDateTime parseHeader(QStringView text)
{
    // The separator must match exactly, since only the ends are trimmed: a single blank here, two
    // blanks for log lines.
    return parseOrFail(text, u" ", currentWindow());
}

QDateTime parseHeader(QLatin1StringView text)
{
    return parseOrFail(text, u" ", currentWindow());
}

QDateTime parseLog(QStringView text)
{
    return parseOrFail(text, u"  ", currentWindow());
}

QDateTime parseLog(QLatin1StringView text)
{
    return parseOrFail(text, u"  ", currentWindow());
}

} // namespace DeviceDateTime
