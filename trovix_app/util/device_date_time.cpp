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

QDateTime parse(QStringView text, QStringView separator, const QDateTime &now)
{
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

    const QDateTime upper = now.addYears(20);
    int year = upper.date().year() / 100 * 100 + yy;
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

QDateTime parseHeader(QStringView text)
{
    return parse(text, u" ", QDateTime::currentDateTimeUtc());
}

QDateTime parseLog(QStringView text)
{
    return parse(text, u"  ", QDateTime::currentDateTimeUtc());
}

} // namespace DeviceDateTime
