/*
 * Wires the application's screens into a router. registerAppPages() binds the main route to a
 * MainScreen factory and lets each other screen register its own route. createAppRouter() installs
 * the main route's two guards under the names the route table lists, then registers the pages.
 */
#include "config/routing/app_pages.h"

#include "config/routing/auth_route_guard.h"
#include "config/routing/onboarding_route_guard.h"
#include "config/routing/router.h"
#include "screens/login_screen/login_screen.h"
#include "screens/main_screen/main_screen.h"
#include "screens/measurement_log_chart_screen/measurement_log_chart_screen.h"
#include "screens/measurement_series_screen/measurement_series_screen.h"
#include "screens/onboarding_screen/onboarding_screen.h"
#include "screens/partner_screen/partner_screen.h"
#include "screens/setting_screen/setting_screen.h"
#include "screens/user_management_screen/user_management_screen.h"

void registerAppPages(AppRouter &router)
{
    router.registerPage(RouteNames::main,
                        [](const RouteEntry &, AppRouter &appRouter) { return new MainScreen(&appRouter); });
    MeasurementSeriesScreen::registerRoute(router);
    MeasurementLogChartScreen::registerRoute(router);
    LoginScreen::registerRoute(router);
    PartnerScreen::registerRoute(router);
    SettingScreen::registerRoute(router);
    UserManagementScreen::registerRoute(router);
    OnboardingScreen::registerRoute(router);
}

AppRouter *createAppRouter()
{
    auto *router = new AppRouter;
    // These names must equal the strings in the route table's guards list. enterRoot skips a
    // listed name that has no guard, and the navigation then goes ahead.
    router->setGuard(QStringLiteral("AuthRouteGuard"), std::make_shared<AuthRouteGuard>());
    router->setGuard(QStringLiteral("OnboardingRouteGuard"), std::make_shared<OnboardingRouteGuard>());
    registerAppPages(*router);
    return router;
}
