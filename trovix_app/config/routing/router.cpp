/*
 * Holds the route table and three page stacks: root, plus one nested stack each for the
 * measurements and settings tabs of the main route. match() resolves a path into a chain of route
 * names. navigateAsync() applies that chain by bringing the top-level route up on the root stack,
 * selecting the tab and adjusting the tab's nested stack, while pushAsync() and replaceAsync() act
 * on one named route. Entry into the root stack goes through enterRoot(), whose guards may
 * suspend, so navigate(), push() and replace() run these coroutines detached. pop() works on the
 * active tab's nested stack before the root.
 */
#include "config/routing/router.h"

#include "config/routing/back_button.h"

#include "i18n/strings.h"
#include "util/detached_task.h"
#include "util/logger.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

using namespace std::chrono_literals;

namespace {

// One counter serves all stacks, so an entry id is unique in the process and names one page for
// PageStackView and isPoppable(). It starts at 1, and the view uses 0 for no entry.
quint64 g_nextEntryId = 1;

// The tree is "/" (MainRoute), whose empty path redirects to measurement-series, then the
// measurements router (series list and ":logId/chart"), partners and the settings router (settings
// and user-management). After it come "/onboarding", "/login" and "*".
std::vector<RouteDefinition> buildRouteTable()
{
    RouteDefinition chart;
    chart.path = QStringLiteral(":logId/chart");
    chart.name = RouteNames::measurementLogChart;
    chart.transition = RouteTransition::slideLeft;
    chart.transitionDuration = 150ms;
    // A path carries only the logId, so navigateAsync throws for this route, and pushAsync or
    // replaceAsync throw when no arguments come with it.
    chart.requiresArguments = true;

    RouteDefinition measurementLog;
    measurementLog.path = QStringLiteral("measurement-series");
    measurementLog.name = RouteNames::measurementLogRouter;
    measurementLog.nestedRouter = true;
    measurementLog.children = {
        RouteDefinition {QString(), RouteNames::measurementSeries, {}, {}, {}, {}, false, false, {}},
        chart,
    };

    RouteDefinition userManagement;
    userManagement.path = QStringLiteral("user-management");
    userManagement.name = RouteNames::userManagement;
    userManagement.transition = RouteTransition::slideLeft;
    userManagement.transitionDuration = 150ms;

    RouteDefinition settings;
    settings.path = QStringLiteral("settings");
    settings.name = RouteNames::settingRouter;
    settings.nestedRouter = true;
    settings.children = {
        RouteDefinition {QString(), RouteNames::setting, {}, {}, {}, {}, false, false, {}},
        userManagement,
    };

    RouteDefinition redirectToFirstTab;
    redirectToFirstTab.redirectTo = QStringLiteral("measurement-series");

    RouteDefinition partners;
    partners.path = QStringLiteral("partners");
    partners.name = RouteNames::partner;

    RouteDefinition mainRoute;
    mainRoute.path = QStringLiteral("/");
    mainRoute.name = RouteNames::main;
    // These guards run in this order on every entry of MainRoute into the root stack, looked up by
    // name among the router's guards.
    mainRoute.guards = {QStringLiteral("AuthRouteGuard"), QStringLiteral("OnboardingRouteGuard")};
    mainRoute.children = {redirectToFirstTab, measurementLog, partners, settings};

    RouteDefinition onboarding;
    onboarding.path = QStringLiteral("/onboarding");
    onboarding.name = RouteNames::onboarding;

    RouteDefinition login;
    login.path = QStringLiteral("/login");
    login.name = RouteNames::login;

    RouteDefinition fallback;
    fallback.path = QStringLiteral("*");
    fallback.redirectTo = QStringLiteral("/login");

    // match() scans these in order, so the "*" fallback must stay last.
    return {mainRoute, onboarding, login, fallback};
}

// Search is depth-first, parents before children. Route names are distinct in the table, so the
// first hit is the only one. Unnamed entries such as redirects are never returned.
const RouteDefinition *findByName(const std::vector<RouteDefinition> &routes, const QString &name)
{
    for (const RouteDefinition &route : routes) {
        if (!route.name.isEmpty() && route.name == name) {
            return &route;
        }
        if (const RouteDefinition *child = findByName(route.children, name)) {
            return child;
        }
    }
    return nullptr;
}

// Matches `segments` against the children of one level; appends the matched names.
bool matchLevel(const std::vector<RouteDefinition> &level, QStringList segments, QStringList &names,
                QHash<QString, QString> &params, int depth)
{
    if (depth > 8) {
        return false; // a redirect loop; the table has none
    }
    for (const RouteDefinition &route : level) {
        const QStringList pattern = route.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // An empty path matches only when no segment is left. A redirect there restarts matching
        // on the same level, so "/" resolves to MainRoute, MeasurementLogRouter and
        // MeasurementSeriesRoute.
        if (route.path.isEmpty()) {
            if (!segments.isEmpty()) {
                continue;
            }
            if (route.redirectTo) {
                return matchLevel(level, route.redirectTo->split(QLatin1Char('/'), Qt::SkipEmptyParts), names,
                                  params, depth + 1);
            }
            names << route.name;
            return true;
        }
        // The pattern must cover a prefix of the segments: ":logId/chart" against ["42","chart"]
        // binds logId=42 and leaves no rest.
        if (pattern.size() > segments.size()) {
            continue;
        }
        QHash<QString, QString> found;
        bool same = true;
        for (qsizetype i = 0; i < pattern.size() && same; ++i) {
            if (pattern[i].startsWith(QLatin1Char(':'))) {
                found.insert(pattern[i].mid(1), segments[i]);
            } else {
                same = pattern[i] == segments[i];
            }
        }
        if (!same) {
            continue;
        }
        const QStringList rest = segments.mid(pattern.size());
        // A redirect drops the parameters and rest segments matched so far.
        if (route.redirectTo) {
            return matchLevel(level, route.redirectTo->split(QLatin1Char('/'), Qt::SkipEmptyParts), names,
                              params, depth + 1);
        }
        // A leaf must use up every segment. Otherwise the next sibling is tried.
        if (route.children.empty()) {
            if (!rest.isEmpty()) {
                continue;
            }
            names << route.name;
            params.insert(found);
            return true;
        }
        QStringList childNames;
        QHash<QString, QString> childParams = found;
        // Child names and parameters are collected separately and merged only on success, so a
        // failed child leaves names and params as they were for the next sibling.
        if (matchLevel(route.children, rest, childNames, childParams, depth)) {
            names << route.name << childNames;
            params.insert(childParams);
            return true;
        }
    }
    return false;
}

} // namespace

MissingRouteArgumentException::MissingRouteArgumentException(const QString &routeName)
    : std::invalid_argument(
        QStringLiteral("Missing required argument of %1: open it with its arguments record")
            .arg(routeName)
            .toStdString())
{ }

PageStack::PageStack(QString name, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
{ }

std::optional<RouteEntry> PageStack::top() const
{
    if (m_entries.empty()) {
        return std::nullopt;
    }
    return m_entries.back();
}

QStringList PageStack::routeNames() const
{
    QStringList names;
    for (const RouteEntry &entry : m_entries) {
        names << entry.route.name;
    }
    return names;
}

void PageStack::push(PageRoute route)
{
    // Each push takes a fresh id, even for a route already on the stack, so the view builds a new
    // page for it.
    m_entries.push_back(RouteEntry {g_nextEntryId++, std::move(route)});
    Q_EMIT changed(true);
}

bool PageStack::pop()
{
    if (m_entries.empty()) {
        return false;
    }
    m_entries.pop_back();
    // False marks a backward move, which lets PageStackView slide the leaving page out.
    Q_EMIT changed(false);
    return true;
}

// On an empty stack this acts as a push. It signals true, so the replacement is shown like a
// pushed page.
void PageStack::replaceTop(PageRoute route)
{
    if (!m_entries.empty()) {
        m_entries.pop_back();
    }
    m_entries.push_back(RouteEntry {g_nextEntryId++, std::move(route)});
    Q_EMIT changed(true);
}

// Every entry gets a fresh id, so every page is rebuilt. The false signal keeps the view from
// sliding the new top in.
void PageStack::reset(std::vector<PageRoute> routes)
{
    m_entries.clear();
    for (PageRoute &route : routes) {
        m_entries.push_back(RouteEntry {g_nextEntryId++, std::move(route)});
    }
    Q_EMIT changed(false);
}

AppRouter::AppRouter(QObject *parent)
    : QObject(parent)
    , m_root(new PageStack(QStringLiteral("root"), this))
    , m_measurementLogStack(new PageStack(RouteNames::measurementLogRouter, this))
    , m_settingStack(new PageStack(RouteNames::settingRouter, this))
{
    // Forwarded so that one connection on the router sees changes to any of the three stacks.
    for (PageStack *stack : {m_root, m_measurementLogStack, m_settingStack}) {
        connect(stack, &PageStack::changed, this, &AppRouter::stacksChanged);
    }
    // Each nested stack starts on its root page: the series list and the settings page.
    resetNestedStacks();
}

AppRouter::~AppRouter() = default;

const std::vector<RouteDefinition> &AppRouter::routes()
{
    // Built once on first use and shared by every router, so pointers returned by definition()
    // stay valid for the life of the process.
    static const std::vector<RouteDefinition> table = buildRouteTable();
    return table;
}

const RouteDefinition *AppRouter::definition(const QString &routeName)
{
    return findByName(routes(), routeName);
}

// An unknown name gets the platform default and 0 ms, so PageStackView never slides it.
RouteTransition AppRouter::transitionOf(const QString &routeName)
{
    const RouteDefinition *route = definition(routeName);
    return route ? route->transition : RouteTransition::platformDefault;
}

std::chrono::milliseconds AppRouter::transitionDurationOf(const QString &routeName)
{
    const RouteDefinition *route = definition(routeName);
    return route ? route->transitionDuration : 0ms;
}

QString AppRouter::titleKeyOf(const QString &routeName)
{
    static const QHash<QString, QString> keys {
        {RouteNames::main, QStringLiteral("common.navigation")},
        {RouteNames::measurementLogRouter, QStringLiteral("common.measurements")},
        {RouteNames::measurementSeries, QStringLiteral("common.measurements")},
        {RouteNames::measurementLogChart, QStringLiteral("common.diagram")},
        {RouteNames::partner, QStringLiteral("common.partner")},
        {RouteNames::settingRouter, QStringLiteral("common.settings")},
        {RouteNames::setting, QStringLiteral("common.settings")},
        {RouteNames::userManagement, QStringLiteral("common.userManagement")},
        {RouteNames::onboarding, QStringLiteral("screens.onboardingScreen.welcomePage.title")},
        {RouteNames::login, QStringLiteral("common.login")},
    };
    // A route with no entry gets an empty key.
    return keys.value(routeName);
}

std::optional<AppRouter::Match> AppRouter::match(const QString &path)
{
    // The query part is cut off: "settings?tab=2" yields the segments ["settings"].
    QString clean = path.trimmed();
    const qsizetype query = clean.indexOf(QLatin1Char('?'));
    if (query >= 0) {
        clean.truncate(query);
    }
    const QStringList segments = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    Match result;
    // Top level: "/" owns every path below it; the other entries are absolute.
    for (const RouteDefinition &route : routes()) {
        // Reached only when no earlier entry matched, so every unknown path resolves as "/login".
        if (route.path == QLatin1String("*")) {
            return match(*route.redirectTo);
        }
        // "/" takes any path its children accept, so "/partners" gives [MainRoute, PartnerRoute].
        // A path they reject falls through to the absolute routes.
        if (route.path == QLatin1String("/")) {
            QStringList names;
            QHash<QString, QString> params;
            if (matchLevel(route.children, segments, names, params, 0)) {
                result.routeNames << route.name << names;
                result.pathParams = params;
                return result;
            }
            continue;
        }
        // Absolute routes match their segments exactly and carry no parameters.
        if (segments == route.path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            result.routeNames << route.name;
            return result;
        }
    }
    return std::nullopt;
}

void AppRouter::registerPage(const QString &routeName, PageFactory factory)
{
    // A second registration for the same name replaces the first.
    m_pages[routeName] = std::move(factory);
}

bool AppRouter::hasPage(const QString &routeName) const
{
    return m_pages.contains(routeName);
}

QWidget *AppRouter::buildPage(const RouteEntry &entry)
{
    auto it = m_pages.find(entry.route.name);
    // A factory that returns null also falls back to the placeholder page.
    if (it != m_pages.end() && it->second) {
        if (QWidget *page = it->second(entry, *this)) {
            return page;
        }
    }
    // A screen that is not part of this build yet: an empty page with its title.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("placeholderPage"));
    page->setProperty("routeName", entry.route.name);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 16, 24, 16);
    const QString key = titleKeyOf(entry.route.name);
    const auto titleText = [key]() { return i18n::t(key, TextParams {{QStringLiteral("n"), 2}}); };
    auto *title = new QLabel(titleText(), page);
    // The title follows the interface language, also when its table arrives after the page.
    QObject::connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, title,
                     [title, titleText]() { title->setText(titleText()); });
    title->setObjectName(QStringLiteral("pageTitle"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    title->setFont(font);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->addWidget(title, 1);
    // The back arrow goes before the title only when this entry has another below it on its stack.
    BackButton::addTo(titleRow, this, entry.id);
    layout->addLayout(titleRow);
    layout->addStretch(1);
    return page;
}

void AppRouter::setGuard(const QString &guardName, std::shared_ptr<RouteGuard> guard)
{
    m_guards[guardName] = std::move(guard);
}

PageStack *AppRouter::nestedStack(const QString &routerName)
{
    if (routerName == RouteNames::measurementLogRouter) {
        return m_measurementLogStack;
    }
    if (routerName == RouteNames::settingRouter) {
        return m_settingStack;
    }
    return nullptr;
}

QString AppRouter::tabRouteName(int index)
{
    switch (index) {
    case 0:
        return RouteNames::measurementLogRouter;
    case 1:
        return RouteNames::partner;
    case 2:
        return RouteNames::settingRouter;
    default:
        return {};
    }
}

// A name that is not a tab, such as the chart route, gives -1, which setActiveTab ignores.
int AppRouter::tabIndexOf(const QString &routeName)
{
    for (int i = 0; i < tabCount; ++i) {
        if (tabRouteName(i) == routeName) {
            return i;
        }
    }
    return -1;
}

void AppRouter::setActiveTab(int index)
{
    // Out-of-range indexes and the current tab are ignored, so activeTabChanged fires only on a
    // real change.
    if (index < 0 || index >= tabCount || index == m_activeTab) {
        return;
    }
    m_activeTab = index;
    Q_EMIT activeTabChanged(index);
}

PageRoute AppRouter::routeFor(const QString &name, const QHash<QString, QString> &params)
{
    return PageRoute {name, params, {}};
}

void AppRouter::resetNestedStacks()
{
    m_measurementLogStack->reset({routeFor(RouteNames::measurementSeries, {})});
    m_settingStack->reset({routeFor(RouteNames::setting, {})});
}

// Runs the route's guards in table order and stops at the first refusal. Each guard's shared_ptr
// is copied so it stays alive while suspended. After each await, self shows whether the router
// still exists.
QCoro::Task<bool> AppRouter::enterRoot(PageRoute route, bool replaceTop)
{
    QPointer<AppRouter> self(this);
    const RouteDefinition *definition = AppRouter::definition(route.name);
    const QStringList guardNames = definition ? definition->guards : QStringList();
    for (const QString &guardName : guardNames) {
        auto it = m_guards.find(guardName);
        // A listed name with no registered guard is skipped, not treated as a refusal.
        if (it == m_guards.end() || !it->second) {
            continue;
        }
        std::shared_ptr<RouteGuard> guard = it->second;
        const bool proceed = co_await guard->onNavigation(this);
        if (!self) {
            co_return false;
        }
        if (!proceed) {
            co_return false;
        }
    }
    // The tab stacks start over whenever MainRoute is entered or replaced away, so a new main page
    // opens each tab on its root page.
    const bool leavingMain = replaceTop && m_root->top() && m_root->top()->route.name == RouteNames::main;
    if (route.name == RouteNames::main || leavingMain) {
        resetNestedStacks();
    }
    if (replaceTop) {
        m_root->replaceTop(std::move(route));
    } else {
        m_root->push(std::move(route));
    }
    co_return true;
}

QCoro::Task<> AppRouter::navigateAsync(QString path)
{
    QPointer<AppRouter> self(this);
    const std::optional<Match> found = match(path);
    if (!found || found->routeNames.isEmpty()) {
        logWarning() << "No route for path" << path;
        co_return;
    }
    const QStringList names = found->routeNames;
    const QHash<QString, QString> params = found->pathParams;
    const QString leaf = names.last();
    // A path cannot carry the chart's measurement, so a path ending at a route that needs
    // arguments throws out of the coroutine.
    if (const RouteDefinition *leafDefinition = definition(leaf);
        leafDefinition && leafDefinition->requiresArguments) {
        throw MissingRouteArgumentException(leaf);
    }
    const QString top = names.first();
    // Bring the top-level route up: pop down to it when it is on the stack, else push it.
    const std::vector<RouteEntry> &entries = m_root->entries();
    const bool onStack = std::any_of(entries.begin(), entries.end(),
                                     [&top](const RouteEntry &e) { return e.route.name == top; });
    // A top-level route already on the root stack is reached by popping down to it, not by adding
    // a second copy. For example, "/settings" with LoginRoute over MainRoute pops the login page.
    if (onStack) {
        while (m_root->top() && m_root->top()->route.name != top) {
            m_root->pop();
        }
    } else {
        // A route not yet on the stack passes its guards. A refusal, such as OnboardingRouteGuard
        // swapping in the introduction, still emits navigated().
        const bool entered = co_await enterRoot(routeFor(top, {}), false);
        if (!self) {
            co_return;
        }
        if (!entered) {
            Q_EMIT navigated();
            co_return;
        }
    }
    // For "/settings/user-management" the names are [MainRoute, SettingRouter,
    // UserManagementRoute]. Tab 2 is selected, and the settings stack is popped down to
    // UserManagementRoute if it holds one, or has it pushed with the path's parameters otherwise.
    if (top == RouteNames::main && names.size() >= 2) {
        const int tab = tabIndexOf(names[1]);
        setActiveTab(tab);
        if (PageStack *stack = nestedStack(names[1]); stack && names.size() >= 3) {
            const QString child = names[2];
            const std::vector<RouteEntry> &nested = stack->entries();
            const auto at = std::find_if(nested.begin(), nested.end(),
                                         [&child](const RouteEntry &e) { return e.route.name == child; });
            if (at != nested.end()) {
                while (stack->top() && stack->top()->route.name != child) {
                    stack->pop();
                }
            } else {
                stack->push(routeFor(child, params));
            }
        }
    }
    Q_EMIT navigated();
}

namespace {

// False (and logged) for a route name the table does not know; a route that needs arguments
// and has none throws.
bool isKnownRoute(const PageRoute &route)
{
    const RouteDefinition *route_definition = AppRouter::definition(route.name);
    if (!route_definition) {
        logWarning() << "No route named" << route.name;
        return false;
    }
    if (route_definition->requiresArguments && !route.arguments.has_value()) {
        throw MissingRouteArgumentException(route.name);
    }
    return true;
}

// The nested router (MeasurementLogRouter, SettingRouter) that has `routeName` as a child, or
// an empty name.
QString nestedRouterOf(const QString &routeName)
{
    // Only the direct children of the two nested routers are searched.
    for (const QString &routerName : {RouteNames::measurementLogRouter, RouteNames::settingRouter}) {
        const RouteDefinition *nested = AppRouter::definition(routerName);
        for (const RouteDefinition &child : nested->children) {
            if (child.name == routeName) {
                return routerName;
            }
        }
    }
    return {};
}

} // namespace

QCoro::Task<> AppRouter::pushAsync(PageRoute route)
{
    QPointer<AppRouter> self(this);
    if (!isKnownRoute(route)) {
        co_return;
    }
    // A route of a nested router goes onto that router's stack and shows its tab.
    if (const QString routerName = nestedRouterOf(route.name); !routerName.isEmpty()) {
        // tabIndexOf gives 0 or 2 here, the tabs of the two nested routers.
        setActiveTab(tabIndexOf(routerName));
        nestedStack(routerName)->push(std::move(route));
        Q_EMIT navigated();
        co_return;
    }
    // Partners has no stack of its own, so pushing it only switches to its tab.
    if (route.name == RouteNames::partner) {
        setActiveTab(tabIndexOf(RouteNames::partner));
        Q_EMIT navigated();
        co_return;
    }
    // Every other route goes onto the root stack through its guards. navigated() follows whether
    // or not a guard refused, provided the router still exists.
    co_await enterRoot(std::move(route), false);
    if (self) {
        Q_EMIT navigated();
    }
}

QCoro::Task<> AppRouter::replaceAsync(PageRoute route)
{
    QPointer<AppRouter> self(this);
    if (!isKnownRoute(route)) {
        co_return;
    }
    // Unlike pushAsync this does not switch tabs, and PartnerRoute, not being a nested child,
    // replaces the root stack's top through enterRoot.
    if (const QString routerName = nestedRouterOf(route.name); !routerName.isEmpty()) {
        nestedStack(routerName)->replaceTop(std::move(route));
        Q_EMIT navigated();
        co_return;
    }
    co_await enterRoot(std::move(route), true);
    if (self) {
        Q_EMIT navigated();
    }
}

// Returns at once. The steps after any guard's await run later.
void AppRouter::navigate(const QString &path)
{
    runDetached(navigateAsync(path), QStringLiteral("navigation"));
}

void AppRouter::push(PageRoute route)
{
    runDetached(pushAsync(std::move(route)), QStringLiteral("navigation"));
}

void AppRouter::replace(PageRoute route)
{
    runDetached(replaceAsync(std::move(route)), QStringLiteral("navigation"));
}

// On the main page, the active tab's nested stack is popped first while it holds more than its
// root page. Only after that does the root stack pop, and never below its last entry.
bool AppRouter::pop()
{
    const std::optional<RouteEntry> top = m_root->top();
    if (top && top->route.name == RouteNames::main) {
        if (PageStack *stack = nestedStack(tabRouteName(m_activeTab)); stack && stack->entries().size() > 1) {
            return stack->pop();
        }
    }
    if (m_root->entries().size() > 1) {
        const bool leavingMain = top && top->route.name == RouteNames::main;
        m_root->pop();
        // Leaving MainRoute resets the tab stacks, so the next visit opens each tab on its root
        // page.
        if (leavingMain) {
            resetNestedStacks();
        }
        return true;
    }
    return false;
}

// Performs the same checks as pop() without changing anything, so it is true exactly when pop()
// would pop.
bool AppRouter::canPop() const
{
    const std::optional<RouteEntry> top = m_root->top();
    if (top && top->route.name == RouteNames::main) {
        const QString tab = tabRouteName(m_activeTab);
        const PageStack *stack = tab == RouteNames::measurementLogRouter ? m_measurementLogStack
            : tab == RouteNames::settingRouter                           ? m_settingStack
                                                                         : nullptr;
        if (stack && stack->entries().size() > 1) {
            return true;
        }
    }
    return m_root->entries().size() > 1;
}

// All three stacks are searched. An entry is poppable when another lies below it on its own stack,
// such as the chart over the series list. A stack's first entry and unknown ids are not.
bool AppRouter::isPoppable(quint64 entryId) const
{
    for (const PageStack *stack : {m_root, m_measurementLogStack, m_settingStack}) {
        const std::vector<RouteEntry> &entries = stack->entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].id == entryId) {
                return i > 0;
            }
        }
    }
    return false;
}

// Pops the root stack directly, with no nested-stack handling and no reset of the tab stacks. It
// can remove the last entry, and does nothing on an empty stack.
void AppRouter::popTop()
{
    m_root->pop();
}
