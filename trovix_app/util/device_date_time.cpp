#include "util/device_date_time.h"

#include "exceptions/format_exception.h"

namespace DeviceDateTime {

namespace {

// Reads `minDigits` to `maxDigits` ASCII digits at `pos`; -1 when there are fewer.
int readNumber(QStringView text, qsizetype &pos, int minDigits, int maxDigits)
{
    int value = 0;
    int digits = 0;
    while (digits < maxDigits && pos < text.size()) {
        const char16_t c = text[pos].unicode();
        if (c < u'0' || c > u'9') {
            break;
        }
        value = value * 10 + (c - u'0');
        ++digits;
        ++pos;
    }
    return digits >= minDigits ? value : -1;
}

bool readLiteral(QStringView text, qsizetype &pos, QStringView literal)
{
    if (text.mid(pos).startsWith(literal)) {
        pos += literal.size();
        return true;
    }
    return false;
}

[[noreturn]] void fail(QStringView text)
{
    throw FormatException(QStringLiteral("Invalid device date-time \"") + text.toString() + u'"');
}

} // namespace

namespace {

// The latest moment a two-digit year may denote (now plus 20 years) and its century.
struct YearWindow
{
    QDateTime upper;
    int century = 0;

    explicit YearWindow(const QDateTime &now)
        : upper(now.toUTC().addYears(20))
        , century(upper.date().year() / 100 * 100)
    { }
};

QDateTime parseBefore(QStringView text, QStringView separator, const YearWindow &window)
{
    const QDateTime &upper = window.upper;
    const QStringView trimmed = text.trimmed();
    qsizetype pos = 0;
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
    if (second < 0 || pos != trimmed.size() || !QTime::isValid(hour, minute, second)) {
        fail(text);
    }

    int year = window.century + yy;
    if (!QDate::isValid(year, month, day) && !QDate::isValid(year - 100, month, day)) {
        fail(text);
    }
    QDateTime value(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
    if (!value.isValid() || value > upper) {
        year -= 100;
        value = QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
    }
    if (!value.isValid()) {
        fail(text);
    }
    return value;
}

// Recomputed at most once a minute (a transfer reads thousands of dates).
const YearWindow &currentWindow()
{
    thread_local YearWindow window {QDateTime::currentDateTimeUtc()};
    thread_local qint64 validUntil = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now >= validUntil) {
        window = YearWindow(QDateTime::fromMSecsSinceEpoch(now, Qt::UTC));
        validUntil = now + 60 * 1000;
    }
    return window;
}

} // namespace

QDateTime parse(QStringView text, QStringView separator, const QDateTime &now)
{
    return parseBefore(text, separator, YearWindow(now));
}

QDateTime parseHeader(QStringView text)
{
    return parseBefore(text, u" ", currentWindow());
}

QDateTime parseLog(QStringView text)
{
    return parseBefore(text, u"  ", currentWindow());
}

} // namespace DeviceDateTime
