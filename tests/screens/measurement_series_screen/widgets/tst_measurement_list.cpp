// ctest: tz-berlin
#include "screens/measurement_series_screen/widgets/custom_network_image.h"
#include "screens/measurement_series_screen/widgets/measurement_list.h"
#include "screens/measurement_series_screen/widgets/measurement_tile.h"
#include "support/model_values.h"
#include "util/text_format.h"

#include "screens/measurement_series_screen/image_test_support.h"
#include "screens/measurement_series_screen/widgets/measurement_table_fixture.h"

#include <QApplication>
#include <QDateTime>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using testsupport::defaultColumns;

using namespace TableFixture;

namespace {

const QList<MeasurementLogColumn> allLogColumns {
    MeasurementLogColumn::pos,         MeasurementLogColumn::time, MeasurementLogColumn::moisture,
    MeasurementLogColumn::temperature, MeasurementLogColumn::bulk, MeasurementLogColumn::atro};

// Collects every value enumValues yields for MeasurementColumn, in that order; the tableWidth rows
// that use it are named for thirteen columns.
QList<MeasurementColumn> allColumns()
{
    QList<MeasurementColumn> out;
    for (MeasurementColumn c : enumValues<MeasurementColumn>()) {
        out << c;
    }
    return out;
}

// A table `available` wide (the vertical bar takes 8 of it, over the box's right margin).
struct Table
{
    // The widget under test; each Table owns exactly one.
    MeasurementList list;
    // Selection kept on the test side: the list only reports toggles, and the handler below writes
    // this set back into the list, much as an owning screen would.
    QSet<QString> selected;

    // Builds a list `available` wide and 600 high, with the sort arrow animation set to zero so
    // that no timed animation runs between a click and the checks that follow it. The second
    // setInputs argument is always empty here. The toggle handler captures `this`, so the Table
    // must stay where it was built.
    explicit Table(int available, QList<Measurement> measurements = series(12),
                   QList<MeasurementColumn> columns = defaultColumns,
                   QList<MeasurementLogColumn> logColumns = allLogColumns)
    {
        list.setArrowAnimationDuration(0);
        list.resize(available, 600);
        list.setInputs(std::move(measurements), {}, std::move(columns), std::move(logColumns));
        list.show();
        QObject::connect(&list, &MeasurementList::selectionToggled, &list, [this](const QString &id) {
            // QSet::remove returns false when the id was absent, so one branch both deselects a
            // present id and selects a new one.
            if (!selected.remove(id)) {
                selected.insert(id);
            }
            list.setSelectedMeasurementIds(selected);
        });
    }

    // Mouse events go to the viewport, because that is the widget the list's rows and headers are
    // painted on.
    QWidget *viewport() { return list.viewport(); }

    // Drops the column keys and keeps the header order, so results compare directly with literal
    // vectors such as {304, 304, 304, 304}.
    std::vector<double> widths() const
    {
        std::vector<double> out;
        for (const auto &e : list.headerController()->value().columnWidths) {
            out.push_back(e.second);
        }
        return out;
    }

    // Centre of the header cell of `column`.
    QPoint headerCell(MeasurementColumn column) const
    {
        double x = list.headerRect().left();
        for (const auto &[c, w] : list.headerController()->value().columnWidths) {
            if (c == column) {
                return QPoint(int(x + w / 2), 16);
            }
            x += w;
        }
        return {};
    }

    // Rounds the centre of the measurement's title rectangle to whole pixels for QTest clicks.
    QPoint title(const QString &id) const { return list.titleRect(id).center().toPoint() + QPoint(0, 0); }
};

// Builds one mouse event with both local and global positions and delivers it synchronously, so
// its effect is visible as soon as the call returns. The button that changed and the buttons still
// held are passed separately, which the press, move and release steps below each need.
void send(QWidget *target, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), target->mapToGlobal(QPointF(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Sends a press, `steps` evenly spaced moves with the left button held, and a release at `to`.
// With from (298, 16), to (398, 16) and 4 steps, the moves land at x 323, 348, 373 and 398. The
// integer division rounds each intermediate point.
void drag(QWidget *target, QPoint from, QPoint to, int steps = 4)
{
    send(target, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
        send(target, QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, Qt::LeftButton);
    }
    send(target, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

// Partner names in shown order, with "-" for a measurement that has none. The index runs over
// measurements().size(), so the shown list is expected to hold as many rows as the input.
QStringList partnersShown(const MeasurementList &list)
{
    QStringList out;
    for (qsizetype i = 0; i < list.measurements().size(); ++i) {
        out << list.shownMeasurement(i).partnerName.value_or(QStringLiteral("-"));
    }
    return out;
}

// Column widths of a fresh layout: they fill `total`, none is below the minimum, all but the
// date-time columns alike (`equal`: the date-time ones too), and a date and time fits in its
// cell (`fits`; else the date-time column has all that the others' minimum leaves).
template<typename T>
void checkShares(const std::vector<std::pair<T, double>> &widths, double total,
                 std::initializer_list<T> dateTimes, bool equal, bool fits = true)
{
    // Width of a sample date and time in the cell font, formatted for the English locale. The fits
    // check below compares against this width.
    const QFontMetricsF metrics(MeasurementTile::cellFont(QApplication::font()));
    const double dateTime = metrics.horizontalAdvance(
        TextFormat::formatDateTime(QDateTime(QDate(2024, 12, 28), QTime(20, 58, 58)), AppLocale::en));
    // Width of the first column that is not a date-time column; every later one of those must
    // match it.
    std::optional<double> other;
    double sum = 0;
    for (const auto &[column, width] : widths) {
        sum += width;
        QVERIFY(width >= MeasurementList::minimumColumnWidth);
        if (std::find(dateTimes.begin(), dateTimes.end(), column) != dateTimes.end()) {
            if (fits) {
                // The text must fit once the cell padding has been taken off the column width.
                QVERIFY2(dateTime <= width - MeasurementTile::cellPadding,
                         qPrintable(QStringLiteral("a date and time of %1 in %2").arg(dateTime).arg(width)));
            } else {
                // Otherwise every other column sits at the minimum and the date-time column gets
                // the rest. For example, six log columns in 514 with a minimum of 75 give time 514
                // − 5 × 75 = 139.
                QVERIFY(qFuzzyCompare(
                    width, total - double(widths.size() - 1) * MeasurementList::minimumColumnWidth));
            }
            // `equal` states whether the date-time column gets exactly an even share, total /
            // count, and the check fails in both directions.
            QCOMPARE(qFuzzyCompare(width, total / double(widths.size())), equal);
        } else {
            QVERIFY(!other || qFuzzyCompare(width, *other));
            other = width;
        }
    }
    // The shares must add up to the table width exactly, apart from rounding.
    QVERIFY(qFuzzyCompare(sum, total));
}

} // namespace

class TestMeasurementList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // In every row, scrollRange equals width + 64 − available, so the table is laid out inside 64
    // px of horizontal margin. Where everything fits, width is available − 64: 1280 gives 1216 and
    // 1688 gives 1624, with a range of 0. A wider table scrolls by the overflow, for example 1624
    // + 64 − 1280 = 344.
    void tableWidth_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<QList<MeasurementColumn>>("columns");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("scrollRange");
        // Whether the columns, and the log columns, have equal shares; whether a log's date and
        // time fits beside the other log columns at their minimum.
        QTest::addColumn<bool>("equalColumns");
        QTest::addColumn<bool>("equalLogColumns");
        QTest::addColumn<bool>("logDateTimeFits");
        QTest::newRow("1280, four columns, six log columns")
            << 1280 << defaultColumns << 1216.0 << 0 << true << true << true;
        // Thirteen columns of equal shares would cut the start and end.
        QTest::newRow("13 columns scroll sideways")
            << 1280 << allColumns() << 1624.0 << 1624 + 64 - 1280 << false << true << true;
        QTest::newRow("13 columns fit from 1688")
            << 1688 << allColumns() << 1624.0 << 0 << false << true << true;
        // The log columns share what the measurement columns need, down to 75 each.
        QTest::newRow("narrow window: four columns of 120")
            << 600 << defaultColumns << 544.0 << 544 + 64 - 600 << false << false << true;
        QTest::newRow("beside the rail at scale 2 on 1920 x 1080: fits")
            << 952 - 256 << defaultColumns << 632.0 << 0 << true << false << true;
        QTest::newRow("one column: six log columns of 75 at least")
            << 500 << QList<MeasurementColumn> {MeasurementColumn::start} << 514.0 << 514 + 64 - 500 << true
            << false << false;
    }

    void tableWidth()
    {
        QFETCH(int, available);
        QFETCH(QList<MeasurementColumn>, columns);
        QFETCH(double, width);
        QFETCH(int, scrollRange);
        QFETCH(bool, equalColumns);
        QFETCH(bool, equalLogColumns);
        QFETCH(bool, logDateTimeFits);

        // Three measurements are enough here, since the widths depend only on the columns and the
        // available width.
        Table t(available, series(3), columns);
        // W comes from the whole width, not from the viewport beside the vertical bar.
        QCOMPARE(t.list.viewport()->width(), available - 8);
        // The table width is compared exactly, not fuzzily, so it must come out as a whole number
        // for these inputs.
        QCOMPARE(t.list.tableWidth(), std::optional<double>(width));
        checkShares(t.list.headerController()->value().columnWidths, width,
                    {MeasurementColumn::start, MeasurementColumn::end}, equalColumns);
        // Only the log time column counts as date-time; the measurement header treats start and
        // end as date-time.
        checkShares(t.list.logHeaderController()->value().columnWidths, width, {MeasurementLogColumn::time},
                    equalLogColumns, logDateTimeFits);
        // Sideways scrolling must cover exactly the overflow, and none at all when the table fits.
        QCOMPARE(t.list.horizontalScrollBar()->maximum(), scrollRange);
    }

    // A tap on the same header cycles ascending, descending, then none, and none restores series
    // order. Text sorts by code units, so "alder & co" comes after "Sawmill Nord", and a missing
    // partner sorts last when ascending and first when descending. A tap on another column starts
    // over at ascending. Serials compare as text, so SN10 follows SN1. There are five taps and
    // five sortChanged signals, one each.
    void headerTaps_cycleSortOfRows()
    {
        Table t(1280, series(12), {MeasurementColumn::serialNumber, MeasurementColumn::partner});
        QSignalSpy sorts(&t.list, &MeasurementList::sortChanged);
        const QStringList seriesOrder = ids(t.list.measurements());

        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.headerCell(MeasurementColumn::partner));
        QCOMPARE(t.list.sortColumn(), std::optional<MeasurementColumn>(MeasurementColumn::partner));
        QCOMPARE(t.list.sortDirection(), SortDirection::ascending);
        QCOMPARE(partnersShown(t.list),
                 (QStringList {"Birch Ltd", "Birch Ltd", "Holz AG", "Holz AG", "Sawmill Nord", "Sawmill Nord",
                               "alder & co", "alder & co", "-", "-", "-", "-"}));

        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.headerCell(MeasurementColumn::partner));
        QCOMPARE(t.list.sortDirection(), SortDirection::descending);
        QCOMPARE(partnersShown(t.list).first(), QStringLiteral("-"));
        QCOMPARE(partnersShown(t.list).last(), QStringLiteral("Birch Ltd"));

        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.headerCell(MeasurementColumn::partner));
        QCOMPARE(t.list.sortDirection(), SortDirection::none);
        QCOMPARE(t.list.shownMeasurementIds(), seriesOrder);

        // Another column starts at ascending.
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.headerCell(MeasurementColumn::partner));
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.headerCell(MeasurementColumn::serialNumber));
        QCOMPARE(t.list.sortColumn(), std::optional<MeasurementColumn>(MeasurementColumn::serialNumber));
        QCOMPARE(t.list.sortDirection(), SortDirection::ascending);
        QCOMPARE(t.list.shownMeasurement(0).serialNumber, QStringLiteral("SN0"));
        QCOMPARE(t.list.shownMeasurement(1).serialNumber, QStringLiteral("SN1"));
        QCOMPARE(t.list.shownMeasurement(2).serialNumber, QStringLiteral("SN10"));
        QCOMPARE(sorts.count(), 5);
    }

    void windowResize_resetsWidthsKeepsSort()
    {
        Table t(1280);
        // Two taps on start give a descending sort, which must survive the resize below.
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.headerCell(MeasurementColumn::start));
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.headerCell(MeasurementColumn::start));
        // Drag the handle between the first two columns 100 to the right.
        const QPoint handle(int(t.list.headerRect().left() + 304 - 6), 16);
        drag(t.viewport(), handle, handle + QPoint(100, 0));
        // The handle moves width between the two neighbouring columns only: 304 + 100 and 304 −
        // 100, with the rest left as they were.
        QCOMPARE(t.widths(), (std::vector<double> {404, 204, 304, 304}));
        QCOMPARE(t.list.sortDirection(), SortDirection::descending);

        // A new size discards manual widths: 1000 − 64 = 936 is split into four columns of 234,
        // while the sort column and direction stay.
        t.list.resize(1000, 600);
        QCOMPARE(t.list.tableWidth(), std::optional<double>(936));
        QCOMPARE(t.widths(), (std::vector<double> {234, 234, 234, 234}));
        QCOMPARE(t.list.sortColumn(), std::optional<MeasurementColumn>(MeasurementColumn::start));
        QCOMPARE(t.list.sortDirection(), SortDirection::descending);
        QCOMPARE(t.list.shownMeasurement(0).serialNumber, QStringLiteral("SN11"));
    }

    // A left click on a title expands that row, emits expansionChanged once and selects nothing.
    // Expansion follows the measurement id rather than the row position, so after a re-sort moves
    // the row it is still the only expanded one. A click inside the expanded logs leaves it open,
    // and a second click on the title closes it and removes the log header.
    void leftClick_expandsTheMeasurementWhereverItMoves()
    {
        Table t(1280, series(6), {MeasurementColumn::serialNumber, MeasurementColumn::partner});
        QSignalSpy expansions(&t.list, &MeasurementList::expansionChanged);
        const QString id = t.list.shownMeasurement(1).id;
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.title(id));
        QVERIFY(t.list.isExpanded(id));
        QCOMPARE(expansions.count(), 1);
        QVERIFY(!t.list.logHeaderRect(id).isEmpty());
        QVERIFY(t.selected.isEmpty());

        // Sorted so that the row moves: the same measurement stays expanded, no other is.
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.headerCell(MeasurementColumn::partner));
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.headerCell(MeasurementColumn::partner));
        QVERIFY(t.list.shownMeasurement(1).id != id);
        QVERIFY(t.list.isExpanded(id));
        for (qsizetype i = 0; i < 6; ++i) {
            QCOMPARE(t.list.isExpanded(t.list.shownMeasurement(i).id), t.list.shownMeasurement(i).id == id);
        }
        // The row below the expanded one starts under its logs.
        const QRectF header = t.list.logHeaderRect(id);
        QCOMPARE(header.top(), t.list.titleRect(id).top() + 58);

        // A click on the expanded part does not collapse; one on the title does.
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, (header.center() + QPointF(0, 60)).toPoint());
        QVERIFY(t.list.isExpanded(id));
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.title(id));
        QVERIFY(!t.list.isExpanded(id));
        QVERIFY(t.list.logHeaderRect(id).isEmpty());
    }

    // The keyboard does what the pointer does: Up and Down move a current row (scrolled into
    // view), Enter opens or closes its logs, Space selects or deselects it.
    void keys_driveTheCurrentRow()
    {
        // Thirty rows in a 400-high list cannot all be seen, so moving the current row far enough
        // must scroll. The window is activated and waited for, so that key events reach the list.
        Table t(1280, series(30));
        t.list.resize(1280, 400);
        t.list.setFocus();
        QApplication::setActiveWindow(&t.list);
        QVERIFY(QTest::qWaitForWindowActive(&t.list));
        QVERIFY(t.list.hasFocus());
        const auto id = [&](int row) { return t.list.shownMeasurement(row).id; };

        // The focus brings a current row: the top one.
        QCOMPARE(t.list.currentMeasurementId(), id(0));
        QTest::keyClick(&t.list, Qt::Key_Down);
        QTest::keyClick(&t.list, Qt::Key_Down);
        QCOMPARE(t.list.currentMeasurementId(), id(2));
        QTest::keyClick(&t.list, Qt::Key_Up);
        QCOMPARE(t.list.currentMeasurementId(), id(1));

        QTest::keyClick(&t.list, Qt::Key_Return);
        QVERIFY(t.list.isExpanded(id(1)));
        // Keypad Enter arrives with KeypadModifier and must act like Return.
        QTest::keyClick(&t.list, Qt::Key_Enter, Qt::KeypadModifier);
        QVERIFY(!t.list.isExpanded(id(1)));

        // Space goes through selectionToggled, so the Table's handler updates `selected`.
        QTest::keyClick(&t.list, Qt::Key_Space);
        QCOMPARE(t.selected, QSet<QString> {id(1)});
        QVERIFY(!t.list.isExpanded(id(1)));
        QTest::keyClick(&t.list, Qt::Key_Space);
        QVERIFY(t.selected.isEmpty());

        // Down past the rows on screen scrolls the current row's title into view; Up at the top
        // and Down at the end stay where they are.
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(&t.list, Qt::Key_Down);
        }
        QCOMPARE(t.list.currentMeasurementId(), id(29));
        const QRectF last = t.list.titleRect(id(29));
        QVERIFY(!last.isEmpty());
        // The 0.5 tolerance allows for the fractional bottom edge of the title rectangle.
        QVERIFY2(last.bottom() <= t.viewport()->height() + 0.5, qPrintable(QString::number(last.bottom())));
        QTest::keyClick(&t.list, Qt::Key_Home);
        QCOMPARE(t.list.currentMeasurementId(), id(0));
        QCOMPARE(t.list.verticalScrollBar()->value(), 0);
        QTest::keyClick(&t.list, Qt::Key_Up);
        QCOMPARE(t.list.currentMeasurementId(), id(0));

        // A click makes the clicked row the current one.
        QTest::mouseClick(t.viewport(), Qt::RightButton, {}, t.title(id(3)));
        QCOMPARE(t.list.currentMeasurementId(), id(3));
        QTest::keyClick(&t.list, Qt::Key_Space);
        QVERIFY(t.selected.isEmpty());
    }

    // The focus arriving by Tab, by a click elsewhere or after the rows were scrolled: the top
    // row on screen becomes the current one and is framed; nothing is selected by it, and a
    // current row the table already has stays.
    void focus_bringsACurrentRowWithoutSelecting()
    {
        // Nothing is current before the list has focus.
        Table t(1280, series(30));
        t.list.resize(1280, 400);
        const auto id = [&](int row) { return t.list.shownMeasurement(row).id; };
        QCOMPARE(t.list.currentMeasurementId(), QString());
        // Scrolls by the distance between the titles of rows 0 and 5, so that row 5 is the top row
        // on screen when focus arrives.
        t.list.verticalScrollBar()->setValue(
            int(t.list.titleRect(id(5)).top() - t.list.titleRect(id(0)).top()));
        QApplication::setActiveWindow(&t.list);
        QVERIFY(QTest::qWaitForWindowActive(&t.list));
        t.list.setFocus(Qt::TabFocusReason);
        QVERIFY(t.list.hasFocus());
        QCOMPARE(t.list.currentMeasurementId(), id(5));
        QVERIFY(t.selected.isEmpty());
        QTest::keyClick(&t.list, Qt::Key_Down);
        QCOMPARE(t.list.currentMeasurementId(), id(6));
        // Focus leaves and returns with the view scrolled back to the top, but the current row
        // already set (row 6) is kept rather than replaced by row 0.
        t.list.clearFocus();
        t.list.verticalScrollBar()->setValue(0);
        t.list.setFocus(Qt::OtherFocusReason);
        QCOMPARE(t.list.currentMeasurementId(), id(6));
        QVERIFY(t.selected.isEmpty());
    }

    // The current row's frame stands apart from the selection's blue: it shows on a selected
    // row as on an unselected one, in the same colour, and that colour is not the blue.
    void currentFrame_showsOnASelectedRow()
    {
        // The frame colour is sampled before and after row 0 is selected, and the two samples must
        // be equal. They must also differ from both the selected row colour and the plain row
        // colour that selection_recoloursOnlyItsRow checks.
        Table t(1280, series(4));
        QApplication::setActiveWindow(&t.list);
        QVERIFY(QTest::qWaitForWindowActive(&t.list));
        t.list.setFocus(Qt::TabFocusReason);
        const QString first = t.list.shownMeasurement(0).id;
        QCOMPARE(t.list.currentMeasurementId(), first);
        const auto frameColour = [&] {
            const QImage image = t.viewport()->grab().toImage();
            const QRectF title = t.list.titleRect(first);
            // On the ring's left edge, half way down the title.
            return QColor(image.pixel(QPoint(int(title.left()) + 1, int(title.center().y()))));
        };
        const QColor unselected = frameColour();
        t.list.setSelectedMeasurementIds({first});
        const QColor selected = frameColour();
        QCOMPARE(selected, unselected);
        QVERIFY2(selected != QColor(0x36, 0x61, 0x8E), qPrintable(selected.name()));
        QVERIFY2(selected != QColor(0xEC, 0xEE, 0xF4), qPrintable(selected.name()));
    }

    void rightClickAndLongPress_toggleSelection()
    {
        // A 40 ms long press keeps the test short. QTRY_COMPARE waits for the toggle, which fires
        // while the button is still held, before the release is sent.
        Table t(1280, series(4));
        t.list.setLongPressInterval(40);
        QSignalSpy toggles(&t.list, &MeasurementList::selectionToggled);
        const QString a = t.list.shownMeasurement(0).id;
        const QString b = t.list.shownMeasurement(2).id;

        QTest::mouseClick(t.viewport(), Qt::RightButton, {}, t.title(a));
        QCOMPARE(t.selected, QSet<QString> {a});
        QVERIFY(!t.list.isExpanded(a));

        // Long press: toggles while held, and the release does not expand.
        QTest::mousePress(t.viewport(), Qt::LeftButton, {}, t.title(b));
        QTRY_COMPARE(toggles.count(), 2);
        QTest::mouseRelease(t.viewport(), Qt::LeftButton, {}, t.title(b));
        QCOMPARE(t.selected, (QSet<QString> {a, b}));
        QVERIFY(!t.list.isExpanded(b));

        // A short click selects nothing.
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.title(b));
        // Waiting 80 ms, twice the long-press interval, shows that a short click leaves no pending
        // timer that could toggle later.
        QTest::qWait(80);
        QCOMPARE(toggles.count(), 2);
        QVERIFY(t.list.isExpanded(b));

        // A second right click on `a` deselects it, so only `b` stays.
        QTest::mouseClick(t.viewport(), Qt::RightButton, {}, t.title(a));
        QCOMPARE(t.selected, QSet<QString> {b});
    }

    void selection_recoloursOnlyItsRow()
    {
        Table t(1280, series(4));
        // Samples x 10 at 20 px below a row's title centre, which lands on the row's background.
        const auto colourAt = [&](int row) {
            const QImage image = t.viewport()->grab().toImage();
            return QColor(image.pixel(QPoint(10, t.title(t.list.shownMeasurement(row).id).y() + 20)));
        };
        // Rows alternate between two backgrounds. Selecting row 1 gives it the selection colour
        // and leaves rows 0 and 2 as they were.
        QCOMPARE(colourAt(0), QColor(0xEC, 0xEE, 0xF4));
        QCOMPARE(colourAt(1), QColor(0xFA, 0xFA, 0xFA));
        t.list.setSelectedMeasurementIds({t.list.shownMeasurement(1).id});
        QCOMPARE(colourAt(0), QColor(0xEC, 0xEE, 0xF4));
        QCOMPARE(colourAt(1), QColor(0x36, 0x61, 0x8E));
        QCOMPARE(colourAt(2), QColor(0xEC, 0xEE, 0xF4));
    }

    void newInputs_keepOrResort()
    {
        // Nine measurements sorted ascending by partner.
        Table t(1280, series(9), {MeasurementColumn::serialNumber, MeasurementColumn::partner});
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.headerCell(MeasurementColumn::partner));
        const QStringList sorted = t.list.shownMeasurementIds();

        // Changed in place (same ids): the shown order stays even where the value moved.
        QList<Measurement> edited = t.list.measurements();
        // Changing the sorted value of a measurement with the same ids does not re-sort the shown
        // rows.
        edited[0].partnerName = QStringLiteral("zzz");
        t.list.setInputs(edited, {}, {MeasurementColumn::serialNumber, MeasurementColumn::partner},
                         allLogColumns);
        QCOMPARE(t.list.shownMeasurementIds(), sorted);

        // A new list is sorted again.
        QList<Measurement> fewer = edited.mid(1);
        t.list.setInputs(fewer, {}, {MeasurementColumn::serialNumber, MeasurementColumn::partner},
                         allLogColumns);
        QCOMPARE(partnersShown(t.list).first(), QStringLiteral("Birch Ltd"));
        QCOMPARE(partnersShown(t.list).last(), QStringLiteral("-"));
        const QStringList resorted = t.list.shownMeasurementIds();

        // Hiding the sorted column drops the sort; rows stay until the data changes.
        t.list.setInputs(fewer, {}, {MeasurementColumn::serialNumber}, allLogColumns);
        QCOMPARE(t.list.sortColumn(), std::optional<MeasurementColumn>());
        QCOMPARE(t.list.shownMeasurementIds(), resorted);
        t.list.setInputs(edited, {}, {MeasurementColumn::serialNumber}, allLogColumns);
        QCOMPARE(t.list.shownMeasurementIds(), ids(edited));
    }

    void logHeader_sortsTheLogsOfEveryExpandedRow()
    {
        // Three measurements that each have four logs; the first and third are expanded.
        Table t(1280, series(3, 4));
        QSignalSpy logSorts(&t.list, &MeasurementList::logSortChanged);
        const QString a = t.list.shownMeasurement(0).id;
        const QString c = t.list.shownMeasurement(2).id;
        t.list.setExpanded(a, true);
        t.list.setExpanded(c, true);
        // Log numbers of one measurement in the order logOrder gives them, looked up by id.
        const auto numbers = [&](const QString &id) {
            QList<int> out;
            for (const Measurement &m : t.list.measurements()) {
                if (m.id == id) {
                    for (qsizetype i : t.list.logOrder(m)) {
                        out << m.logs[i].logNr;
                    }
                }
            }
            return out;
        };
        // 40 px into the log header lands in its first column, which is far narrower than a share
        // of 1216 / 6.
        const auto tapPos = [&] {
            const QRectF header = t.list.logHeaderRect(c);
            return QPoint(int(header.left() + 40), int(header.center().y()));
        };
        // Two taps sort descending; both expanded rows follow the shared log sort and two
        // logSortChanged signals are emitted.
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, tapPos());
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, tapPos());
        QCOMPARE(logSorts.count(), 2);
        QCOMPARE(numbers(c), (QList<int> {4, 3, 2, 1}));
        QCOMPARE(numbers(a), (QList<int> {4, 3, 2, 1}));
        QVERIFY(t.list.isExpanded(c)); // a header tap is not a row tap
        // A third tap ends the cycle at none, leaving the logs of `a` as 1 to 4.
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, tapPos());
        QCOMPARE(numbers(a), (QList<int> {1, 2, 3, 4}));
        // The measurement header keeps its own sort.
        QCOMPARE(t.list.sortColumn(), std::optional<MeasurementColumn>());
    }

    void headerBands_blockSidewaysScrolling()
    {
        // 800 wide with every column, so the table scrolls sideways.
        Table t(800, series(3), allColumns());
        const QString id = t.list.shownMeasurement(0).id;
        t.list.setExpanded(id, true);
        QVERIFY(t.list.horizontalScrollBar()->maximum() > 0);

        const QRectF logHeader = t.list.logHeaderRect(id);
        // Anywhere along the band, also left of the header itself.
        send(t.viewport(), QEvent::MouseButtonPress, QPoint(5, int(logHeader.center().y())), Qt::LeftButton,
             Qt::LeftButton);
        QVERIFY(t.list.isScrollBlocked());
        // A horizontal wheel delta of −120 while blocked must leave the horizontal scroll value at
        // 0.
        QWheelEvent wheel(QPointF(100, 100), t.viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                          QPoint(-120, 0), Qt::LeftButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(t.viewport(), &wheel);
        QCOMPARE(t.list.horizontalScrollBar()->value(), 0);
        send(t.viewport(), QEvent::MouseButtonRelease, QPoint(5, int(logHeader.center().y())), Qt::LeftButton,
             Qt::NoButton);
        QVERIFY(!t.list.isScrollBlocked());

        // A press on a title does not block scrolling.
        send(t.viewport(), QEvent::MouseButtonPress, t.title(id), Qt::LeftButton, Qt::LeftButton);
        QVERIFY(!t.list.isScrollBlocked());
        send(t.viewport(), QEvent::MouseButtonRelease, t.title(id), Qt::LeftButton, Qt::NoButton);
    }

    void logHandleDrag_resizesLogColumnsEverywhere()
    {
        Table t(1280, series(2, 2));
        const QString id = t.list.shownMeasurement(1).id;
        t.list.setExpanded(id, true);
        const QRectF header = t.list.logHeaderRect(id);
        // Each of the six log columns starts at 1216 / 6; the point 5 px left of the first
        // boundary grabs that handle.
        const double share = 1216.0 / 6;
        const QPoint handle(int(header.left() + share - 5), int(header.center().y()));
        // A 60 px drag to the left moves width from the first log column to the second. It does
        // not sort the logs, and the measurement columns stay at four of 304.
        drag(t.viewport(), handle, handle + QPoint(-60, 0));
        const auto &widths = t.list.logHeaderController()->value().columnWidths;
        QVERIFY(qFuzzyCompare(widths[0].second, share - 60));
        QVERIFY(qFuzzyCompare(widths[1].second, share + 60));
        QVERIFY(t.list.logHeaderController()->value().columnToSort == std::nullopt);
        QCOMPARE(t.widths(), (std::vector<double> {304, 304, 304, 304}));
    }

    // Every row carries the same cloud id, which is backed by a red PNG. Row 0 also has a picked
    // green picture, and row 1 a local path that does not exist. Image widgets exist only for rows
    // on screen. One of them is not a direct network-image child, and only the network cells
    // request the picture. Scrolling far away replaces the widgets without new requests, and
    // hiding the image column removes every picture widget.
    void pictures_onlyForRowsOnScreen_firstSourceWins()
    {
        ImageServices services;
        services.backend->images.insert(QStringLiteral("cloud-1"), pngBytes(Qt::red));
        QList<Measurement> list = series(300, 1);
        for (qsizetype i = 0; i < list.size(); ++i) {
            list[i].imageId = QStringLiteral("cloud-1");
        }
        // Picked picture beats the cloud id; the cloud id beats the local path.
        list[0].imageInfo = ImageInfo {std::nullopt, QStringLiteral("a.png"), QStringLiteral("image/png"),
                                       pngBytes(Qt::green)};
        list[1].imagePath = QStringLiteral("/nonexistent/picture.png");

        Table t(1280, list, {MeasurementColumn::serialNumber, MeasurementColumn::image});
        // Lets the list create the widgets for the rows it has laid out before they are counted.
        QCoreApplication::processEvents();
        const int onScreen = t.list.imageWidgetCount();
        // 600 high: the header and about eleven rows of 51.
        QVERIFY2(onScreen >= 10 && onScreen <= 13, qPrintable(QString::number(onScreen)));
        const auto cells = t.viewport()->findChildren<CustomNetworkImage *>(Qt::FindDirectChildrenOnly);
        QCOMPARE(cells.size(), onScreen - 1);
        // One request per network cell; QTRY waits for the asynchronous loads.
        QTRY_COMPARE(services.backend->requested.size(), onScreen - 1);
        for (CustomNetworkImage *cell : cells) {
            QTRY_COMPARE(cell->cubit()->state().status, ImageStatus::success);
        }

        // Scrolling far replaces the widgets; the cache answers for the same id.
        t.list.verticalScrollBar()->setValue(200 * 51);
        QCoreApplication::processEvents();
        QVERIFY(t.list.imageWidgetCount() <= 13);
        QTRY_VERIFY(!t.viewport()->findChildren<CustomNetworkImage *>().isEmpty());
        for (CustomNetworkImage *cell : t.viewport()->findChildren<CustomNetworkImage *>()) {
            QTRY_COMPARE(cell->cubit()->state().status, ImageStatus::success);
        }
        // No request was added after the scroll, so the new cells were answered without the
        // backend.
        QCOMPARE(services.backend->requested.size(), onScreen - 1);

        // Hiding the column removes every picture widget.
        t.list.setInputs(list, {}, {MeasurementColumn::serialNumber}, allLogColumns);
        QCOMPARE(t.list.imageWidgetCount(), 0);
        QTRY_VERIFY(t.viewport()->findChildren<CustomNetworkImage *>().isEmpty());
    }
};

// Widgets need a QApplication, which QTEST_MAIN creates.
QTEST_MAIN(TestMeasurementList)
#include "tst_measurement_list.moc"
