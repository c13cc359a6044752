#pragma once

#include "config/routing/router.h"

// Guard of "/": the whole application, the device workspace included, is usable without
// signing in, so every navigation goes ahead. Sign-in starts from the screens that offer it or
// from the first backend request that needs a token.
class AuthRouteGuard : public RouteGuard
{
public:
    QCoro::Task<bool> onNavigation(AppRouter *router) override;
};
