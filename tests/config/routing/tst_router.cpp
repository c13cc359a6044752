/*
 * Checks the router on its own: the static route table, path matching with its redirects and
 * catch-all, the transition per route, guard outcomes, nested tab stacks with their own history,
 * page factories with a placeholder fallback, and PageStackView's slide animations. Most tests
 * build a fresh AppRouter and drive it with navigateAsync, pushAsync, replaceAsync or pop. Each
 * coroutine is awaited with QCoro::waitFor before rootStack or nestedStack is read.
 * FixedOnboardingGuard replaces the onboarding check with a fixed answer and counts the questions.
 * chartRoute builds a chart route carrying the arguments that path matching alone cannot supply.
 */
#include "config/routing/measurement_log_chart_route_args.h"
#include "config/routing/onboarding_route_guard.h"
#include "config/routing/page_stack_view.h"
#include "config/routing/router.h"
#include "i18n/strings.h"
#include "support/task_failure.h"

#include <QCoroTask>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {
// A guard with a fixed answer about the introduction.
class FixedOnboardingGuard : public OnboardingRouteGuard
{
public:
    explicit FixedOnboardingGuard(bool onboarded)
        : m_onboarded(onboarded)
    { }
    // Read after a navigation to prove the router asked the guard exactly once.
    int calls = 0;

protected:
    // Counts every call, then answers the value given at construction without any real check.
    QCoro::Task<bool> isUserOnboarded() override
    {
        ++calls;
        co_return m_onboarded;
    }

private:
    bool m_onboarded;
};

// A chart route with logId as a path parameter, plus typed arguments: no key, the id, and a
// Measurement carrying the same id. Without these arguments pushing the chart fails, as
// chartByPathAlone_failsForMissingArguments shows.
PageRoute chartRoute(const QString &logId)
{
    Measurement measurement;
    measurement.id = logId;
    return PageRoute {RouteNames::measurementLogChart,
                      {{QStringLiteral("logId"), logId}},
                      MeasurementLogChartRouteArgs {std::nullopt, logId, measurement}};
}
} // namespace

class TestRouter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void routeTable_topLevelAndChildrenInOrder()
    {
        const auto &routes = AppRouter::routes();
        QStringList paths;
        for (const RouteDefinition &r : routes) {
            paths << r.path;
        }
        // QStringList comparison is ordered, so the order of the table is part of what is checked.
        // The "*" catch-all comes last, after the real paths.
        QCOMPARE(paths, (QStringList {"/", "/onboarding", "/login", "*"}));
        QCOMPARE(routes[0].name, RouteNames::main);
        QCOMPARE(routes[0].guards, (QStringList {"AuthRouteGuard", "OnboardingRouteGuard"}));
        QStringList children;
        for (const RouteDefinition &r : routes[0].children) {
            children << r.path;
        }
        QCOMPARE(children, (QStringList {"", "measurement-series", "partners", "settings"}));
        // The empty child path redirects to "measurement-series". This is how "/" ends on the
        // first tab.
        QCOMPARE(routes[0].children[0].redirectTo,
                 std::optional<QString>(QStringLiteral("measurement-series")));
        // The catch-all at index 3 sends every unmatched path to the login route.
        QCOMPARE(routes[3].redirectTo, std::optional<QString>(QStringLiteral("/login")));
    }

    void match_resolvesPathsAndRedirects_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("names");
        // Each row lists route names from the root down. A tab inside main adds its router's name
        // before the page, e.g. main, measurementLogRouter, measurementSeries for "/".
        const QStringList workspace {RouteNames::main, RouteNames::measurementLogRouter,
                                     RouteNames::measurementSeries};
        QTest::newRow("root opens the first tab") << "/" << workspace;
        QTest::newRow("first tab") << "/measurement-series" << workspace;
        QTest::newRow("chart") << "/measurement-series/42/chart"
                               << QStringList {RouteNames::main, RouteNames::measurementLogRouter,
                                               RouteNames::measurementLogChart};
        QTest::newRow("partners") << "/partners" << QStringList {RouteNames::main, RouteNames::partner};
        QTest::newRow("settings") << "/settings"
                                  << QStringList {RouteNames::main, RouteNames::settingRouter,
                                                  RouteNames::setting};
        QTest::newRow("user management")
            << "/settings/user-management"
            << QStringList {RouteNames::main, RouteNames::settingRouter, RouteNames::userManagement};
        QTest::newRow("onboarding") << "/onboarding" << QStringList {RouteNames::onboarding};
        QTest::newRow("login") << "/login" << QStringList {RouteNames::login};
        // These four rows all end on login through the catch-all. They cover a path not in the
        // table, a segment below a tab that has no children, a chart path missing its id, and a
        // path whose only difference is letter case.
        QTest::newRow("unknown") << "/nowhere" << QStringList {RouteNames::login};
        QTest::newRow("unknown below a tab") << "/partners/7" << QStringList {RouteNames::login};
        QTest::newRow("chart without id") << "/measurement-series/chart" << QStringList {RouteNames::login};
        QTest::newRow("case matters") << "/Settings" << QStringList {RouteNames::login};
    }
    void match_resolvesPathsAndRedirects()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, names);
        const auto match = AppRouter::match(path);
        // Every row expects a match, because the catch-all redirect turns an unknown path into
        // login rather than no result.
        QVERIFY(match);
        QCOMPARE(match->routeNames, names);
    }

    void match_chartCarriesLogId()
    {
        const auto match = AppRouter::match(QStringLiteral("/measurement-series/abc-1/chart"));
        QVERIFY(match);
        // The segment between "measurement-series" and "chart" lands in pathParams under "logId",
        // unchanged, dash and digit included.
        QCOMPARE(match->pathParams.value(QStringLiteral("logId")), QStringLiteral("abc-1"));
    }

    // Only these two routes slide left, each in 150 ms. Every other route checked here uses the
    // platform default, and its duration is not compared.
    void transitions_slideOnlyForChartAndUserManagement()
    {
        for (const QString &name : {RouteNames::measurementLogChart, RouteNames::userManagement}) {
            QCOMPARE(AppRouter::transitionOf(name), RouteTransition::slideLeft);
            QCOMPARE(AppRouter::transitionDurationOf(name), 150ms);
        }
        for (const QString &name : {RouteNames::main, RouteNames::measurementSeries, RouteNames::partner,
                                    RouteNames::setting, RouteNames::onboarding, RouteNames::login}) {
            QCOMPARE(AppRouter::transitionOf(name), RouteTransition::platformDefault);
        }
    }

    void guard_notOnboarded_showsIntroductionInsteadOfMain()
    {
        AppRouter router;
        auto guard = std::make_shared<FixedOnboardingGuard>(false);
        router.setGuard(QStringLiteral("OnboardingRouteGuard"), guard);
        QCoro::waitFor(router.navigateAsync(QStringLiteral("/")));
        // Asking for "/" while not onboarded leaves the root stack holding the introduction alone,
        // with no main entry below it.
        QTRY_COMPARE(router.rootStack().routeNames(), QStringList {RouteNames::onboarding});
        QCOMPARE(guard->calls, 1);
    }

    void guard_onboarded_opensWorkspaceTab()
    {
        AppRouter router;
        auto guard = std::make_shared<FixedOnboardingGuard>(true);
        router.setGuard(QStringLiteral("OnboardingRouteGuard"), guard);
        QCoro::waitFor(router.navigateAsync(QStringLiteral("/")));
        // Onboarded, "/" puts main on the root stack and selects tab 0. The log tab's own stack
        // holds the series page reached through the empty-path redirect.
        QCOMPARE(router.rootStack().routeNames(), QStringList {RouteNames::main});
        QCOMPARE(router.activeTab(), 0);
        QCOMPARE(router.nestedStack(RouteNames::measurementLogRouter)->routeNames(),
                 QStringList {RouteNames::measurementSeries});
        QCOMPARE(guard->calls, 1);
    }

    void guard_replacesTheTopRouteWhenLeavingIntroductionTooEarly()
    {
        // The introduction replaces itself with "/" while the user is still not onboarded:
        // the router pops its top and shows the introduction again (never two of them).
        AppRouter router;
        // The guard answers "not onboarded" throughout, so the replace towards main is turned back
        // to the introduction.
        router.setGuard(QStringLiteral("OnboardingRouteGuard"),
                        std::make_shared<FixedOnboardingGuard>(false));
        QCoro::waitFor(router.navigateAsync(QStringLiteral("/onboarding")));
        QCoro::waitFor(router.replaceAsync(PageRoute {RouteNames::main, {}, {}}));
        QTRY_COMPARE(router.rootStack().routeNames(), QStringList {RouteNames::onboarding});
    }

    void unknownPath_endsOnLogin()
    {
        AppRouter router;
        // No guard is set here. The unmatched path still ends on login, as a single root entry.
        QCoro::waitFor(router.navigateAsync(QStringLiteral("/does/not/exist")));
        QCOMPARE(router.rootStack().routeNames(), QStringList {RouteNames::login});
    }

    void chartByPathAlone_failsForMissingArguments()
    {
        AppRouter router;
        // Two ways to reach the chart without arguments: by path, which yields a logId but no
        // typed arguments, and by pushing a route with none at all. Both must fail with
        // MissingRouteArgumentException, rethrown from the captured exception_ptr.
        for (auto error :
             {testsupport::failureOf(router.navigateAsync(QStringLiteral("/measurement-series/1/chart"))),
              testsupport::failureOf(
                  router.pushAsync(PageRoute {RouteNames::measurementLogChart, {}, {}}))}) {
            QVERIFY(error);
            QVERIFY_THROWS_EXCEPTION(MissingRouteArgumentException, std::rethrow_exception(error));
        }
        // Nothing was opened.
        QVERIFY(router.rootStack().isEmpty());
    }

    void nestedRoutes_pushOntoTheirTabAndPopBack()
    {
        AppRouter router;
        QCoro::waitFor(router.navigateAsync(QStringLiteral("/")));
        // The chart is pushed onto the log tab's stack, not the root stack. Its arguments come
        // back from a std::any, and any_cast only succeeds with the exact stored type.
        QCoro::waitFor(router.pushAsync(chartRoute(QStringLiteral("m1"))));
        PageStack *log = router.nestedStack(RouteNames::measurementLogRouter);
        QCOMPARE(log->routeNames(),
                 (QStringList {RouteNames::measurementSeries, RouteNames::measurementLogChart}));
        const auto args = std::any_cast<MeasurementLogChartRouteArgs>(log->top()->route.arguments);
        QCOMPARE(args.logId, QStringLiteral("m1"));
        QVERIFY(args.toString().startsWith(
            QStringLiteral("MeasurementLogChartRouteArgs{key: null, logId: m1, measurement: ")));

        QCoro::waitFor(router.pushAsync(PageRoute {RouteNames::userManagement, {}, {}}));
        // userManagement belongs to the settings tab, so pushing it switches the active tab.
        // Indices count the tabs: 0 is the measurement series, 2 is settings.
        QCOMPARE(router.activeTab(), 2);
        QCOMPARE(router.nestedStack(RouteNames::settingRouter)->routeNames(),
                 (QStringList {RouteNames::setting, RouteNames::userManagement}));
        // The workspace tab kept its chart page while settings is shown.
        QCOMPARE(log->routeNames().size(), 2);

        // pop acts on the active tab's stack. The second pop fails because settings holds only its
        // own page and the root stack only main, so pop never crosses from a tab into the root.
        QVERIFY(router.pop());
        QCOMPARE(router.nestedStack(RouteNames::settingRouter)->routeNames(),
                 QStringList {RouteNames::setting});
        // Nothing left to pop on the settings tab and only "/" on the root stack.
        QVERIFY(!router.pop());
        QCOMPARE(router.rootStack().routeNames(), QStringList {RouteNames::main});
    }

    void pages_registeredFactoryElsePlaceholderWithTitle()
    {
        AppRouter router;
        int built = 0;
        // The counter proves the registered factory was called once for the one build.
        router.registerPage(RouteNames::partner, [&built](const RouteEntry &, AppRouter &) {
            ++built;
            auto *page = new QWidget;
            page->setObjectName(QStringLiteral("partnerScreen"));
            return page;
        });
        // buildPage returns the page with no parent, so the test owns it through unique_ptr.
        std::unique_ptr<QWidget> partner(
            router.buildPage(RouteEntry {1, PageRoute {RouteNames::partner, {}, {}}}));
        QCOMPARE(partner->objectName(), QStringLiteral("partnerScreen"));
        QCOMPARE(built, 1);

        std::unique_ptr<QWidget> settings(
            router.buildPage(RouteEntry {2, PageRoute {RouteNames::setting, {}, {}}}));
        // setting has no factory in this router, so a placeholder comes back whose title is the
        // translated text of the route.
        QCOMPARE(settings->objectName(), QStringLiteral("placeholderPage"));
        QCOMPARE(settings->findChild<QLabel *>(QStringLiteral("pageTitle"))->text(),
                 i18n::t(u"common.settings"));
    }

    void placeholder_followsInterfaceLanguage()
    {
        AppRouter router;
        // No factory is registered for partner here, so this is the placeholder. The title label
        // is retranslated whenever the locale changes.
        std::unique_ptr<QWidget> page(
            router.buildPage(RouteEntry {3, PageRoute {RouteNames::partner, {}, {}}}));
        auto *title = page->findChild<QLabel *>(QStringLiteral("pageTitle"));
        LocaleSettings &settings = LocaleSettings::instance();
        settings.setLocale(AppLocale::en);
        // The locale change is waited for before reading the title.
        QTRY_COMPARE(settings.currentLocale(), AppLocale::en);
        QCOMPARE(title->text(), QStringLiteral("Partners"));
        settings.setLocale(AppLocale::de);
        QTRY_COMPARE(settings.currentLocale(), AppLocale::de);
        // "common.partner" with the count 2 is "Partner" in German.
        QCOMPARE(title->text(), QStringLiteral("Partner"));
        // Restores English for the tests that follow, and checks that the title follows back.
        settings.setLocale(AppLocale::en);
        QTRY_COMPARE(title->text(), QStringLiteral("Partners"));
    }

    void pageStackView_slidesChartInAndOutIn150ms()
    {
        AppRouter router;
        QCoro::waitFor(router.navigateAsync(QStringLiteral("/")));
        PageStack *log = router.nestedStack(RouteNames::measurementLogRouter);
        // The view shows the log tab's stack at 800 by 600, starting with the workspace page.
        PageStackView view(&router, log);
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QWidget *workspace = view.currentPage();
        QVERIFY(workspace);

        QCoro::waitFor(router.pushAsync(chartRoute(QStringLiteral("m2"))));
        QPropertyAnimation *in = view.lastAnimation();
        QVERIFY(in);
        QCOMPARE(in->duration(), 150);
        // The chart starts one view width to the right, (800, 0), and slides to (0, 0) in 150 ms.
        QCOMPARE(in->startValue().toPoint(), QPoint(800, 0));
        QCOMPARE(in->endValue().toPoint(), QPoint(0, 0));
        QWidget *chart = view.currentPage();
        QVERIFY(chart != workspace);
        QTRY_COMPARE(chart->pos(), QPoint(0, 0));
        QTRY_VERIFY(!workspace->isVisible());

        // Popping starts a new animation that slides the chart back out to (800, 0). The workspace
        // becomes the current page and is visible at once, not after the slide.
        QVERIFY(router.pop());
        QPropertyAnimation *out = view.lastAnimation();
        QVERIFY(out && out != in);
        QCOMPARE(out->duration(), 150);
        QCOMPARE(out->endValue().toPoint(), QPoint(800, 0));
        QCOMPARE(view.currentPage(), workspace);
        QVERIFY(workspace->isVisible());
    }

    void pageStackView_defaultTransitionSwitchesAtOnce()
    {
        AppRouter router;
        PageStackView view(&router, &router.rootStack());
        view.resize(800, 600);
        view.show();
        QCoro::waitFor(router.navigateAsync(QStringLiteral("/login")));
        // Login uses the platform default transition, so no animation is made and the page fills
        // the whole view rectangle immediately.
        QVERIFY(view.lastAnimation() == nullptr);
        QCOMPARE(view.currentPage()->property("routeName").toString(), RouteNames::login);
        QCOMPARE(view.currentPage()->geometry(), view.rect());
    }
};

QTEST_MAIN(TestRouter)
#include "tst_router.moc"
