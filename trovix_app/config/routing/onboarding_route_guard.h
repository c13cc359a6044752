#pragma once

#include "config/routing/router.h"

// Guard of "/": a user who has not seen the introduction gets it first. The navigation into
// "/" then does not take place; the router's top route (if any) is replaced by
// OnboardingRoute instead.
class OnboardingRouteGuard : public RouteGuard
{
public:
    QCoro::Task<bool> onNavigation(AppRouter *router) override;

protected:
    // Whether the current user (or, signed out, the anonymous user) has been onboarded.
    virtual QCoro::Task<bool> isUserOnboarded();
};
