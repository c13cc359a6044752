// Every pushed page can be left: the back arrow at the start of its app bar, Escape, Alt+Left
// and the mouse's back button pop it, in the application's own window, and the workspace below
// comes back as it was left (selection, scroll position).
#include "app.h"
#include "config/routing/back_button.h"
#include "config/routing/page_stack_view.h"
#include "config/routing/router.h"
#include "config/theme/theme_config.h"
#include "screens/main_screen/main_screen.h"
#include "screens/measurement_log_chart_screen/measurement_log_chart_screen.h"
#include "screens/measurement_series_screen/measurement_series_screen.h"
#include "screens/measurement_series_screen/widgets/action_suite.h"
#include "screens/measurement_series_screen/widgets/measurement_list.h"
#include "screens/measurement_series_screen/workspace_test_support.h"

#include <QCoroTask>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

namespace {

// Answers true to every navigation. makeRouter registers it under both guard names that the route
// table lists on "/", so the workspace route is reached with no login or introduction check.
class PassingGuard : public RouteGuard
{
public:
    QCoro::Task<bool> onNavigation(AppRouter *) override { co_return true; }
};

// The four gestures goBack can perform. Each row of the data-driven tests picks one of them.
enum class Way { backArrow, escape, altLeft, mouseBack };

} // namespace

// Lets Way be stored in a QVariant, which QTest::addColumn<Way> and QFETCH need for the data rows.
Q_DECLARE_METATYPE(Way)

class TestBackNavigation : public QObject
{
    Q_OBJECT

    RecordingBloc *m_bloc = nullptr;

    // The application's root view over a router whose workspace shows `m_bloc`.
    std::unique_ptr<AppRouter> makeRouter()
    {
        auto router = std::make_unique<AppRouter>();
        // These names must match the guard names on the "/" route (tst_router checks them as
        // "AuthRouteGuard" and "OnboardingRouteGuard"). A guard registered under any other name
        // would not replace the one the route asks for.
        router->setGuard(QStringLiteral("AuthRouteGuard"), std::make_shared<PassingGuard>());
        router->setGuard(QStringLiteral("OnboardingRouteGuard"), std::make_shared<PassingGuard>());
        router->registerPage(RouteNames::main, [](const RouteEntry &, AppRouter &appRouter) {
            return new MainScreen(&appRouter);
        });
        // Captures `this` and replaces m_bloc each time the workspace page is built, so m_bloc
        // always belongs to the screen now shown. The state holds a series of 300 measurements
        // with the one at index 120 selected. The test compares against that id after coming back,
        // to prove the selection survived.
        router->registerPage(RouteNames::measurementSeries, [this](const RouteEntry &, AppRouter &appRouter) {
            m_bloc = new RecordingBloc;
            MeasurementSeriesState state = stateWithSeries(300);
            state.selectedMeasurementIds = {state.measurementSeries->measurements.at(120).id};
            m_bloc->setState(state);
            return new MeasurementSeriesScreen(&appRouter, m_bloc);
        });
        // The chart route registers its own factory, so pushing the chart from the workspace
        // builds a real chart screen.
        MeasurementLogChartScreen::registerRoute(*router);
        return router;
    }

    // Performs one way back on the page shown in `window`. The arrow is looked for anywhere below
    // `page` and must be visible, so a real click can reach it. Escape and Alt+Left are sent to
    // the window rather than the page, so whatever handles them must see key presses that arrive
    // at the top-level window. The mouse back button is sent straight to a widget, with no
    // window-level handling in between.
    static void goBack(Way way, QWidget *window, QWidget *page)
    {
        switch (way) {
        case Way::backArrow: {
            auto *arrow = page->findChild<BackButton *>();
            QVERIFY(arrow);
            QVERIFY(arrow->isVisible());
            QTest::mouseClick(arrow, Qt::LeftButton);
            break;
        }
        case Way::escape:
            QTest::keyClick(window, Qt::Key_Escape);
            break;
        case Way::altLeft:
            QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
            break;
        case Way::mouseBack: {
            // Aims at the centre of the page: a 1280 by 720 page gives (640, 360). The event goes
            // to the innermost child under that point, or to the page itself if there is none. A
            // back-button handler therefore has to work even when a child widget receives the
            // press. The point is mapped into the target's own frame, and into global coordinates,
            // for both events.
            const QPoint at(page->width() / 2, page->height() / 2);
            QWidget *target = page->childAt(at) ? page->childAt(at) : page;
            const QPoint local = target->mapFrom(page, at);
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), target->mapToGlobal(QPointF(local)),
                              Qt::BackButton, Qt::BackButton, Qt::NoModifier);
            QApplication::sendEvent(target, &press);
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local),
                                target->mapToGlobal(QPointF(local)), Qt::BackButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(target, &release);
            break;
        }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        initEnvironment();
        // What the start-up routine does before the first window.
        ThemeConfig::applyTo(*qApp);
    }

    // One row per way back. All four must pop the chart.
    void chart_goesBackToTheTableAsItWasLeft_data()
    {
        QTest::addColumn<Way>("way");
        QTest::newRow("back arrow") << Way::backArrow;
        QTest::newRow("Escape") << Way::escape;
        QTest::newRow("Alt+Left") << Way::altLeft;
        QTest::newRow("mouse back button") << Way::mouseBack;
    }
    void chart_goesBackToTheTableAsItWasLeft()
    {
        QFETCH(Way, way);
        std::unique_ptr<AppRouter> router = makeRouter();
        TrovixApp app(router.get());
        app.resize(1280, 720);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        // Makes the window active, so the key clicks sent later are handled as for the focused
        // application window.
        QApplication::setActiveWindow(&app);
        MeasurementSeriesScreen *screen = nullptr;
        // The assignment sits inside the retried condition, so `screen` is looked up again until
        // it exists and is visible.
        QTRY_VERIFY((screen = app.findChild<MeasurementSeriesScreen *>()) && screen->isVisible());
        QTRY_COMPARE(screen->panelKind(), MeasurementSeriesScreen::PanelKind::editSuite);
        MeasurementList *list = screen->measurementList();
        // Scrolls to half the maximum. The 300 rows overflow the list, so `scrolled` is above
        // zero. A page rebuilt at scroll 0 would therefore fail the comparison after returning,
        // rather than pass by chance.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
        const int scrolled = list->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);
        // The workspace itself offers no way back: there is nothing below it.
        QVERIFY(!screen->findChild<BackButton *>());

        // Pushes the chart onto the nested stack of the measurement log tab. Two entries there
        // means workspace plus chart, with the workspace kept below rather than replaced.
        screen->actionSuite()->button(QStringLiteral("showChart"))->click();
        PageStack *stack = router->nestedStack(RouteNames::measurementLogRouter);
        QTRY_COMPARE(stack->entries().size(), std::size_t(2));
        MeasurementLogChartScreen *chart = nullptr;
        QTRY_VERIFY((chart = app.findChild<MeasurementLogChartScreen *>()) && chart->isVisible());
        QTRY_VERIFY(!screen->isVisible());
        if (way == Way::backArrow) {
            // Longer than the 150 ms slide the router gives the chart, so the screenshot shows the
            // chart in place.
            QTest::qWait(200); // the slide
            saveScreenshot(&app, QStringLiteral("chart_with_back_arrow"));
        }
        // The arrow stands at the start of the app bar, before the title.
        QVERIFY(chart->backButton());
        // Both positions are mapped into the chart's own coordinates, so they are compared in one
        // frame whatever widgets lie between.
        QVERIFY(chart->backButton()->mapTo(chart, QPoint(0, 0)).x()
                < chart->titleLabel()->mapTo(chart, QPoint(0, 0)).x());

        goBack(way, &app, chart);
        QTRY_COMPARE(stack->entries().size(), std::size_t(1));
        QTRY_VERIFY(screen->isVisible());
        // Same list object as before the push: the workspace page was hidden and shown again, not
        // rebuilt. This is why scroll value and selection can be compared directly.
        QCOMPARE(screen->measurementList(), list);
        QCOMPARE(list->verticalScrollBar()->value(), scrolled);
        QCOMPARE(m_bloc->state().selectedMeasurementIds,
                 QList<QString> {m_bloc->state().measurementSeries->measurements.at(120).id});
        QCOMPARE(screen->panelKind(), MeasurementSeriesScreen::PanelKind::editSuite);
        // The chart slid out and is gone; the way back goes no further.
        QTRY_VERIFY(!app.findChild<MeasurementLogChartScreen *>());
        QCOMPARE(router->rootStack().entries().size(), std::size_t(1));
        // Escape on the bottom page must change neither the root stack nor the nested stack.
        QTest::keyClick(&app, Qt::Key_Escape);
        QCOMPARE(router->rootStack().entries().size(), std::size_t(1));
        QCOMPARE(stack->entries().size(), std::size_t(1));
    }

    // Three ways only: Alt+Left is not among the rows for the introduction.
    void introduction_pushedOverTheWorkspaceCanBeLeft_data()
    {
        QTest::addColumn<Way>("way");
        QTest::newRow("back arrow") << Way::backArrow;
        QTest::newRow("Escape") << Way::escape;
        QTest::newRow("mouse back button") << Way::mouseBack;
    }
    void introduction_pushedOverTheWorkspaceCanBeLeft()
    {
        QFETCH(Way, way);
        std::unique_ptr<AppRouter> router = makeRouter();
        TrovixApp app(router.get());
        app.resize(1280, 720);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QApplication::setActiveWindow(&app);
        QTRY_VERIFY(app.findChild<MeasurementSeriesScreen *>());

        // Pushes the introduction onto the root stack above the main page. waitFor blocks until
        // the push coroutine has finished.
        QCoro::waitFor(router->pushAsync(PageRoute {RouteNames::onboarding, {}, {}}));
        QTRY_COMPARE(router->rootStack().entries().size(), std::size_t(2));
        QWidget *introduction = app.rootView()->currentPage();
        // The page's "routeName" property tells which route the root view shows now.
        QCOMPARE(introduction->property("routeName").toString(), RouteNames::onboarding);
        QTRY_VERIFY(introduction->isVisible());

        goBack(way, &app, introduction);
        QTRY_COMPARE(router->rootStack().entries().size(), std::size_t(1));
        // After the pop the root stack holds only the main route again, and the workspace below
        // becomes visible.
        QCOMPARE(router->rootStack().top()->route.name, RouteNames::main);
        QTRY_VERIFY(app.findChild<MeasurementSeriesScreen *>()->isVisible());
    }

    void introduction_atFirstStart_hasNoWayBack()
    {
        std::unique_ptr<AppRouter> router = makeRouter();
        TrovixApp app(router.get());
        // The root stack is then reset to the introduction alone, so nothing lies below it. The
        // window is shown only after this.
        QCoro::waitFor(router->navigateAsync(QStringLiteral("/onboarding")));
        router->rootStack().reset({PageRoute {RouteNames::onboarding, {}, {}}});
        app.resize(1280, 720);
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app));
        QTRY_VERIFY(app.rootView()->currentPage());
        // With nothing to go back to, the introduction has no arrow and the router refuses to pop.
        QVERIFY(!app.rootView()->currentPage()->findChild<BackButton *>());
        QVERIFY(!router->canPop());
    }
};

QTEST_MAIN(TestBackNavigation)
#include "tst_back_navigation.moc"
