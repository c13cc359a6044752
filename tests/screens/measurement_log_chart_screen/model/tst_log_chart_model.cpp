// ctest: tz-berlin
#include "screens/measurement_log_chart_screen/chart_fixture.h"
#include "screens/measurement_log_chart_screen/model/log_chart_model.h"

#include "i18n/strings.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace ChartFixture;
using LogChart::Model;


namespace {

// One timestamped log per temperature, a minute apart from 10:00, with a fixed moisture of 12.
// This serves tests where only the left values matter.
QList<MeasurementLog> logsAtTemperatures(const QList<double> &temperatures)
{
    QList<MeasurementLog> logs;
    for (qsizetype i = 0; i < temperatures.size(); ++i) {
        logs.append(log(int(i + 1), deviceTime(10, int(i)), temperatures[i], 12.0));
    }
    return logs;
}

// Gives the 11 expected labels from `from` in steps of `step`, each with one decimal, a space and
// the unit. For example, (20, 1, "°C") gives "20.0 °C" … "30.0 °C".
QStringList labelsFrom(double from, double step, const QString &unit)
{
    QStringList labels;
    for (int i = 0; i <= 10; ++i) {
        labels.append(QString::number(from + i * step, 'f', 1) + QLatin1Char(' ') + unit);
    }
    return labels;
}

// The plot rectangle used wherever values are mapped to pixels: 1600 px wide and 500 px high, with
// its origin at 0,0.
const QRectF plot(0, 0, 1600, 500);

} // namespace

class TestLogChartModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The German table loads in the background on first request.
        LocaleSettings::instance().setLocale(AppLocale::de);
        // Waiting here lets the German rows later build their models at once. English then becomes
        // the default for the rest of the run.
        QTRY_VERIFY(LocaleSettings::instance().isLoaded(AppLocale::de));
        LocaleSettings::instance().setLocale(AppLocale::en);
    }

    void leftRange_data()
    {
        // The expected ranges follow these rules. With no usable value the range is 0..10. With a
        // single value or all values equal it is v..v+10, so -3.5 gives -3.5..6.5. Otherwise it is
        // the exact minimum and maximum of the finite values from timestamped logs, so 20, NaN, 24
        // and ∞ give 20..24.
        QTest::addColumn<Measurement>("measurement");
        QTest::addColumn<ChartAxis>("axis");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");

        QTest::newRow("no logs") << measurement({}) << ChartAxis::temperature << 0.0 << 10.0;
        QTest::newRow("no log has a time stamp")
            << measurement({log(1, std::nullopt, 20, 12), log(2, std::nullopt, 25, 13)})
            << ChartAxis::temperature << 0.0 << 10.0;
        QTest::newRow("one point") << measurement(logsAtTemperatures({-3.5})) << ChartAxis::temperature
                                   << -3.5 << 6.5;
        QTest::newRow("all equal") << measurement(logsAtTemperatures({20, 20, 20})) << ChartAxis::temperature
                                   << 20.0 << 30.0;
        QTest::newRow("spread") << measurement(logsAtTemperatures({18.5, 12.25, 30}))
                                << ChartAxis::temperature << 12.25 << 30.0;
        QTest::newRow("logs without time stamp do not count") << measurement(
            {log(1, deviceTime(10), 20, 12), log(2, std::nullopt, 99, 12), log(3, deviceTime(10, 5), 22, 12)})
                                                              << ChartAxis::temperature << 20.0 << 22.0;
        QTest::newRow("bulk without values")
            << measurement(logsAtTemperatures({20, 21})) << ChartAxis::bulk << 0.0 << 10.0;
        QTest::newRow("not a number is left out") << measurement(logsAtTemperatures(
            {20, std::numeric_limits<double>::quiet_NaN(), 24, std::numeric_limits<double>::infinity()}))
                                                  << ChartAxis::temperature << 20.0 << 24.0;
    }

    void leftRange()
    {
        QFETCH(Measurement, measurement);
        QFETCH(ChartAxis, axis);
        QFETCH(double, min);
        QFETCH(double, max);

        // Beyond the range, the model must give 11 value ticks from minY to maxY, and no drawn
        // left point may have a non-finite y.
        const Model model = Model::build(measurement, axis, std::nullopt, AppLocale::en);
        QCOMPARE(model.minY(), min);
        QCOMPARE(model.maxY(), max);
        QCOMPARE(model.valueTicks().front(), min);
        QCOMPARE(model.valueTicks().back(), max);
        QCOMPARE(model.valueTicks().size(), std::size_t(11));
        for (const QPointF &point : model.left().points) {
            QVERIFY(std::isfinite(point.y()));
        }
    }

    void allAtTwenty_labelsRunToThirty()
    {
        // Four logs at 20 give the range 20..30 and labels in steps of 1. Without a right axis
        // there is no right series and there are no right labels.
        const Model model = Model::build(measurement(logsAtTemperatures({20, 20, 20, 20})),
                                         ChartAxis::temperature, std::nullopt, AppLocale::en);
        QCOMPARE(model.left().title(), QStringLiteral("Temperature (°C)"));
        QCOMPARE(model.leftLabels(), labelsFrom(20, 1, QStringLiteral("°C")));
        QVERIFY(model.rightLabels().isEmpty());
        QVERIFY(!model.right().has_value());
    }

    void rightSeries_isScaledOntoLeftRange()
    {
        QList<MeasurementLog> logs {log(1, deviceTime(10, 0), 20, 10), log(2, deviceTime(10, 1), 25, 15),
                                    log(3, deviceTime(10, 2), 30, 20), log(4, deviceTime(10, 3), 22, 12.5)};
        // Moisture 10..20 is drawn on the left range 20..30 through y' = 20 + (m − 10)·(30 −
        // 20)/(20 − 10). So 12.5 is drawn at 22.5, while the right labels still show the moisture
        // range itself.
        const Model model
            = Model::build(measurement(logs), ChartAxis::temperature, ChartAxis::moisture, AppLocale::en);

        QVERIFY(model.right().has_value());
        QCOMPARE(model.right()->title(), QStringLiteral("Moisture (%)"));
        QCOMPARE(model.rightLabels(), labelsFrom(10, 1, QStringLiteral("%")));
        QCOMPARE(model.leftLabels(), labelsFrom(20, 1, QStringLiteral("°C")));

        const std::vector<QPointF> &drawn = model.right()->points;
        QCOMPARE(drawn.size(), std::size_t(4));
        QCOMPARE(drawn[0].y(), 20.0);
        QCOMPARE(drawn[1].y(), 25.0);
        QCOMPARE(drawn[2].y(), 30.0);
        QCOMPARE(drawn[3].y(), 22.5);
        // The stored values stay as they were.
        QCOMPARE(model.right()->values[3].y(), 12.5);
    }

    void rightLabels_roundToOneDecimal()
    {
        // Left 0..10 (no bulk), right 1.23..4.56: the label at height 5 is 1.23 + 0.5 * 3.33 = 2.895.
        QList<MeasurementLog> logs {log(1, deviceTime(10, 0), 20, 1.23), log(2, deviceTime(10, 1), 20, 4.56)};
        // Bulk has no values, so the left range falls back to 0..10 and its unit reads "?". The
        // right span of 3.33 needs only one decimal: 1.23 shows as "1.2" and 4.56 as "4.6".
        const Model model
            = Model::build(measurement(logs), ChartAxis::bulk, ChartAxis::moisture, AppLocale::en);
        QCOMPARE(model.rightLabels().front(), QStringLiteral("1.2 %"));
        QCOMPARE(model.rightLabels().at(5), QStringLiteral("2.9 %"));
        QCOMPARE(model.rightLabels().back(), QStringLiteral("4.6 %"));
        QCOMPARE(model.leftLabels().front(), QStringLiteral("0.0 ?"));
        QCOMPARE(model.leftLabels().back(), QStringLiteral("10.0 ?"));
    }

    // One decimal tells the labels of an axis apart for spans of 1 and more; a narrower span
    // gives that axis's labels the fewest decimals with which no two neighbours read the same.
    void valueLabels_neighboursNeverReadTheSame_data()
    {
        QTest::addColumn<QList<double>>("temperatures");
        QTest::addColumn<QList<double>>("moistures");
        QTest::addColumn<QStringList>("left");
        QTest::addColumn<QStringList>("right");
        // Gives 11 expected labels with the given number of decimals, matching labelsFrom when
        // decimals is 1.
        const auto labels = [](double from, double step, int decimals, const char *unit) {
            QStringList out;
            for (int i = 0; i <= 10; ++i) {
                const double value = from + i * step;
                // Zero reads "0.00", never "-0.00".
                out.append(QString::number(std::abs(value) < 1e-9 ? 0.0 : value, 'f', decimals)
                           + QLatin1Char(' ') + QString::fromUtf8(unit));
            }
            return out;
        };
        QTest::newRow("spans of 1.0 and 10: one decimal")
            << QList<double> {20.0, 21.0} << QList<double> {10.0, 20.0} << labels(20.0, 0.1, 1, "°C")
            << labels(10.0, 1.0, 1, "%");
        // With steps of 0.06, one decimal would print 19.86 and 19.92 both as "19.9", so two
        // decimals are needed.
        QTest::newRow("0.6 °C and 0.4 %: two decimals each")
            << QList<double> {19.8, 20.4} << QList<double> {15.1, 15.5} << labels(19.8, 0.06, 2, "°C")
            << labels(15.1, 0.04, 2, "%");
        QTest::newRow("each axis on its own: 0.05 °C needs three, 2 % one")
            << QList<double> {20.1, 20.15} << QList<double> {12.0, 14.0} << labels(20.1, 0.005, 3, "°C")
            << labels(12.0, 0.2, 1, "%");
        // The right axis spans 0.5, so its steps of 0.05 need two decimals as well. The left value
        // at i = 5 lands at zero, only up to floating-point error.
        QTest::newRow("negative values, 0.2 °C span: two decimals, no minus zero")
            << QList<double> {-0.1, 0.1} << QList<double> {12.0, 12.5} << labels(-0.1, 0.02, 2, "°C")
            << labels(12.0, 0.05, 2, "%");
    }
    void valueLabels_neighboursNeverReadTheSame()
    {
        QFETCH(QList<double>, temperatures);
        QFETCH(QList<double>, moistures);
        QFETCH(QStringList, left);
        QFETCH(QStringList, right);
        QList<MeasurementLog> logs;
        for (qsizetype i = 0; i < temperatures.size(); ++i) {
            logs.append(log(int(i + 1), deviceTime(10, int(i)), temperatures[i], moistures[i]));
        }
        const Model model
            = Model::build(measurement(logs), ChartAxis::temperature, ChartAxis::moisture, AppLocale::en);
        QCOMPARE(model.leftLabels(), left);
        QCOMPARE(model.rightLabels(), right);
        // The tooltip keeps one decimal for the right value.
        const std::vector<LogChart::Hit> hits {LogChart::Hit {1, 0}};
        QVERIFY(model.tooltipText(hits).endsWith(
            QStringLiteral("Moisture ") + LogChart::oneDecimal(moistures[0]) + QStringLiteral(" %")));
    }

    void unit_data()
    {
        QTest::addColumn<Measurement>("measurement");
        QTest::addColumn<ChartAxis>("axis");
        QTest::addColumn<QString>("title");

        // An axis title reads "Name (unit)". The unit turns to "?" when the logs mix units,
        // including units on logs without a timestamp, or when no log has one. A log without a
        // bulk unit is passed over, so the other log's g/m³ is used.
        QTest::newRow("one unit") << measurement(logsAtTemperatures({20, 21})) << ChartAxis::moisture
                                  << QStringLiteral("Moisture (%)");
        QTest::newRow("mixed units") << measurement(
            {log(1, deviceTime(10), 20, 12, Unit::percent),
             log(2, deviceTime(10, 1), 20, 450, Unit::kgPerCubicMeter)})
                                     << ChartAxis::moisture << QStringLiteral("Moisture (?)");
        QTest::newRow("unit of a log without time stamp counts")
            << measurement({log(1, deviceTime(10), 20, 12, Unit::percent),
                            log(2, std::nullopt, 20, 450, Unit::kgPerCubicMeter)})
            << ChartAxis::moisture << QStringLiteral("Moisture (?)");
        QTest::newRow("no unit at all") << measurement(logsAtTemperatures({20})) << ChartAxis::atro
                                        << QStringLiteral("Atro/Heating value (?)");

        MeasurementLog withBulk = log(1, deviceTime(10), 20, 12);
        withBulk.bulk = 0.45;
        withBulk.bulkUnit = Unit::gPerCubicMeter;
        MeasurementLog bulkWithoutUnit = log(2, deviceTime(10, 1), 20, 12);
        bulkWithoutUnit.bulk = 0.5;
        QTest::newRow("absent units are ignored")
            << measurement({withBulk, bulkWithoutUnit}) << ChartAxis::bulk << QStringLiteral("Bulk (g/m³)");
    }

    void unit()
    {
        QFETCH(Measurement, measurement);
        QFETCH(ChartAxis, axis);
        QFETCH(QString, title);

        const Model asLeft = Model::build(measurement, axis, std::nullopt, AppLocale::en);
        QCOMPARE(asLeft.left().title(), title);
        // Takes the text after "(" without its final ")": "Moisture (%)" gives "%". Every label
        // must end with a space and that unit.
        const QString unit = title.section(QLatin1Char('('), 1).chopped(1);
        for (const QString &label : asLeft.leftLabels()) {
            QVERIFY2(label.endsWith(QLatin1Char(' ') + unit), qPrintable(label));
        }
        // The same axis placed on the right must give the same title and unit on the right labels.
        const Model asRight = Model::build(measurement, ChartAxis::temperature, axis, AppLocale::en);
        QCOMPARE(asRight.right()->title(), title);
        for (const QString &label : asRight.rightLabels()) {
            QVERIFY2(label.endsWith(QLatin1Char(' ') + unit), qPrintable(label));
        }
    }

    void timeRange_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QDateTime>("min");
        QTest::addColumn<QDateTime>("max");

        // The x values are milliseconds since the epoch. An equal start and end widens the range
        // to one day, and an end before the start is swapped, so 12:00→10:00 gives 10:00..12:00.
        QTest::newRow("start to end")
            << deviceTime(10) << deviceTime(12, 30) << deviceTime(10) << deviceTime(12, 30);
        QTest::newRow("same moment: one day")
            << deviceTime(10) << deviceTime(10) << deviceTime(10) << deviceTime(10).addDays(1);
        QTest::newRow("end before start")
            << deviceTime(12) << deviceTime(10) << deviceTime(10) << deviceTime(12);
    }

    void timeRange()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QDateTime, min);
        QFETCH(QDateTime, max);

        const Model model
            = Model::build(measurement({}, start, end), ChartAxis::temperature, std::nullopt, AppLocale::en);
        QCOMPARE(model.minX(), double(min.toMSecsSinceEpoch()));
        QCOMPARE(model.maxX(), double(max.toMSecsSinceEpoch()));
        // There are always 17 ticks and 17 vertical grid lines, that is 16 intervals, with the
        // first and last ticks exactly on the ends.
        QCOMPARE(model.timeTicks().size(), std::size_t(17));
        QCOMPARE(model.verticalGridLines().size(), std::size_t(17));
        QCOMPARE(model.timeTicks().front().x, model.minX());
        QCOMPARE(model.timeTicks().back().x, model.maxX());
    }

    void timeLabels_showDeviceWallClock_data()
    {
        // English labels read month/day/year and German labels day.month.year, both without zero
        // padding, followed by the clock time with seconds.
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("last");

        // 10:00 to 10:16 in sixteen steps of one minute.
        QTest::newRow("en") << AppLocale::en << QStringLiteral("5/13/2024 10:00:00")
                            << QStringLiteral("5/13/2024 10:01:00") << QStringLiteral("5/13/2024 10:16:00");
        QTest::newRow("de") << AppLocale::de << QStringLiteral("13.5.2024 10:00:00")
                            << QStringLiteral("13.5.2024 10:01:00") << QStringLiteral("13.5.2024 10:16:00");
    }

    void timeLabels_showDeviceWallClock()
    {
        QFETCH(AppLocale, locale);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, last);

        // Tick i falls at 10:00 + i minutes. The labels show the stored clock time unchanged.
        const Model model = Model::build(measurement({}, deviceTime(10), deviceTime(10, 16)),
                                         ChartAxis::temperature, std::nullopt, locale);
        QCOMPARE(model.timeTicks().at(0).label, first);
        QCOMPARE(model.timeTicks().at(1).label, second);
        QCOMPARE(model.timeTicks().at(16).label, last);
        // An empty plot still has its titles; without logs there is no unit.
        QCOMPARE(model.left().title(),
                 locale == AppLocale::de ? QStringLiteral("Temperatur (?)")
                                         : QStringLiteral("Temperature (?)"));
    }

    void visibleTimeTicks_leaveOutLabelsCrowdingTheEnds_data()
    {
        // With 17 ticks over the axis length, the spacing is length / 16. 1000 px gives 62.5 px
        // and 160 px gives 10 px, so every label is kept.
        QTest::addColumn<double>("axisLength");
        QTest::addColumn<int>("count");

        QTest::newRow("wide axis: all") << 1000.0 << 17;
        QTest::newRow("ticks 10 px apart: all") << 160.0 << 17;
        // Steps of 6.25 px: the second and the second-to-last tick lie 6.25 px from an end.
        QTest::newRow("ticks 6.25 px apart") << 100.0 << 15;
        // Steps of 2 px: only ticks at least 10 px from both ends, and the ends themselves.
        QTest::newRow("ticks 2 px apart") << 32.0 << 9;
    }

    void visibleTimeTicks_leaveOutLabelsCrowdingTheEnds()
    {
        QFETCH(double, axisLength);
        QFETCH(int, count);

        const Model model
            = Model::build(measurement({}), ChartAxis::temperature, std::nullopt, AppLocale::en);
        // Ticks closer than 10 px to an end are dropped, except the ends themselves. At 100 px the
        // ticks at 6.25 and 93.75 go, leaving 15. At 32 px, with ticks at 2k, only k = 5..11 are
        // kept besides the ends, which makes 9.
        const std::vector<LogChart::TimeTick> visible = model.visibleTimeTicks(axisLength);
        QCOMPARE(int(visible.size()), count);
        QCOMPARE(visible.front().x, model.minX());
        QCOMPARE(visible.back().x, model.maxX());
    }

    void gridLineAtZero_isWider_data()
    {
        QTest::addColumn<QList<double>>("temperatures");
        QTest::addColumn<int>("wideIndex");

        QTest::newRow("range -5..5: middle line") << QList<double> {-5, 5} << 5;
        QTest::newRow("range 0..10: bottom line") << QList<double> {0} << 0;
        QTest::newRow("-0.04 rounds to zero") << QList<double> {-0.04, 9.96} << 0;
        QTest::newRow("no line at zero") << QList<double> {20, 30} << -1;
    }

    void gridLineAtZero_isWider()
    {
        QFETCH(QList<double>, temperatures);
        QFETCH(int, wideIndex);

        const Model model = Model::build(measurement(logsAtTemperatures(temperatures)),
                                         ChartAxis::temperature, std::nullopt, AppLocale::en);
        const std::vector<LogChart::GridLine> &lines = model.horizontalGridLines();
        QCOMPARE(lines.size(), std::size_t(11));
        for (int i = 0; i < int(lines.size()); ++i) {
            QCOMPARE(lines[std::size_t(i)].width, i == wideIndex ? 1.0 : 0.4);
        }
    }

    void legendRows_data()
    {
        QTest::addColumn<ChartAxis>("left");
        QTest::addColumn<std::optional<ChartAxis>>("right");
        QTest::addColumn<QStringList>("names");

        // There is one legend row per distinct axis, so the same axis twice gives one row. The
        // colours come from axisColor, and the last row takes the right axis colour, or the left
        // one when there is no right axis.
        QTest::newRow("two axes") << ChartAxis::temperature << std::optional(ChartAxis::moisture)
                                  << QStringList {QStringLiteral("Temperature"), QStringLiteral("Moisture")};
        QTest::newRow("right none") << ChartAxis::temperature << std::optional<ChartAxis>()
                                    << QStringList {QStringLiteral("Temperature")};
        QTest::newRow("same axis twice") << ChartAxis::temperature << std::optional(ChartAxis::temperature)
                                         << QStringList {QStringLiteral("Temperature")};
        QTest::newRow("atro and bulk")
            << ChartAxis::atro << std::optional(ChartAxis::bulk)
            << QStringList {QStringLiteral("Atro/Heating value"), QStringLiteral("Bulk")};
    }

    void legendRows()
    {
        QFETCH(ChartAxis, left);
        QFETCH(std::optional<ChartAxis>, right);
        QFETCH(QStringList, names);

        const Model model
            = Model::build(measurement(logsAtTemperatures({20, 22})), left, right, AppLocale::en);
        QStringList shown;
        for (const LogChart::LegendRow &row : model.legendRows()) {
            shown.append(row.name);
        }
        QCOMPARE(shown, names);
        QCOMPARE(model.legendRows().front().color, LogChart::axisColor(left));
        QCOMPARE(model.legendRows().back().color, LogChart::axisColor(right.value_or(left)));
    }

    void sameAxisTwice_rightLineLiesOnLeft()
    {
        // With the same axis on both sides, mapping the right values onto the left range changes
        // nothing, so the points and labels match.
        const Model model = Model::build(measurement(logsAtTemperatures({20, 24.5, 21})),
                                         ChartAxis::temperature, ChartAxis::temperature, AppLocale::en);
        QCOMPARE(model.right()->points, model.left().points);
        QCOMPARE(model.rightLabels(), model.leftLabels());
    }

    void hitTest_findsPointsWithinTenPixels_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<bool>("withRight");
        QTest::addColumn<int>("hits");

        // The hit radius is 10 px, so 9 px hits and 11 px misses. Log 2's moisture of 15 maps onto
        // the range 20..30 at 25, the same as its temperature, so with a right axis both series
        // are hit. 600 px lies below the 500 px plot.
        QTest::newRow("on the point") << 0.0 << 0.0 << true << 2;
        QTest::newRow("9 px beside") << 9.0 << 0.0 << true << 2;
        QTest::newRow("11 px beside") << 11.0 << 0.0 << true << 0;
        QTest::newRow("right axis none") << 0.0 << 0.0 << false << 1;
        QTest::newRow("far outside the plot") << 0.0 << 600.0 << true << 0;
    }

    void hitTest_findsPointsWithinTenPixels()
    {
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(bool, withRight);
        QFETCH(int, hits);

        // Three logs 20 minutes apart over one hour: 533 px between points on a 1600 px plot.
        QList<MeasurementLog> logs {log(1, deviceTime(10, 0), 20, 10), log(2, deviceTime(10, 20), 25, 15),
                                    log(3, deviceTime(10, 40), 30, 20)};
        const Model model
            = Model::build(measurement(logs), ChartAxis::temperature,
                           withRight ? std::optional(ChartAxis::moisture) : std::nullopt, AppLocale::en);
        const QPointF target = model.toPixel(model.left().points[1], plot);
        const std::vector<LogChart::Hit> found = model.hitTest(target + QPointF(dx, dy), plot);
        QCOMPARE(int(found.size()), hits);
        // Hits come in series order, 0 then 1, both at log index 1.
        for (std::size_t i = 0; i < found.size(); ++i) {
            QCOMPARE(found[i].series, int(i));
            QCOMPARE(found[i].index, 1);
        }
    }

    void tooltip_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<ChartAxis>("left");
        QTest::addColumn<std::optional<ChartAxis>>("right");
        QTest::addColumn<QString>("text");

        // The text is the time, a blank line, then one line per drawn series with name, value and
        // unit. The left value shows as stored (20.25, or 12.26 for moisture on the left), while
        // the right value is rounded to one decimal (12.26 shows as 12.3).
        QTest::newRow("en, both axes")
            << AppLocale::en << ChartAxis::temperature << std::optional(ChartAxis::moisture)
            << QStringLiteral("5/13/2024 10:20:00\n\nTemperature 20.25 °C\nMoisture 12.3 %");
        QTest::newRow("de, both axes")
            << AppLocale::de << ChartAxis::temperature << std::optional(ChartAxis::moisture)
            << QStringLiteral("13.5.2024 10:20:00\n\nTemperatur 20.25 °C\nFeuchte 12.3 %");
        QTest::newRow("right none") << AppLocale::en << ChartAxis::temperature << std::optional<ChartAxis>()
                                    << QStringLiteral("5/13/2024 10:20:00\n\nTemperature 20.25 °C");
        // No bulk values: the left range is 0..10 and only the moisture line is there.
        QTest::newRow("left bulk without values")
            << AppLocale::en << ChartAxis::bulk << std::optional(ChartAxis::moisture)
            << QStringLiteral("5/13/2024 10:20:00\n\nMoisture 12.3 %");
        QTest::newRow("moisture on the left")
            << AppLocale::en << ChartAxis::moisture << std::optional<ChartAxis>()
            << QStringLiteral("5/13/2024 10:20:00\n\nMoisture 12.26 %");
    }

    void tooltip()
    {
        QFETCH(AppLocale, locale);
        QFETCH(ChartAxis, left);
        QFETCH(std::optional<ChartAxis>, right);
        QFETCH(QString, text);

        QList<MeasurementLog> logs {log(1, deviceTime(10, 0), 18, 10),
                                    log(2, deviceTime(10, 20), 20.25, 12.26),
                                    log(3, deviceTime(10, 40), 30, 20)};
        const Model model = Model::build(measurement(logs), left, right, locale);
        // The pointer sits at the time of log 2 but at height 100, away from the drawn points, and
        // the expected text still lists them.
        const QPointF pointer
            = model.toPixel(QPointF(double(deviceTime(10, 20).toMSecsSinceEpoch()), 0), plot);
        QCOMPARE(model.tooltipText(model.hitTest(QPointF(pointer.x(), 100), plot)), text);
    }

    void tooltip_leftValueAsStored()
    {
        QList<MeasurementLog> logs {log(1, deviceTime(10, 0), 20, 10), log(2, deviceTime(10, 30), 21, 11)};
        const Model model
            = Model::build(measurement(logs), ChartAxis::temperature, std::nullopt, AppLocale::en);
        // Hit {0, 1} is the left series at the second log. A whole number such as 21 still shows
        // one decimal: "21.0".
        const QString text = model.tooltipText({LogChart::Hit {0, 1}});
        QCOMPARE(text, QStringLiteral("5/13/2024 10:30:00\n\nTemperature 21.0 °C"));
    }

    void moisturePointsSpanTheLeftRange_whenLeftHasNoValues()
    {
        QList<MeasurementLog> logs {log(1, deviceTime(10, 0), 18, 10), log(2, deviceTime(10, 20), 20, 13),
                                    log(3, deviceTime(10, 40), 30, 20)};
        // Left bulk has no points, so the range is 0..10 and moisture 10..20 is mapped onto it: 13
        // lands at 3.
        const Model model
            = Model::build(measurement(logs), ChartAxis::bulk, ChartAxis::moisture, AppLocale::en);
        QVERIFY(model.left().points.empty());
        QCOMPARE(model.minY(), 0.0);
        QCOMPARE(model.maxY(), 10.0);
        QCOMPARE(model.right()->points.front().y(), 0.0);
        QCOMPARE(model.right()->points[1].y(), 3.0);
        QCOMPARE(model.right()->points.back().y(), 10.0);
    }

    void interpolation_movesRangeAndPoints()
    {
        const Model from = Model::build(measurement(logsAtTemperatures({20, 30})), ChartAxis::temperature,
                                        std::nullopt, AppLocale::en);
        const Model to = Model::build(measurement(logsAtTemperatures({20, 30})), ChartAxis::moisture,
                                      std::nullopt, AppLocale::en);
        // All moisture values equal 12, so the target range is 12..22.
        QCOMPARE(to.minY(), 12.0);

        const Model start = to.interpolatedFrom(from, 0);
        QCOMPARE(start.minY(), 20.0);
        QCOMPARE(start.maxY(), 30.0);
        QCOMPARE(start.left().points, from.left().points);

        const Model middle = to.interpolatedFrom(from, 0.5);
        // At t = 0.5 the range is halfway between the two: (20 + 12)/2 = 16 and (30 + 22)/2 = 26.
        // Point 1 moves from 30 toward 12 and lands at 21, while the ticks and grid lines follow
        // the moved range.
        QCOMPARE(middle.minY(), 16.0);
        QCOMPARE(middle.maxY(), 26.0);
        QCOMPARE(middle.left().points[1].y(), 21.0);
        QCOMPARE(middle.valueTicks().front(), 16.0);
        QCOMPARE(middle.horizontalGridLines().back().value, 26.0);
        // Labels are those of the target.
        QCOMPARE(middle.leftLabels(), to.leftLabels());

        const Model end = to.interpolatedFrom(from, 1);
        QCOMPARE(end.minY(), to.minY());
        QCOMPARE(end.left().points, to.left().points);
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication without widgets and runs the private slots in
// declaration order.
QTEST_GUILESS_MAIN(TestLogChartModel)
#include "tst_log_chart_model.moc"
