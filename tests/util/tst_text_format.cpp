// ctest: tz-berlin
#include "util/text_format.h"

#include <QTest>
#include <QTimeZone>


// Checks TextFormat's text for numbers with units and for dates and times in the en and de
// locales. Each data function supplies rows, and the test function paired with it fetches each
// column.
class TestTextFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The rows pin the number rules: round to at most two fraction digits, drop trailing zeros,
    // use no thousands grouping, use the locale's decimal separator, then add one space and the
    // label. For example, 12.346 rounds to 12.35, and 7.10 shows as 7.1.
    void formatUnit_roundsAndLocalisesSeparator_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("en one fraction digit") << AppLocale::en << "%" << 12.5 << "12.5 %";
        QTest::newRow("de decimal comma") << AppLocale::de << "%" << 12.5 << "12,5 %";
        QTest::newRow("whole value drops fraction") << AppLocale::en << "°C" << 20.0 << "20 °C";
        QTest::newRow("rounds to two digits") << AppLocale::en << "kg/m³" << 12.346 << "12.35 kg/m³";
        QTest::newRow("cuts long fraction") << AppLocale::de << "°C" << 3.14159 << "3,14 °C";
        QTest::newRow("trailing zero dropped") << AppLocale::en << "%" << 7.10 << "7.1 %";
        // Even seven integer digits get no group separator in either locale.
        QTest::newRow("no grouping en") << AppLocale::en << "g/m³" << 1234567.891 << "1234567.89 g/m³";
        QTest::newRow("no grouping de") << AppLocale::de << "MJ/m³" << 12345.0 << "12345 MJ/m³";
        QTest::newRow("zero") << AppLocale::en << "%" << 0.0 << "0 %";
        QTest::newRow("negative") << AppLocale::de << "°C" << -4.25 << "-4,25 °C";
        // -0.001 rounds to zero and must print without a minus sign.
        QTest::newRow("tiny negative is zero") << AppLocale::en << "°C" << -0.001 << "0 °C";
        // The leading zero stays, so the de text is 0,5 and not ,5.
        QTest::newRow("less than one keeps leading zero") << AppLocale::de << "%" << 0.5 << "0,5 %";
    }
    void formatUnit_roundsAndLocalisesSeparator()
    {
        QFETCH(AppLocale, locale);
        QFETCH(QString, label);
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(TextFormat::formatUnit(locale, label, value), expected);
    }

    // The same rules apply through the Unit overload, which must supply each unit's label.
    // kgPerCubicMeterA puts its A directly after m³.
    void formatUnit_showsUnitLabel_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<Unit>("unit");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("percent de") << AppLocale::de << Unit::percent << 12.5 << QString::fromUtf8("12,5 %");
        QTest::newRow("celsius") << AppLocale::en << Unit::degreeCelsius << 20.0
                                 << QString::fromUtf8("20 °C");
        QTest::newRow("density") << AppLocale::en << Unit::kgPerCubicMeter << 12.346
                                 << QString::fromUtf8("12.35 kg/m³");
        QTest::newRow("atro") << AppLocale::de << Unit::kgPerCubicMeterA << 1500.0
                              << QString::fromUtf8("1500 kg/m³A");
    }
    void formatUnit_showsUnitLabel()
    {
        QFETCH(AppLocale, locale);
        QFETCH(Unit, unit);
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(TextFormat::formatUnit(locale, unit, value), expected);
    }

    // Dates are month/day/year in en and day.month.year in de, with no leading zeros on day or
    // month and a four-digit year. Times are 24-hour with two-digit fields, and seconds appear
    // only in the date-time text.
    void dates_useFullYearAndLanguageOrder_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("dateTime");
        QTest::addColumn<QString>("timeOnly");

        const QDateTime winter(QDate(2026, 1, 5), QTime(9, 5, 7), Qt::UTC);
        const QDateTime december(QDate(2026, 12, 14), QTime(14, 5, 9), Qt::UTC);
        QTest::newRow("en single digits") << winter << AppLocale::en << "1/5/2026"
                                          << "1/5/2026 09:05:07"
                                          << "09:05";
        QTest::newRow("de single digits") << winter << AppLocale::de << "5.1.2026"
                                          << "5.1.2026 09:05:07"
                                          << "09:05";
        QTest::newRow("en two digits") << december << AppLocale::en << "12/14/2026"
                                       << "12/14/2026 14:05:09"
                                       << "14:05";
        QTest::newRow("de two digits") << december << AppLocale::de << "14.12.2026"
                                       << "14.12.2026 14:05:09"
                                       << "14:05";
        // Shortly before midnight UTC: converting to Berlin time would move the date.
        const QDateTime lateUtc(QDate(2025, 12, 31), QTime(23, 59, 59), Qt::UTC);
        QTest::newRow("utc wall clock is not converted") << lateUtc << AppLocale::de << "31.12.2025"
                                                         << "31.12.2025 23:59:59"
                                                         << "23:59";
        // A local value shows its local fields, whatever the zone of the machine.
        const QDateTime local(QDate(2024, 3, 31), QTime(0, 30, 0), Qt::LocalTime);
        QTest::newRow("local value shows local fields") << local << AppLocale::en << "3/31/2024"
                                                        << "3/31/2024 00:30:00"
                                                        << "00:30";
        // At a fixed offset of minus five hours, 01:00 would read 06:00 in UTC. The expected 01:00
        // therefore shows that the value's own fields are printed without conversion.
        const QDateTime offset(QDate(2024, 7, 1), QTime(1, 0, 0), QTimeZone(-5 * 3600));
        QTest::newRow("offset value keeps its fields") << offset << AppLocale::en << "7/1/2024"
                                                       << "7/1/2024 01:00:00"
                                                       << "01:00";
    }
    // Each row is compared against all three functions, so the date, date-time and time texts must
    // agree with one another.
    void dates_useFullYearAndLanguageOrder()
    {
        QFETCH(QDateTime, time);
        QFETCH(AppLocale, locale);
        QFETCH(QString, date);
        QFETCH(QString, dateTime);
        QFETCH(QString, timeOnly);
        QCOMPARE(TextFormat::formatDate(time, locale), date);
        QCOMPARE(TextFormat::formatDateTime(time, locale), dateTime);
        QCOMPARE(TextFormat::formatTime(time, locale), timeOnly);
    }

    // The whole texts differ, but the part after the first space, which is the time, must match.
    // So only the date part depends on the language.
    void formatDateTime_languagesDifferInDateOnly()
    {
        const QDateTime t(QDate(2026, 3, 4), QTime(17, 45, 30), Qt::UTC);
        const QString en = TextFormat::formatDateTime(t, AppLocale::en);
        const QString de = TextFormat::formatDateTime(t, AppLocale::de);
        QVERIFY(en != de);
        QCOMPARE(en.section(QLatin1Char(' '), 1), de.section(QLatin1Char(' '), 1));
    }

    // A default-constructed QDateTime is invalid, and each formatter must return empty text for it
    // rather than placeholder text.
    void invalidTime_givesEmptyText()
    {
        QCOMPARE(TextFormat::formatDate(QDateTime(), AppLocale::en), QString());
        QCOMPARE(TextFormat::formatDateTime(QDateTime(), AppLocale::de), QString());
        QCOMPARE(TextFormat::formatTime(QDateTime(), AppLocale::en), QString());
    }
};

QTEST_GUILESS_MAIN(TestTextFormat)
#include "tst_text_format.moc"
