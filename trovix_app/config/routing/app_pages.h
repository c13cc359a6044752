#pragma once

class AppRouter;

// Puts the application's screens on their routes. Every screen adds its one line in
// app_pages.cpp:
//     router.registerPage(RouteNames::partner, [](const RouteEntry &, AppRouter &) { return new
//     PartnerScreen; });
// A route without a page shows an empty page with its title.
void registerAppPages(AppRouter &router);

// The router of the application: the route table with its guards and every screen's page.
AppRouter *createAppRouter();
