#include "config/routing/auth_route_guard.h"

#include "data/repository/auth_repository.h"
#include "service_locator.h"

QCoro::Task<bool> AuthRouteGuard::onNavigation(AppRouter *)
{
    // The session is looked up so that a missing registration shows up at the first navigation.
    [[maybe_unused]] auto repository = locator<AuthRepository>();
    co_return true;
}
