// ctest: tz-berlin
#include "screens/measurement_series_screen/widgets/measurement_log_tile.h"
#include "screens/measurement_series_screen/widgets/measurement_tile.h"

#include "screens/measurement_series_screen/widgets/measurement_table_fixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace TableFixture;

namespace {

// Starts from the fixture's measurement(7, 0) and swaps in the given logs, so every average, count
// and unit row depends only on the list passed here.
Measurement withLogs(QList<MeasurementLog> logs)
{
    Measurement m = measurement(7, 0);
    m.logs = std::move(logs);
    return m;
}

} // namespace

class TestMeasurementTile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The table rows check German output as well as English, so German must be ready before any
    // row runs. If it is not loaded yet, switching to it triggers the load, and the test waits up
    // to 5 s for localeChanged. The global locale is then set back to English.
    void initTestCase()
    {
        // German is loaded on first request.
        LocaleSettings &settings = LocaleSettings::instance();
        if (!settings.isLoaded(AppLocale::de)) {
            // The spy is created before setLocale so a localeChanged emitted during the call is
            // not missed.
            QSignalSpy changed(&settings, &LocaleSettings::localeChanged);
            settings.setLocale(AppLocale::de);
            QVERIFY(changed.wait(5000));
        }
        settings.setLocale(AppLocale::en);
    }

    // Each row holds one measurement, one column and the exact text expected for each locale. Rows
    // that expect the same string twice show which values are not localized.
    void measurementCells_data()
    {
        QTest::addColumn<Measurement>("m");
        QTest::addColumn<MeasurementColumn>("column");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");

        const Measurement plain = measurement(7, 3);
        QTest::newRow("serial number") << plain << MeasurementColumn::serialNumber << "SN7"
                                       << "SN7";
        QTest::newRow("no additional data") << plain << MeasurementColumn::additionalData << "-"
                                            << "-";
        // An empty additionalData string gives the same "-" as the plain fixture row, so empty and
        // absent text are shown alike.
        Measurement empty = plain;
        empty.additionalData = QString();
        QTest::newRow("empty additional data") << empty << MeasurementColumn::additionalData << "-"
                                               << "-";
        Measurement data = plain;
        data.additionalData = QStringLiteral("Lot 4");
        QTest::newRow("additional data") << data << MeasurementColumn::additionalData << "Lot 4"
                                         << "Lot 4";
        // Wall-clock fields as stored, whatever the process' zone.
        QTest::newRow("start") << plain << MeasurementColumn::start << "5/13/2024 10:07:00"
                               << "13.5.2024 10:07:00";
        // End is stored 6 seconds after start. Both use the locale's date pattern: month first
        // with slashes in English, day first with dots in German.
        QTest::newRow("end") << plain << MeasurementColumn::end << "5/13/2024 10:07:06"
                             << "13.5.2024 10:07:06";
        QTest::newRow("calibration") << plain << MeasurementColumn::calibration << "Spruce"
                                     << "Spruce";
        QTest::newRow("sensor") << plain << MeasurementColumn::sensor << "Pin"
                                << "Pin";
        QTest::newRow("no partner") << plain << MeasurementColumn::partner << "-"
                                    << "-";
        const Measurement partner = measurement(7, 3, QStringLiteral("Holz AG"));
        QTest::newRow("partner") << partner << MeasurementColumn::partner << "Holz AG"
                                 << "Holz AG";

        // Worked averages over the three logs. Moisture is (10+20+40)/3 = 23.33. Temperature is
        // (20.5+21+21.5)/3 = 21. Log 1 has no bulk value, so bulk is (500+400)/2 = 450. Only log 1
        // has an atro value, so atro is 3.25.
        const Measurement averages = withLogs({log(1, 10, 20.5, {}, {}, {}, 3.25, Unit::mjPerCubicMeter),
                                               log(2, 20, 21, {}, 500, Unit::kgPerCubicMeter),
                                               log(3, 40, 21.5, {}, 400, Unit::kgPerCubicMeter)});
        // 70/3 is rounded to two decimals; German uses a decimal comma.
        QTest::newRow("average moisture") << averages << MeasurementColumn::avgMoisture << "23.33 %"
                                          << "23,33 %";
        QTest::newRow("average temperature") << averages << MeasurementColumn::avgTemperature
                                             << QString::fromUtf8("21 °C") << QString::fromUtf8("21 °C");
        QTest::newRow("bulk unit from the first log that has one")
            << averages << MeasurementColumn::avgBulk << QString::fromUtf8("450 kg/m³")
            << QString::fromUtf8("450 kg/m³");
        QTest::newRow("atro of the one log")
            << averages << MeasurementColumn::avgAtro << QString::fromUtf8("3.25 MJ/m³")
            << QString::fromUtf8("3,25 MJ/m³");
        // Both logs have a bulk value but no unit, so the average (12.5+13.5)/2 = 13 is shown with
        // "?" as its unit. Neither log has an atro value.
        const Measurement noUnit = withLogs({log(1, 10, 20, {}, 12.5), log(2, 10, 20, {}, 13.5)});
        QTest::newRow("bulk without a unit") << noUnit << MeasurementColumn::avgBulk << "13 ?"
                                             << "13 ?";
        QTest::newRow("no atro at all") << noUnit << MeasurementColumn::avgAtro << "-"
                                        << "-";

        // With no logs every average column shows "-", while the count column still shows 0.
        const Measurement none = withLogs({});
        QTest::newRow("no logs: moisture") << none << MeasurementColumn::avgMoisture << "-"
                                           << "-";
        QTest::newRow("no logs: temperature") << none << MeasurementColumn::avgTemperature << "-"
                                              << "-";
        QTest::newRow("no logs: bulk") << none << MeasurementColumn::avgBulk << "-"
                                       << "-";
        // The count word follows the number: singular only for 1 and plural for 0 and 2, in both
        // languages.
        QTest::newRow("no logs: count") << none << MeasurementColumn::logCount << "0 logs"
                                        << "0 Logs";
        QTest::newRow("one log") << withLogs({log(1, 1, 1)}) << MeasurementColumn::logCount << "1 log"
                                 << "1 Log";
        QTest::newRow("two logs") << withLogs({log(1, 1, 1), log(2, 1, 1)}) << MeasurementColumn::logCount
                                  << "2 logs"
                                  << "2 Logs";
        // The image column gives an empty string rather than "-".
        QTest::newRow("image") << plain << MeasurementColumn::image << ""
                               << "";
    }

    // cellText takes the locale as an argument, so one row checks both languages without changing
    // the global locale.
    void measurementCells()
    {
        QFETCH(Measurement, m);
        QFETCH(MeasurementColumn, column);
        QFETCH(QString, english);
        QFETCH(QString, german);
        QCOMPARE(MeasurementTile::cellText(m, column, AppLocale::en), english);
        QCOMPARE(MeasurementTile::cellText(m, column, AppLocale::de), german);
    }

    void logCells_data()
    {
        QTest::addColumn<MeasurementLog>("l");
        QTest::addColumn<MeasurementLogColumn>("column");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");

        // The expected texts show 14:05:09, the same clock time as this UTC value, so the cell
        // shows the stored time without moving it into another zone.
        const QDateTime time(QDate(2024, 12, 14), QTime(14, 5, 9), Qt::UTC);
        // Moisture 12.346 is expected as 12.35, rounded to two decimals.
        const MeasurementLog full
            = log(12, 12.346, 20, time, 412, Unit::kgPerCubicMeter, 18.5, Unit::mjPerCubicMeter);
        // This log has no time, bulk or atro value. Its negative temperature checks that the sign
        // is kept and the German comma is used.
        const MeasurementLog bare = log(3, 12.5, -1.5);
        // Bulk and atro values are set but their units are empty, so both cells fall back to "?".
        const MeasurementLog unknownUnits = log(4, 1, 1, {}, 12.5, {}, 7, {});
        QTest::newRow("pos") << full << MeasurementLogColumn::pos << "12"
                             << "12";
        QTest::newRow("time") << full << MeasurementLogColumn::time << "12/14/2024 14:05:09"
                              << "14.12.2024 14:05:09";
        QTest::newRow("no time") << bare << MeasurementLogColumn::time << "-"
                                 << "-";
        QTest::newRow("moisture") << full << MeasurementLogColumn::moisture << "12.35 %"
                                  << "12,35 %";
        QTest::newRow("temperature") << bare << MeasurementLogColumn::temperature
                                     << QString::fromUtf8("-1.5 °C") << QString::fromUtf8("-1,5 °C");
        QTest::newRow("bulk") << full << MeasurementLogColumn::bulk << QString::fromUtf8("412 kg/m³")
                              << QString::fromUtf8("412 kg/m³");
        QTest::newRow("atro") << full << MeasurementLogColumn::atro << QString::fromUtf8("18.5 MJ/m³")
                              << QString::fromUtf8("18,5 MJ/m³");
        QTest::newRow("no bulk") << bare << MeasurementLogColumn::bulk << "-"
                                 << "-";
        QTest::newRow("no atro") << bare << MeasurementLogColumn::atro << "-"
                                 << "-";
        QTest::newRow("bulk of an unknown unit") << unknownUnits << MeasurementLogColumn::bulk << "12.5 ?"
                                                 << "12,5 ?";
        QTest::newRow("atro of an unknown unit") << unknownUnits << MeasurementLogColumn::atro << "7 ?"
                                                 << "7 ?";
    }

    // Same pattern as measurementCells, but for a single log row through
    // MeasurementLogTile::cellText.
    void logCells()
    {
        QFETCH(MeasurementLog, l);
        QFETCH(MeasurementLogColumn, column);
        QFETCH(QString, english);
        QFETCH(QString, german);
        QCOMPARE(MeasurementLogTile::cellText(l, column, AppLocale::en), english);
        QCOMPARE(MeasurementLogTile::cellText(l, column, AppLocale::de), german);
    }
};

QTEST_MAIN(TestMeasurementTile)
#include "tst_measurement_tile.moc"
