/*
 * Checks MeasurementListSort's two ordering functions, measurementOrder and logOrder, which return
 * positions into the input list in shown order. The input lists are only read; each result must
 * hold every position exactly once. Text compares by code unit, so upper case comes before lower
 * case and a trailing space still counts. Missing values sort last when ascending and first when
 * descending, and equal values keep series order. A direction of none, or a column with no
 * sortable value, returns the input order.
 */
#include "screens/measurement_series_screen/widgets/measurement_list_sort.h"

#include "screens/measurement_series_screen/widgets/measurement_table_fixture.h"

#include <QTest>

using namespace TableFixture;

namespace {

QStringList partnersInOrder(const QList<Measurement> &list, const std::vector<qsizetype> &order)
{
    QStringList out;
    for (qsizetype i : order) {
        out << list[i].partnerName.value_or(QStringLiteral("<none>"));
    }
    return out;
}

// Ids in the given order, for comparison with the expected lists and for the stability checks.
QStringList idsInOrder(const QList<Measurement> &list, const std::vector<qsizetype> &order)
{
    QStringList out;
    for (qsizetype i : order) {
        out << list[i].id;
    }
    return out;
}

} // namespace

class TestMeasurementListSort : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Half of the measurements have no partner: a comparator that is not a strict weak
    // ordering breaks std::sort past 16 elements (the checked library aborts on it).
    void partner_missingLastAscendingFirstDescending_stable_data()
    {
        QTest::addColumn<SortDirection>("direction");
        QTest::newRow("ascending") << SortDirection::ascending;
        QTest::newRow("descending") << SortDirection::descending;
    }

    void partner_missingLastAscendingFirstDescending_stable()
    {
        QFETCH(SortDirection, direction);
        QList<Measurement> list;
        const QStringList names {QStringLiteral("beta"), QStringLiteral("Alpha"), QStringLiteral("alpha"),
                                 QStringLiteral("Zeta"), QStringLiteral("Beta")};
        // The odd positions have no partner; the even positions cycle through the five names, so
        // each name appears 4 times and 20 are missing.
        for (int i = 0; i < 40; ++i) {
            list.append(measurement(i, 2, i % 2 ? std::nullopt : std::optional<QString>(names[(i / 2) % 5])));
        }
        const auto order = MeasurementListSort::measurementOrder(list, MeasurementColumn::partner, direction);
        QCOMPARE(order.size(), std::size_t(40));

        const QStringList partners = partnersInOrder(list, order);
        const QStringList ids = idsInOrder(list, order);
        // Ascending puts the 20 named first and the missing last; descending puts the missing in
        // the first half and the named in the second.
        const QStringList named = partners.mid(direction == SortDirection::ascending ? 0 : 20, 20);
        const QStringList missing = partners.mid(direction == SortDirection::ascending ? 20 : 0, 20);
        QCOMPARE(missing, QStringList(20, QStringLiteral("<none>")));

        // Code-unit order: upper case before lower case, no locale.
        QStringList expected;
        for (const QString &n : {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Zeta"),
                                 QStringLiteral("alpha"), QStringLiteral("beta")}) {
            expected << QStringList(4, n);
        }
        // Only the named part is reversed for descending; the missing block is checked separately.
        if (direction == SortDirection::descending) {
            std::reverse(expected.begin(), expected.end());
        }
        QCOMPARE(named, expected);

        // Stable: equal values (and all the missing ones) keep series order.
        const QStringList missingIds = ids.mid(direction == SortDirection::ascending ? 20 : 0, 20);
        // The missing ones must appear in the ids' text order, which this check treats as series
        // order.
        QStringList sortedMissing = missingIds;
        sortedMissing.sort();
        QCOMPARE(missingIds, sortedMissing);
        // Equal names must keep rising ids in the descending order too, so that order is not
        // simply ascending reversed.
        for (qsizetype i = 1; i < named.size(); ++i) {
            const qsizetype at = (direction == SortDirection::ascending ? 0 : 20) + i;
            if (partners[at] == partners[at - 1]) {
                QVERIFY2(ids[at - 1] < ids[at], qPrintable(ids[at - 1] + QLatin1String(" / ") + ids[at]));
            }
        }
    }

    void columns_orderByTheirValues_data()
    {
        QTest::addColumn<MeasurementColumn>("column");
        QTest::addColumn<SortDirection>("direction");
        QTest::addColumn<QStringList>("expected");

        // Fixture below: a "b"/"B" texts, start times 3,1,2, log counts 2,0,1; c has no logs.
        QTest::newRow("serial ascending")
            << MeasurementColumn::serialNumber << SortDirection::ascending << QStringList {"c", "a", "b"};
        QTest::newRow("start ascending")
            << MeasurementColumn::start << SortDirection::ascending << QStringList {"b", "c", "a"};
        QTest::newRow("end descending")
            << MeasurementColumn::end << SortDirection::descending << QStringList {"a", "c", "b"};
        QTest::newRow("log count ascending")
            << MeasurementColumn::logCount << SortDirection::ascending << QStringList {"c", "b", "a"};
        QTest::newRow("moisture, no logs last")
            << MeasurementColumn::avgMoisture << SortDirection::ascending << QStringList {"b", "a", "c"};
        QTest::newRow("temperature, no logs first descending")
            << MeasurementColumn::avgTemperature << SortDirection::descending << QStringList {"c", "a", "b"};
        QTest::newRow("bulk, missing last")
            << MeasurementColumn::avgBulk << SortDirection::ascending << QStringList {"a", "b", "c"};
        QTest::newRow("additional data, empty text is a value")
            << MeasurementColumn::additionalData << SortDirection::ascending << QStringList {"b", "a", "c"};
        QTest::newRow("image has no value: series order")
            << MeasurementColumn::image << SortDirection::descending << QStringList {"a", "b", "c"};
        QTest::newRow("none keeps series order")
            << MeasurementColumn::start << SortDirection::none << QStringList {"a", "b", "c"};
    }

    void columns_orderByTheirValues()
    {
        QFETCH(MeasurementColumn, column);
        QFETCH(SortDirection, direction);
        QFETCH(QStringList, expected);

        // `a` starts at 3, `b` at 1 and `c` at 2. Serials "b", "b " and "B" sort as B, then b,
        // then "b ", because the trailing space counts. `a`'s average moisture (20 + 22) / 2 = 21
        // comes after `b`'s 10, and `a`'s temperature 31 comes before `b`'s 10 when descending.
        // `a`'s only bulk, 700, is below `b`'s 800.
        Measurement a = measurement(3, 0);
        a.id = QStringLiteral("a");
        a.serialNumber = QStringLiteral("b");
        a.additionalData = QStringLiteral("x");
        a.logs = {log(1, 20, 30, {}, 700, Unit::kgPerCubicMeter), log(2, 22, 32)};
        Measurement b = measurement(1, 0);
        b.id = QStringLiteral("b");
        b.serialNumber = QStringLiteral("b ");
        // An empty text still counts as a value, so `b` sorts before `a`'s "x"; `c` comes last.
        b.additionalData = QString();
        b.logs = {log(1, 10, 10, {}, 800, Unit::kgPerCubicMeter)};
        Measurement c = measurement(2, 0);
        c.id = QStringLiteral("c");
        c.serialNumber = QStringLiteral("B");
        c.logs.clear(); // from the cloud: no statistics may be asked of it

        const QList<Measurement> list {a, b, c};
        QCOMPARE(idsInOrder(list, MeasurementListSort::measurementOrder(list, column, direction)), expected);
    }

    void averages_manyMissingAndNaN_noFailure()
    {
        // 300 measurements, every third without logs and some whose average is not a number.
        QList<Measurement> list = series(300, 2);
        // Clears the logs of every third measurement (0, 3, 6 and so on).
        for (qsizetype i = 0; i < list.size(); i += 3) {
            list[i].logs.clear();
        }
        for (qsizetype i = 1; i < list.size(); i += 7) {
            // Some of these positions were emptied above (15 for one), and they have no first log
            // to change.
            if (list[i].logs.isEmpty()) {
                continue;
            }
            list[i].logs[0].moisture = std::numeric_limits<double>::quiet_NaN();
        }
        for (SortDirection direction : {SortDirection::ascending, SortDirection::descending}) {
            const auto order
                = MeasurementListSort::measurementOrder(list, MeasurementColumn::avgMoisture, direction);
            // Sorting a copy and finding no adjacent duplicates, together with the size of 300,
            // shows the order holds each position exactly once.
            std::vector<qsizetype> sorted = order;
            std::sort(sorted.begin(), sorted.end());
            QVERIFY(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end());
            QCOMPARE(sorted.size(), std::size_t(300));
            // Present averages are monotonic.
            std::optional<double> previous;
            for (qsizetype i : order) {
                const Measurement &m = list[i];
                // NaN and missing averages may sit anywhere; only the real values must rise or
                // fall.
                if (m.logs.isEmpty() || std::isnan(m.avgMoisture())) {
                    continue;
                }
                if (previous) {
                    QVERIFY(direction == SortDirection::ascending ? *previous <= m.avgMoisture()
                                                                  : *previous >= m.avgMoisture());
                }
                previous = m.avgMoisture();
            }
        }
    }

    void logs_data()
    {
        QTest::addColumn<MeasurementLogColumn>("column");
        QTest::addColumn<SortDirection>("direction");
        QTest::addColumn<QList<int>>("expected");

        // Logs 1..5 in stored order 3,1,5,2,4; times on 1, 2, 4 only; bulk on 5 and 2.
        QTest::newRow("pos ascending")
            << MeasurementLogColumn::pos << SortDirection::ascending << QList<int> {1, 2, 3, 4, 5};
        QTest::newRow("pos descending")
            << MeasurementLogColumn::pos << SortDirection::descending << QList<int> {5, 4, 3, 2, 1};
        QTest::newRow("pos none: stored order")
            << MeasurementLogColumn::pos << SortDirection::none << QList<int> {3, 1, 5, 2, 4};
        QTest::newRow("time ascending, missing last")
            << MeasurementLogColumn::time << SortDirection::ascending << QList<int> {1, 2, 4, 3, 5};
        QTest::newRow("time descending, missing first")
            << MeasurementLogColumn::time << SortDirection::descending << QList<int> {3, 5, 4, 2, 1};
        QTest::newRow("moisture descending")
            << MeasurementLogColumn::moisture << SortDirection::descending << QList<int> {5, 4, 3, 2, 1};
        QTest::newRow("bulk ascending")
            << MeasurementLogColumn::bulk << SortDirection::ascending << QList<int> {5, 2, 3, 1, 4};
        QTest::newRow("atro: all missing keeps order")
            << MeasurementLogColumn::atro << SortDirection::ascending << QList<int> {3, 1, 5, 2, 4};
    }

    void logs()
    {
        QFETCH(MeasurementLogColumn, column);
        QFETCH(SortDirection, direction);
        QFETCH(QList<int>, expected);

        // The base time is in UTC, so the values do not depend on the local time zone.
        const QDateTime t0(QDate(2024, 5, 13), QTime(9, 0), Qt::UTC);
        const auto at = [&](int nr) -> std::optional<QDateTime> {
            if (nr == 1 || nr == 2 || nr == 4) {
                return t0.addSecs(nr);
            }
            return std::nullopt;
        };
        QList<MeasurementLog> logs;
        for (int nr : {3, 1, 5, 2, 4}) {
            std::optional<double> bulk;
            if (nr == 5) {
                bulk = 100;
            } else if (nr == 2) {
                bulk = 200;
            }
            // Moisture is nr × 1.5, so moisture order matches log number order; the temperature is
            // 20 for all.
            logs.append(log(nr, nr * 1.5, 20, at(nr), bulk, Unit::kgPerCubicMeter));
        }
        QList<int> numbers;
        for (qsizetype i : MeasurementListSort::logOrder(logs, column, direction)) {
            numbers << logs[i].logNr;
        }
        QCOMPARE(numbers, expected);
    }
};

// The sort works on plain values, so no GUI application is started.
QTEST_GUILESS_MAIN(TestMeasurementListSort)
#include "tst_measurement_list_sort.moc"
