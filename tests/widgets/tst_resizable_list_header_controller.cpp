/*
 * Tests ResizableListHeaderController and ResizableListHeader. The controller first shares the
 * table width equally among its columns. A resize moves width between a column and the first later
 * column that can give it, keeping the total and a 75 minimum. Taps cycle a column's sort through
 * ascending, descending and none, and updateColumns shares the width afresh while keeping the sort
 * only if its column remains. The header turns press, move and release positions into taps, which
 * sort, or handle drags, which resize. Widths are read back in order and compared as strings so a
 * mismatch prints the whole list.
 */
#include "widgets/resizable_list_header.h"

#include <QSignalSpy>
#include <QTest>

#include <numeric>

namespace {

// Four columns, so a resize can be given by the next column, by a later one, or by none.
enum class Col { a, b, c, d };
using Controller = ResizableListHeaderController<Col>;
using Header = ResizableListHeader<Col>;

struct Step
{
    Col column;
    double delta;
};

// Collects the widths in the order columnWidths iterates; the expected vectors take that order as
// a, b, c, d.
std::vector<double> widthsOf(const Controller &controller)
{
    std::vector<double> out;
    for (const auto &entry : controller.value().columnWidths) {
        out.push_back(entry.second);
    }
    return out;
}

// Formats widths as "[a,b,c,d]" so failures show every width at once.
QString describe(const std::vector<double> &widths)
{
    QStringList parts;
    for (double w : widths) {
        parts << QString::number(w);
    }
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

} // namespace

// QTest data columns and QFETCH need these types registered as metatypes.
Q_DECLARE_METATYPE(std::vector<Step>)
Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(std::vector<Col>)
Q_DECLARE_METATYPE(std::optional<Col>)

class TestResizableListHeaderController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void construction_sharesTotalWidthEqually()
    {
        // An available width of 1280 gives a table width of 1216: four measurement columns of
        // 304 and six log columns of about 202.67.
        Controller four({Col::a, Col::b, Col::c, Col::d}, std::nullopt, SortDirection::none, 1216);
        QCOMPARE(widthsOf(four), (std::vector<double> {304, 304, 304, 304}));
        // Starting with sort column 2 descending shows that construction keeps the given sort.
        ResizableListHeaderController<int> six({0, 1, 2, 3, 4, 5}, 2, SortDirection::descending, 1216);
        for (const auto &entry : six.value().columnWidths) {
            QVERIFY(qFuzzyCompare(entry.second, 1216.0 / 6));
        }
        QCOMPARE(six.value().columnToSort, std::optional<int>(2));
        QCOMPARE(six.value().sortDirection, SortDirection::descending);

        // No columns gives no widths, with no division by a zero count observable.
        Controller none({}, std::nullopt, SortDirection::none, 1216);
        QVERIFY(none.value().columnWidths.empty());
    }

    void resizeColumn_data()
    {
        QTest::addColumn<std::vector<Step>>("steps");
        QTest::addColumn<std::vector<double>>("expected");

        // Traces from 304 each: a +200 takes 200 from b (104). A further +50 would leave b at 54,
        // so c gives instead (254). b −30 would make b 74, so it is refused, while −29 leaves 75
        // and hands 29 to c (283). a +229 leaves b at exactly 75, but +230 would leave 74 in any
        // single column, so nothing changes.
        const Step widenA200 {Col::a, 200};
        const Step widenA50 {Col::a, 50};
        QTest::newRow("widen takes from the next column")
            << std::vector<Step> {widenA200} << std::vector<double> {504, 104, 304, 304};
        QTest::newRow("next column too narrow: a later one gives")
            << std::vector<Step> {widenA200, widenA50} << std::vector<double> {554, 104, 254, 304};
        QTest::newRow("narrowing below the minimum is refused")
            << std::vector<Step> {widenA200, widenA50, {Col::b, -30}}
            << std::vector<double> {554, 104, 254, 304};
        QTest::newRow("narrowing to exactly the minimum gives to the next")
            << std::vector<Step> {widenA200, widenA50, {Col::b, -29}}
            << std::vector<double> {554, 75, 283, 304};
        QTest::newRow("widen to leave exactly the minimum")
            << std::vector<Step> {{Col::a, 229}} << std::vector<double> {533, 75, 304, 304};
        QTest::newRow("no later column can give")
            << std::vector<Step> {{Col::a, 230}} << std::vector<double> {304, 304, 304, 304};
        QTest::newRow("middle column widens from the one after it")
            << std::vector<Step> {{Col::c, 100}} << std::vector<double> {304, 304, 404, 204};
        QTest::newRow("last column cannot widen")
            << std::vector<Step> {{Col::d, 10}} << std::vector<double> {304, 304, 304, 304};
        QTest::newRow("last column cannot narrow alone")
            << std::vector<Step> {{Col::d, -10}} << std::vector<double> {304, 304, 304, 304};
        // 0.5 then 0.25 take 0.75 from b (303.25); b −0.75 then gives 0.75 to c, leaving b at
        // 302.5.
        QTest::newRow("fractional drag steps add up")
            << std::vector<Step> {{Col::a, 0.5}, {Col::a, 0.25}, {Col::b, -0.75}}
            << std::vector<double> {304.75, 302.5, 304.75, 304};
    }

    void resizeColumn()
    {
        QFETCH(std::vector<Step>, steps);
        QFETCH(std::vector<double>, expected);

        Controller controller({Col::a, Col::b, Col::c, Col::d}, std::nullopt, SortDirection::none, 1216);
        for (const Step &step : steps) {
            controller.resizeColumn(step.column, step.delta);
            const auto widths = widthsOf(controller);
            // The total of 1216 and the 75 minimum are checked after every step, not only at the
            // end.
            QCOMPARE(std::accumulate(widths.begin(), widths.end(), 0.0), 1216.0);
            for (double w : widths) {
                QVERIFY2(w >= 75, qPrintable(describe(widths)));
            }
        }
        QCOMPARE(describe(widthsOf(controller)), describe(expected));
        // Resizing never reorders the columns.
        QCOMPARE(controller.value().columns(), (std::vector<Col> {Col::a, Col::b, Col::c, Col::d}));
    }

    void nextColumnLookups()
    {
        Controller controller({Col::a, Col::b, Col::c, Col::d}, std::nullopt, SortDirection::none, 1216);
        controller.resizeColumn(Col::a, 200); // b is now 104
        // b is 104: giving 29 leaves 75, so b qualifies; giving 30 would leave 74, so c is found.
        // For c, d would drop to 74, so there is none. The last column has no next column.
        QCOMPARE(controller._getNextResizableColumn(Col::a, 29), std::optional<Col>(Col::b));
        QCOMPARE(controller._getNextResizableColumn(Col::a, 30), std::optional<Col>(Col::c));
        QCOMPARE(controller._getNextResizableColumn(Col::c, 230), std::optional<Col>());
        QCOMPARE(controller._getNextColumn(Col::c), std::optional<Col>(Col::d));
        QCOMPARE(controller._getNextColumn(Col::d), std::optional<Col>());
    }

    void tapColumn_cyclesSort_data()
    {
        QTest::addColumn<std::vector<Col>>("taps");
        QTest::addColumn<std::optional<Col>>("column");
        QTest::addColumn<SortDirection>("direction");

        QTest::newRow("one tap") << std::vector<Col> {Col::b} << std::optional<Col>(Col::b)
                                 << SortDirection::ascending;
        QTest::newRow("two taps") << std::vector<Col> {Col::b, Col::b} << std::optional<Col>(Col::b)
                                  << SortDirection::descending;
        QTest::newRow("three taps") << std::vector<Col> {Col::b, Col::b, Col::b} << std::optional<Col>(Col::b)
                                    << SortDirection::none;
        QTest::newRow("four taps start over") << std::vector<Col> {Col::b, Col::b, Col::b, Col::b}
                                              << std::optional<Col>(Col::b) << SortDirection::ascending;
        QTest::newRow("another column starts ascending")
            << std::vector<Col> {Col::b, Col::b, Col::c} << std::optional<Col>(Col::c)
            << SortDirection::ascending;
    }

    void tapColumn_cyclesSort()
    {
        QFETCH(std::vector<Col>, taps);
        QFETCH(std::optional<Col>, column);
        QFETCH(SortDirection, direction);

        Controller controller({Col::a, Col::b, Col::c, Col::d}, std::nullopt, SortDirection::none, 1216);
        // Resizing first lets the final width check show that taps leave widths untouched.
        controller.resizeColumn(Col::a, 20);
        const auto widths = widthsOf(controller);
        QSignalSpy changes(&controller, &ResizableListHeaderControllerBase::valueChanged);
        for (Col c : taps) {
            controller.tapColumn(c);
        }
        // Every tap emits valueChanged exactly once, including the one that clears the sort.
        QCOMPARE(changes.count(), qsizetype(taps.size()));
        QCOMPARE(controller.value().columnToSort, column);
        QCOMPARE(controller.value().sortDirection, direction);
        QCOMPARE(widthsOf(controller), widths);
    }

    void updateColumns_keepsSortOnlyWhileItsColumnStays()
    {
        // 1200 over four columns gives 300 each; two taps on c make it descending.
        Controller controller({Col::a, Col::b, Col::c, Col::d}, std::nullopt, SortDirection::none, 1200);
        controller.tapColumn(Col::c);
        controller.tapColumn(Col::c);
        controller.resizeColumn(Col::a, 100);

        // The earlier resize of a is dropped: three columns share 1200 as 400 each, and c's sort
        // stays because c remains.
        controller.updateColumns({Col::a, Col::c, Col::d});
        QCOMPARE(widthsOf(controller), (std::vector<double> {400, 400, 400}));
        QCOMPARE(controller.value().columnToSort, std::optional<Col>(Col::c));
        QCOMPARE(controller.value().sortDirection, SortDirection::descending);

        // c is gone, so the sort falls back to no column and no direction.
        controller.updateColumns({Col::a, Col::b});
        QCOMPARE(widthsOf(controller), (std::vector<double> {600, 600}));
        QCOMPARE(controller.value().columnToSort, std::optional<Col>());
        QCOMPARE(controller.value().sortDirection, SortDirection::none);

        // updateSort sets and clears the sort without changing widths.
        controller.updateSort(Col::b, SortDirection::descending);
        QCOMPARE(controller.value().columnToSort, std::optional<Col>(Col::b));
        controller.updateSort(std::nullopt, SortDirection::none);
        QCOMPARE(controller.value().columnToSort, std::optional<Col>());
        QCOMPARE(widthsOf(controller), (std::vector<double> {600, 600}));
    }

    void header_tapSortsAndHandleDragResizes()
    {
        Controller controller({Col::a, Col::b, Col::c, Col::d}, std::nullopt, SortDirection::none, 1216);
        std::vector<std::pair<std::optional<Col>, SortDirection>> sorts;
        // The header takes the controller, a title for each column and a callback receiving every
        // sort the taps choose.
        Header header(
            &controller, [](Col c) { return QString::number(int(c)); },
            [&](std::optional<Col> c, SortDirection d) { sorts.emplace_back(c, d); });

        // A tap in the middle of b sorts by b.
        QVERIFY(header.press(304 + 100));
        // A one-pixel move between press and release still counts as a tap.
        header.release(304 + 101);
        QCOMPARE(sorts.size(), std::size_t(1));
        QCOMPARE(sorts.back().first, std::optional<Col>(Col::b));
        QCOMPARE(sorts.back().second, SortDirection::ascending);
        // Only the sorted cell shows an arrow, up for ascending.
        QCOMPARE(header.cells()[1].arrow, ResizableListHeaderBase::Arrow::up);
        QCOMPARE(header.cells()[0].arrow, ResizableListHeaderBase::Arrow::none);

        // The handle is the last 12 of every cell but the last.
        QVERIFY(header.isOnHandle(303));
        // a's handle covers 292 through 303; 291 is already in its body, 1215 lies in the last
        // cell, which has no handle, and 1216 is past the table.
        QVERIFY(header.isOnHandle(304 - 12));
        QVERIFY(!header.isOnHandle(304 - 13));
        QVERIFY(!header.isOnHandle(1215));
        QVERIFY(!header.press(1216));

        // Dragging a's handle by 200 in steps moves the width from b; no sort.
        QVERIFY(header.press(300));
        for (int x = 350; x <= 500; x += 50) {
            header.move(x);
        }
        header.release(500);
        QCOMPARE(widthsOf(controller), (std::vector<double> {504, 104, 304, 304}));
        QCOMPARE(sorts.size(), std::size_t(1));

        // A drag in the body of a cell neither resizes nor sorts.
        QVERIFY(header.press(100));
        header.move(160);
        header.release(160);
        QCOMPARE(widthsOf(controller), (std::vector<double> {504, 104, 304, 304}));
        QCOMPARE(sorts.size(), std::size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestResizableListHeaderController)
#include "tst_resizable_list_header_controller.moc"
