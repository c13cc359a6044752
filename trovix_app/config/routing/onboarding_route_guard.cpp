#include "config/routing/onboarding_route_guard.h"

#include <QPointer>

QCoro::Task<bool> OnboardingRouteGuard::onNavigation(AppRouter *router)
{
    QPointer<AppRouter> guarded(router);
    const bool onboarded = co_await isUserOnboarded();
    if (onboarded) {
        co_return true;
    }
    if (guarded) {
        guarded->popTop();
        guarded->push(PageRoute {RouteNames::onboarding, {}, {}});
    }
    co_return false;
}

QCoro::Task<bool> OnboardingRouteGuard::isUserOnboarded()
{
    // This build keeps no introduction state (the session has no onboarding record and the
    // introduction screen is not part of it), so every user counts as onboarded and "/" opens
    // directly. With the onboarding state in place this asks AuthRepository::isUserOnboarded().
    co_return true;
}
