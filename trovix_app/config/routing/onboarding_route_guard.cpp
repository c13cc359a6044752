/*
 * Sends a user who has not been onboarded from the main route to the introduction. A process-wide
 * flag, set by rememberFinishedThisRun(), lets navigation through without asking the repository
 * again.
 */
#include "config/routing/onboarding_route_guard.h"

#include "data/repository/auth_repository.h"
#include "service_locator.h"
#include "util/logger.h"
#include "util/uncaught_error.h"

#include <QPointer>

namespace {
bool g_finishedThisRun = false;
} // namespace

void OnboardingRouteGuard::rememberFinishedThisRun()
{
    g_finishedThisRun = true;
}

void OnboardingRouteGuard::forgetFinishedThisRun()
{
    g_finishedThisRun = false;
}

QCoro::Task<bool> OnboardingRouteGuard::onNavigation(AppRouter *router)
{
    if (g_finishedThisRun) {
        co_return true;
    }
    // The router may be destroyed while the repository is awaited. The QPointer is then null and
    // the redirect is skipped.
    QPointer<AppRouter> guarded(router);
    bool onboarded = true;
    std::exception_ptr failure;
    try {
        onboarded = co_await isUserOnboarded();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logError() << QStringLiteral("Failed to read whether the introduction was finished, error: ")
                + UncaughtError::describe(failure);
        co_return true;
    }
    if (onboarded) {
        co_return true;
    }
    if (guarded) {
        // popTop removes the root stack's current top, so the introduction takes its place instead
        // of stacking above it.
        guarded->popTop();
        guarded->push(PageRoute {RouteNames::onboarding, {}, {}});
    }
    co_return false;
}

QCoro::Task<bool> OnboardingRouteGuard::isUserOnboarded()
{
    const std::shared_ptr<AuthRepository> auth = locator<AuthRepository>();
    co_return co_await auth->isUserOnboarded();
}
