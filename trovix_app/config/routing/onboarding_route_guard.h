#pragma once

#include "config/routing/router.h"

// Guard of "/": a user who has not seen the introduction gets it first. The navigation into
// "/" then does not take place; the router's top route (if any) is replaced by
// OnboardingRoute instead.
//
// The guard never keeps a user from the application: once the introduction was finished in
// this run it lets the navigation through even when the mark could not be stored, and a
// failure to read the mark counts as onboarded (logged).
class OnboardingRouteGuard : public RouteGuard
{
public:
    QCoro::Task<bool> onNavigation(AppRouter *router) override;

    // Called when the introduction was finished or skipped but its mark could not be stored.
    static void rememberFinishedThisRun();
    // Tests start each case as a fresh run.
    static void forgetFinishedThisRun();

protected:
    // Whether the current user (or, signed out, the anonymous user) has been onboarded:
    // AuthRepository::isUserOnboarded().
    virtual QCoro::Task<bool> isUserOnboarded();
};
