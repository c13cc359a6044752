#pragma once

#include "data/model/unit.h"
#include "i18n/strings.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

// Numbers with units, dates and times in the language of a given locale. Views pass the
// interface language, the exports the language of the export.
//
// A time is shown with the fields it holds: nothing is converted between zones, so a device
// wall-clock value kept in UTC shows the device's reading. Dates always carry the full year
// ("1/5/2026" in English, "5.1.2026" in German); times are 24-hour.
class TextFormat
{
public:
    TextFormat() = delete;

    // "12.5 %" / "12,5 %": at most two fraction digits, no grouping, the language's decimal
    // separator, a blank and the unit's label.
    static QString formatUnit(AppLocale locale, Unit unit, double value);
    // The same with a unit given by its label.
    static QString formatUnit(AppLocale locale, QStringView unitLabel, double value);

    // The number alone, in the same pattern as formatUnit.
    static QString formatNumber(AppLocale locale, double value);

    // Short date: "12/14/2026" (en), "14.12.2026" (de).
    static QString formatDate(const QDateTime &time, AppLocale locale);
    // Short date, a blank and the time with seconds: "12/14/2026 14:05:09".
    static QString formatDateTime(const QDateTime &time, AppLocale locale);
    // Time without seconds: "14:05".
    static QString formatTime(const QDateTime &time, AppLocale locale);
};
