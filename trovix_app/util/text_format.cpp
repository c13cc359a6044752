#include "util/text_format.h"

#include <cmath>

namespace {

QChar decimalSeparator(AppLocale locale)
{
    return locale == AppLocale::de ? QLatin1Char(',') : QLatin1Char('.');
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString TextFormat::formatNumber(AppLocale locale, double value)
{
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value < 0 ? QStringLiteral("-∞") : QStringLiteral("∞");
    }
    // 'f' with two digits rounds the exact binary value correctly; trailing zeros of the
    // fraction are then dropped ("12.50" -> "12.5", "20.00" -> "20").
    QString text = QString::number(value, 'f', 2);
    while (text.endsWith(QLatin1Char('0'))) {
        text.chop(1);
    }
    if (text.endsWith(QLatin1Char('.'))) {
        text.chop(1);
    }
    if (text == QLatin1String("-0")) {
        // A small negative value that rounds to zero is shown as plain zero.
        text = QStringLiteral("0");
    }
    text.replace(QLatin1Char('.'), decimalSeparator(locale));
    return text;
}

QString TextFormat::formatUnit(AppLocale locale, QStringView unitLabel, double value)
{
    return formatNumber(locale, value) + QLatin1Char(' ') + unitLabel.toString();
}

QString TextFormat::formatUnit(AppLocale locale, Unit unit, double value)
{
    return formatUnit(locale, label(unit), value);
}

QString TextFormat::formatDate(const QDateTime &time, AppLocale locale)
{
    if (!time.isValid()) {
        return {};
    }
    // The date and time of the value in its own Qt::TimeSpec: no zone conversion.
    const QDate date = time.date();
    const QString day = QString::number(date.day());
    const QString month = QString::number(date.month());
    const QString year = QString::number(date.year());
    if (locale == AppLocale::de) {
        return day + QLatin1Char('.') + month + QLatin1Char('.') + year;
    }
    return month + QLatin1Char('/') + day + QLatin1Char('/') + year;
}

QString TextFormat::formatDateTime(const QDateTime &time, AppLocale locale)
{
    if (!time.isValid()) {
        return {};
    }
    const QTime t = time.time();
    return formatDate(time, locale) + QLatin1Char(' ') + twoDigits(t.hour()) + QLatin1Char(':')
        + twoDigits(t.minute()) + QLatin1Char(':') + twoDigits(t.second());
}

QString TextFormat::formatTime(const QDateTime &time, AppLocale)
{
    if (!time.isValid()) {
        return {};
    }
    const QTime t = time.time();
    return twoDigits(t.hour()) + QLatin1Char(':') + twoDigits(t.minute());
}
