// ctest: tz-berlin
#include "screens/measurement_log_chart_screen/chart_fixture.h"
#include "screens/measurement_log_chart_screen/measurement_log_chart_screen.h"
#include "screens/measurement_log_chart_screen/widgets/chart_axes_configuration_dialog.h"
#include "screens/measurement_log_chart_screen/widgets/chart_legend.h"
#include "screens/measurement_log_chart_screen/widgets/chart_popup_menu.h"
#include "screens/measurement_log_chart_screen/widgets/log_chart_view.h"

#include "config/routing/measurement_log_chart_route_args.h"
#include "config/routing/router.h"
#include "extensions/double_extension.h"
#include "i18n/strings.h"
#include "util/detached_task.h"
#include "util/logger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

using namespace ChartFixture;

// Registers the enum as a Qt metatype so QSignalSpy arguments can be read back with
// value<ChartPopupMenuAction>().
Q_DECLARE_METATYPE(ChartPopupMenuAction)

namespace {

QStringList entryTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions()) {
        texts.append(action->text());
    }
    return texts;
}

ChartAxesConfigurationDialog *visibleDialog()
{
    // Dialogs are windows, so they are listed here whether or not they have a parent.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<ChartAxesConfigurationDialog *>(widget);
            dialog && dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

ChartAxesConfigurationDialog *openDialog()
{
    // Processes events until a dialog is visible, and returns nullptr when the default wait times
    // out.
    if (!QTest::qWaitFor([] { return visibleDialog() != nullptr; })) {
        return nullptr;
    }
    return visibleDialog();
}

// Starts ChartAxesConfigurationDialog::ask and keeps what it answers.
struct AskRun
{
    // Set only after ask returns, which tells a dialog still open from one that has answered.
    bool done = false;
    // std::nullopt after cancel, or the chosen axes after apply.
    std::optional<AxesConfiguration> answer;
};

// The shared_ptr keeps the result alive for the detached coroutine even if the test returns first.
QCoro::Task<> ask(std::shared_ptr<AskRun> run, ChartAxis left, std::optional<ChartAxis> right)
{
    // With a null parent the dialog is a window of its own, which visibleDialog finds among the
    // top-level widgets.
    run->answer = co_await ChartAxesConfigurationDialog::ask(nullptr, left, right);
    run->done = true;
}

// Counts the pixels of roughly `colour` in `image`.
int pixelsOf(const QImage &image, QColor colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // A tolerance below 16 per channel counts the line's solid core and skips most blended
            // edge pixels.
            if (std::abs(pixel.red() - colour.red()) < 16 && std::abs(pixel.green() - colour.green()) < 16
                && std::abs(pixel.blue() - colour.blue()) < 16) {
                ++count;
            }
        }
    }
    return count;
}

} // namespace

class TestMeasurementLogChartScreen : public QObject
{
    Q_OBJECT

    QStringList warnings;

private Q_SLOTS:
    void initTestCase()
    {
        // The sink takes over the logger's output for the whole test case and collects the
        // warnings the screen tests check.
        Logger::setSink([this](QtMsgType type, const QString &line) {
            // Only the screen's own warnings (the offscreen platform adds some of its own).
            if (type == QtWarningMsg && line.contains(QStringLiteral("chart screen"))) {
                warnings.append(line);
            }
        });
    }
    // Replaces the lambda that captures this with an empty sink before the test object goes away.
    void cleanupTestCase() { Logger::setSink({}); }
    // Each test starts with no collected warnings.
    void init() { warnings.clear(); }

    void menu_entriesFollowTheLegend_data()
    {
        QTest::addColumn<bool>("showLegend");
        QTest::addColumn<QStringList>("texts");

        // Index 1 is the legend toggle, whose text follows the current legend state.
        QTest::newRow("legend shown")
            << true << QStringList {QStringLiteral("Configure axes"), QStringLiteral("Hide legend")};
        QTest::newRow("legend hidden")
            << false << QStringList {QStringLiteral("Configure axes"), QStringLiteral("Show legend")};
    }

    void menu_entriesFollowTheLegend()
    {
        QFETCH(bool, showLegend);
        QFETCH(QStringList, texts);

        ChartPopupMenu menu(showLegend);
        QSignalSpy selected(&menu, &ChartPopupMenu::selected);
        QMenu *popup = menu.openMenu();
        QCOMPARE(entryTexts(popup), texts);
        // Triggers the second entry first and then, in a reopened menu, the first, so the spy's
        // order shows each entry maps to its own action.
        popup->actions().at(1)->trigger();
        popup = menu.openMenu();
        popup->actions().at(0)->trigger();
        QCOMPARE(selected.size(), 2);
        QCOMPARE(selected.at(0).at(0).value<ChartPopupMenuAction>(), ChartPopupMenuAction::toggleLegend);
        QCOMPARE(selected.at(1).at(0).value<ChartPopupMenuAction>(), ChartPopupMenuAction::configureAxes);
    }

    void dialog_startsFromAxes_andAnswersTheChoice_data()
    {
        QTest::addColumn<ChartAxis>("startLeft");
        QTest::addColumn<std::optional<ChartAxis>>("startRight");
        QTest::addColumn<ChartAxis>("chooseLeft");
        QTest::addColumn<std::optional<ChartAxis>>("chooseRight");

        // Both rows use a right side of std::nullopt: the first as the choice, the second as the
        // start.
        QTest::newRow("right to none") << ChartAxis::temperature << std::optional(ChartAxis::moisture)
                                       << ChartAxis::temperature << std::optional<ChartAxis>();
        // The same axis on both sides is accepted as a choice.
        QTest::newRow("from none, both sides bulk") << ChartAxis::atro << std::optional<ChartAxis>()
                                                    << ChartAxis::bulk << std::optional(ChartAxis::bulk);
    }

    void dialog_startsFromAxes_andAnswersTheChoice()
    {
        QFETCH(ChartAxis, startLeft);
        QFETCH(std::optional<ChartAxis>, startRight);
        QFETCH(ChartAxis, chooseLeft);
        QFETCH(std::optional<ChartAxis>, chooseRight);

        auto run = std::make_shared<AskRun>();
        // The detached coroutine stays suspended until the dialog answers, so the test can drive
        // the dialog meanwhile.
        runDetached(ask(run, startLeft, startRight));
        ChartAxesConfigurationDialog *dialog = openDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->leftButton(startLeft)->isChecked());
        // rightButton(std::nullopt) is the button for no right axis.
        QVERIFY(dialog->rightButton(startRight)->isChecked());
        int checked = 0;
        for (QRadioButton *button : dialog->findChildren<QRadioButton *>()) {
            checked += button->isChecked() ? 1 : 0;
        }
        // Exactly two checked buttons means one per side, so each side is its own exclusive group.
        QCOMPARE(checked, 2);

        QTest::mouseClick(dialog->leftButton(chooseLeft), Qt::LeftButton);
        QTest::mouseClick(dialog->rightButton(chooseRight), Qt::LeftButton);
        // Clicks update the dialog's cubit at once, yet the run stays pending until Apply.
        QCOMPARE(dialog->cubit()->state().leftAxis, chooseLeft);
        QCOMPARE(dialog->cubit()->state().rightAxis, chooseRight);
        QVERIFY(!run->done);
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        QTRY_VERIFY(run->done);
        QCOMPARE(run->answer, (AxesConfiguration {chooseLeft, chooseRight}));
    }

    void dialog_cancelAnswersNothing()
    {
        auto run = std::make_shared<AskRun>();
        runDetached(ask(run, ChartAxis::temperature, ChartAxis::moisture));
        ChartAxesConfigurationDialog *dialog = openDialog();
        QVERIFY(dialog);
        // Edits made before cancelling must be dropped, so the answer is std::nullopt rather than
        // the edited axes.
        QTest::mouseClick(dialog->leftButton(ChartAxis::atro), Qt::LeftButton);
        QTest::mouseClick(dialog->rightButton(std::nullopt), Qt::LeftButton);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(run->done);
        QCOMPARE(run->answer, std::nullopt);
    }

    void screen_startsWithTwoAxesAndLegend()
    {
        std::unique_ptr<MeasurementLogChartScreen> screen(
            MeasurementLogChartScreen::create(measurementWithLogs(30)));
        screen->resize(1400, 800);
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));

        // The default state is an English title, temperature on the left, moisture on the right,
        // and a legend shown with one row per axis.
        QCOMPARE(screen->titleLabel()->text(), QStringLiteral("Diagram"));
        const MeasurementLogChartState &state = screen->cubit()->state();
        QCOMPARE(state.leftAxis, ChartAxis::temperature);
        QCOMPARE(state.rightAxis, std::optional(ChartAxis::moisture));
        QVERIFY(state.showLegend);
        QVERIFY(screen->legend()->isVisible());
        QCOMPARE(screen->legend()->rows().size(), std::size_t(2));
        QCOMPARE(screen->legend()->pos(), QPoint(80, 8));
        // For a 1400 window the chart is 1400 - 256 = 1144 wide, following the wide-window rule of
        // chartWidthFor.
        QCOMPARE(screen->chartView()->width(), 1400 - 256);
    }

    // The smallest window at a scale of 2 on 1920 x 1080 (960 x 540 points less the frame): the
    // whole chart, both axes included, is in sight without scrolling sideways.
    void screen_smallestWindowAtScale2_showsTheWholeChart()
    {
        std::unique_ptr<MeasurementLogChartScreen> screen(
            MeasurementLogChartScreen::create(measurementWithLogs(30)));
        // 952 is the 960 points of the screen less 8 for the frame.
        screen->resize(952, 500);
        screen->show();
        QVERIFY(QTest::qWaitForWindowExposed(screen.get()));
        // QTRY because the layout settles after the screen is shown.
        QTRY_COMPARE(screen->chartView()->width(), 952);
        // A maximum of 0 means the horizontal scroll bar has no room to scroll.
        QCOMPARE(screen->scrollArea()->horizontalScrollBar()->maximum(), 0);
        // The chart's geometry is relative to its parent, so adding the parent's position gives
        // viewport coordinates.
        QVERIFY(screen->scrollArea()->viewport()->rect().contains(
            screen->chartView()->geometry().translated(screen->chartView()->parentWidget()->pos())));
    }

    void screen_chartWidth_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("chartWidth");

        // Up to 1000 the chart takes the whole window, from 1000 to 1256 it stays at 1000, and
        // above that it is the window less 256, e.g. 1920 - 256 = 1664.
        QTest::newRow("narrow window: as wide as the window, no sideways scrolling") << 800 << 800;
        QTest::newRow("scale 2 on 1920 x 1080") << 952 << 952;
        QTest::newRow("between 1000 and 1256: 1000") << 1100 << 1000;
        QTest::newRow("exactly 1256") << 1256 << 1000;
        QTest::newRow("wide window") << 1920 << 1664;
    }

    void screen_chartWidth()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, chartWidth);
        QCOMPARE(MeasurementLogChartScreen::chartWidthFor(windowWidth), chartWidth);
    }

    void screen_menuTogglesLegend()
    {
        std::unique_ptr<MeasurementLogChartScreen> screen(
            MeasurementLogChartScreen::create(measurementWithLogs(30)));
        screen->resize(1400, 800);
        screen->show();

        // The menu is reopened each time because its entry texts follow the state.
        screen->menu()->openMenu()->actions().at(1)->trigger();
        QVERIFY(!screen->cubit()->state().showLegend);
        QVERIFY(screen->legend()->isHidden());
        QCOMPARE(entryTexts(screen->menu()->openMenu()).at(1), QStringLiteral("Show legend"));

        screen->menu()->openMenu()->actions().at(1)->trigger();
        QVERIFY(screen->cubit()->state().showLegend);
        QVERIFY(!screen->legend()->isHidden());
        QCOMPARE(entryTexts(screen->menu()->openMenu()).at(1), QStringLiteral("Hide legend"));
    }

    void screen_configureAxes_appliesTheAnswer()
    {
        std::unique_ptr<MeasurementLogChartScreen> screen(
            MeasurementLogChartScreen::create(measurementWithLogs(30)));
        screen->resize(1400, 800);
        screen->show();

        // Calls the menu handler directly, without opening the popup.
        screen->onMenuSelected(ChartPopupMenuAction::configureAxes);
        ChartAxesConfigurationDialog *dialog = openDialog();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->leftButton(ChartAxis::moisture), Qt::LeftButton);
        QTest::mouseClick(dialog->rightButton(std::nullopt), Qt::LeftButton);
        // Nothing reaches the chart before "Apply".
        QCOMPARE(screen->cubit()->state().leftAxis, ChartAxis::temperature);
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);

        // QTRY because the answer arrives through the awaited dialog after the click returns.
        QTRY_COMPARE(screen->cubit()->state().leftAxis, ChartAxis::moisture);
        QCOMPARE(screen->cubit()->state().rightAxis, std::nullopt);
        // The model follows the new state, with no right series and a left series named Moisture.
        QVERIFY(!screen->chartView()->model().right().has_value());
        QCOMPARE(screen->chartView()->model().left().name, QStringLiteral("Moisture"));
        QCOMPARE(screen->legend()->rows().size(), std::size_t(1));
        // No screen warning is logged while the screen is still there to take the answer.
        QVERIFY(warnings.isEmpty());
    }

    void screen_configureAxes_cancelKeepsAxes()
    {
        std::unique_ptr<MeasurementLogChartScreen> screen(
            MeasurementLogChartScreen::create(measurementWithLogs(30)));
        screen->show();
        // Cancel must emit no state change at all, not just end in the same state.
        QSignalSpy changes(screen->cubit(), &StateHolder::stateChanged);

        screen->onMenuSelected(ChartPopupMenuAction::configureAxes);
        ChartAxesConfigurationDialog *dialog = openDialog();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->leftButton(ChartAxis::bulk), Qt::LeftButton);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(!visibleDialog());
        // One more event pass lets any queued state change reach the spy.
        QCoreApplication::processEvents();
        QCOMPARE(changes.size(), 0);
        QCOMPARE(screen->cubit()->state().leftAxis, ChartAxis::temperature);
    }

    void screen_leftWhileDialogOpen_logsAndChangesNothing()
    {
        QWidget window;
        window.resize(1400, 800);
        // The parent window keeps running after the screen alone is deleted.
        auto *screen = MeasurementLogChartScreen::create(measurementWithLogs(30), &window);
        window.show();
        // The QPointer becomes null when the cubit is destroyed, which the last check relies on.
        QPointer<MeasurementLogChartCubit> cubit(screen->cubit());
        QSignalSpy changes(cubit.data(), &StateHolder::stateChanged);

        screen->onMenuSelected(ChartPopupMenuAction::configureAxes);
        ChartAxesConfigurationDialog *dialog = openDialog();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->leftButton(ChartAxis::atro), Qt::LeftButton);
        // The dialog must outlive the deleted screen and still accept Apply.
        delete screen;
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);

        // The answer reaches a screen that is gone, which must give one warning and no state
        // change.
        QTRY_COMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().contains(QStringLiteral("chart screen was left")));
        QCOMPARE(changes.size(), 0);
        // The cubit was destroyed together with the screen.
        QVERIFY(!cubit);
    }

    void route_buildsTheChartOfItsMeasurement()
    {
        AppRouter router;
        MeasurementLogChartScreen::registerRoute(router);
        QVERIFY(router.hasPage(RouteNames::measurementLogChart));
        const Measurement measurement = measurementWithLogs(12);
        // Entry id 1 carries the measurement's id as the logId parameter and the measurement
        // itself in the route arguments.
        const RouteEntry entry {
            1,
            PageRoute {RouteNames::measurementLogChart,
                       {{QStringLiteral("logId"), measurement.id}},
                       MeasurementLogChartRouteArgs {std::nullopt, measurement.id, measurement}}};
        // unique_ptr deletes the built page at the end of the test.
        std::unique_ptr<QWidget> page(router.buildPage(entry));
        auto *screen = qobject_cast<MeasurementLogChartScreen *>(page.get());
        QVERIFY(screen);
        QCOMPARE(screen->cubit()->state().measurement, measurement);
        QCOMPARE(screen->chartView()->model().left().points.size(), std::size_t(12));
    }

    void view_tooltipFollowsThePointer()
    {
        LogChartView view;
        view.resize(1200, 700);
        // Passing false as the second argument sets the model without the change animation, as
        // view_changeAnimatesToTheNewModel checks with isAnimating.
        view.setModel(LogChart::Model::build(measurementWithLogs(30), ChartAxis::temperature,
                                             ChartAxis::moisture, AppLocale::en),
                      false);
        const LogChart::Model &model = view.model();
        const QRectF plot = view.plotRect();

        view.pointAt(model.toPixel(model.left().points.back(), plot));
        // The last point is hit on both series, one per axis.
        QCOMPARE(view.hits().size(), std::size_t(2));
        // The tooltip starts with the time, then a blank line, then the temperature entry.
        QVERIFY(view.tooltipText().startsWith(QStringLiteral("5/13/2024 10:29:00\n\nTemperature ")));
        // The last point lies at the right end: the tooltip stays inside the chart.
        const QRectF box = view.tooltipRect();
        QVERIFY(!box.isEmpty());
        QVERIFY(QRectF(view.rect()).contains(box));
        // The tooltip's width is capped at 160 px.
        QVERIFY(box.width() <= 160);

        view.pointAt(std::nullopt);
        QVERIFY(view.hits().empty());
        QVERIFY(view.tooltipText().isEmpty());
    }

    void view_changeAnimatesToTheNewModel()
    {
        const Measurement measurement = measurementWithLogs(30);
        LogChartView view;
        view.resize(1200, 700);
        view.setModel(
            LogChart::Model::build(measurement, ChartAxis::temperature, std::nullopt, AppLocale::en), false);
        QVERIFY(!view.isAnimating());

        // The timer starts before setModel so the elapsed time covers the whole animation.
        QElapsedTimer timer;
        timer.start();
        // Without the second argument the change animates.
        view.setModel(LogChart::Model::build(measurement, ChartAxis::moisture, std::nullopt, AppLocale::en));
        QVERIFY(view.isAnimating());
        QTRY_VERIFY_WITH_TIMEOUT(!view.isAnimating(), 2000);
        // At least 140 ms must pass before the view is at rest.
        QVERIFY(timer.elapsed() >= 140);
        // At rest the pointer meets the moisture points where they are now drawn.
        const LogChart::Model &model = view.model();
        view.pointAt(model.toPixel(model.left().points.front(), view.plotRect()));
        QVERIFY(view.tooltipText().endsWith(
            QStringLiteral("Moisture ") + DoubleExtension::toShortestString(measurement.logs.front().moisture)
            + QStringLiteral(" %")));
    }

    void menu_opensInsideTheWindow()
    {
        QWidget window;
        window.move(40, 40);
        window.resize(420, 300);
        auto *menuButton = new ChartPopupMenu(true, &window);
        // The button sits 8 px from the window's top right corner, where a popup could reach past
        // the right edge.
        menuButton->move(window.width() - menuButton->width() - 8, 8);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QMenu *popup = menuButton->openMenu();
        QTRY_VERIFY(popup->isVisible());
        // The window's area in global coordinates, because popup geometry is global.
        const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
        QVERIFY2(area.contains(popup->geometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(popup->x())
                                .arg(popup->y())
                                .arg(popup->width())
                                .arg(popup->height())));
        // It still opens below the button.
        QVERIFY(popup->y() >= menuButton->mapToGlobal(QPoint(0, menuButton->height())).y());
        popup->close();
    }

    void view_wideRightLabelsStayOutOfTheAxisTitle()
    {
        QList<MeasurementLog> logs;
        for (int i = 0; i < 30; ++i) {
            // Right-axis values run from 123456 to 152456 in steps of 1000.
            logs << log(i + 1, deviceTime(10, i), 20 + i * 0.1, 123456.0 + i * 1000);
        }
        const LogChart::Model model = LogChart::Model::build(measurement(logs), ChartAxis::temperature,
                                                             ChartAxis::moisture, AppLocale::en);
        // "123456.0 %" and its like are wider than the 40 px between the plot and the title.
        const QFont fitted = LogChartView::fittedLabelFont(model.rightLabels(), 40);
        // The fitted font must shrink below 10 px, and every label must then fit within 40 px.
        QVERIFY(fitted.pixelSize() < 10);
        for (const QString &label : model.rightLabels()) {
            QVERIFY(QFontMetricsF(fitted).horizontalAdvance(label) <= 40);
        }
        // Labels that fit keep the 10 px font.
        QCOMPARE(LogChartView::fittedLabelFont({QStringLiteral("20.0 \u00B0C")}, 40).pixelSize(), 10);

        QImage image(1200, 700, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            LogChartView::paintChart(painter, model, image.size());
        }
        // Beside the top label, the title band (the last 24 px before the 16 px inset) is
        // empty: the title stands only in the middle of the axis.
        const QRectF plot = LogChartView::plotRect(model, image.size());
        int ink = 0;
        // At 1200 px wide this scans x from 1160 to 1183, over rows within 6 px of the plot's top
        // edge.
        for (int x = image.width() - 16 - 24; x < image.width() - 16; ++x) {
            for (int y = int(plot.top()) - 6; y <= int(plot.top()) + 6; ++y) {
                // A qGray value below 160 counts only dark pixels as ink.
                ink += qGray(image.pixel(x, y)) < 160 ? 1 : 0;
            }
        }
        QCOMPARE(ink, 0);
    }

    void view_drawsTheLinesOfTheShownAxes_data()
    {
        QTest::addColumn<std::optional<ChartAxis>>("right");
        QTest::addColumn<bool>("blueLine");

        QTest::newRow("moisture on the right") << std::optional(ChartAxis::moisture) << true;
        QTest::newRow("right axis none") << std::optional<ChartAxis>() << false;
    }

    void view_drawsTheLinesOfTheShownAxes()
    {
        QFETCH(std::optional<ChartAxis>, right);
        QFETCH(bool, blueLine);

        const LogChart::Model model
            = LogChart::Model::build(measurementWithLogs(60), ChartAxis::temperature, right, AppLocale::en);
        QImage image(1200, 700, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            LogChartView::paintChart(painter, model, image.size());
        }
        // More than 500 pixels in an axis colour means that axis's line was drawn.
        QVERIFY(pixelsOf(image, LogChart::axisColor(ChartAxis::temperature)) > 500);
        // The moisture colour must appear only when moisture is the right axis.
        QCOMPARE(pixelsOf(image, LogChart::axisColor(ChartAxis::moisture)) > 500, blueLine);
    }
};

QTEST_MAIN(TestMeasurementLogChartScreen)
#include "tst_measurement_log_chart_screen.moc"
