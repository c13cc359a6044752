#pragma once

#include "config/routing/route_names.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <any>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class AppRouter;
class QWidget;

enum class RouteTransition {
    // The toolkit's own page change (immediate).
    platformDefault,
    // The new page slides in from the right; popping slides it back out.
    slideLeft,
};

// One entry of the route table.
struct RouteDefinition
{
    // Relative to the parent; top-level paths start with "/", "*" matches every other path.
    QString path;
    // Empty for a redirect.
    QString name;
    std::optional<QString> redirectTo;
    // Names of the guards run on every navigation into the route, in order.
    QStringList guards;
    RouteTransition transition = RouteTransition::platformDefault;
    std::chrono::milliseconds transitionDuration {0};
    // An empty nested router with a page stack of its own.
    bool nestedRouter = false;
    // The route cannot be opened by its path alone.
    bool requiresArguments = false;
    std::vector<RouteDefinition> children;
};

// A route to open: its name, path parameters and arguments record (for example a
// MeasurementLogChartRouteArgs).
struct PageRoute
{
    QString name;
    QHash<QString, QString> pathParams;
    std::any arguments;
};

// A route on a page stack. `id` tells apart two entries of the same route.
struct RouteEntry
{
    quint64 id = 0;
    PageRoute route;
};

// Builds the page widget of a route entry.
using PageFactory = std::function<QWidget *(const RouteEntry &entry, AppRouter &router)>;

// Opening a route that needs an arguments record without one.
class MissingRouteArgumentException : public std::invalid_argument
{
public:
    explicit MissingRouteArgumentException(const QString &routeName);
};

// A route guard decides whether a navigation into its route goes ahead; a guard that stops it
// may navigate elsewhere itself.
class RouteGuard
{
public:
    virtual ~RouteGuard() = default;
    virtual QCoro::Task<bool> onNavigation(AppRouter *router) = 0;
};

// The routes of one page stack, topmost last.
class PageStack : public QObject
{
    Q_OBJECT
public:
    explicit PageStack(QString name, QObject *parent = nullptr);

    const QString &name() const { return m_name; }
    const std::vector<RouteEntry> &entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.empty(); }
    std::optional<RouteEntry> top() const;
    QStringList routeNames() const;

    void push(PageRoute route);
    bool pop();
    void replaceTop(PageRoute route);
    void reset(std::vector<PageRoute> routes);

Q_SIGNALS:
    // The stack changed; `pushed` tells a push (forwards) from a pop (backwards).
    void changed(bool pushed);

private:
    QString m_name;
    std::vector<RouteEntry> m_entries;
};

// The route table and the navigation state of the application: the root page stack ("/",
// "/onboarding", "/login"), the tabs of "/" and the page stacks of the two nested routers.
// Screens plug in with registerPage(); a route without a registered page shows an empty page
// with its title.
class AppRouter : public QObject
{
    Q_OBJECT
public:
    // The tabs of "/" in order (index 0, 1, 2).
    static constexpr int tabCount = 3;

    explicit AppRouter(QObject *parent = nullptr);
    ~AppRouter() override;

    // The route table, in order: "/", "/onboarding", "/login", "*".
    static const std::vector<RouteDefinition> &routes();
    // The definition of a named route, or null.
    static const RouteDefinition *definition(const QString &routeName);
    // The transition used when `routeName` is pushed or popped.
    static RouteTransition transitionOf(const QString &routeName);
    static std::chrono::milliseconds transitionDurationOf(const QString &routeName);
    // The key path of the title of a route's page.
    static QString titleKeyOf(const QString &routeName);

    // Route names from the root to the leaf for `path` after redirects, with path parameters;
    // none only when nothing matches (which the "*" route prevents).
    struct Match
    {
        QStringList routeNames;
        QHash<QString, QString> pathParams;
    };
    static std::optional<Match> match(const QString &path);

    void registerPage(const QString &routeName, PageFactory factory);
    bool hasPage(const QString &routeName) const;
    // The page of an entry: the registered factory's, or an empty page of the route's title.
    QWidget *buildPage(const RouteEntry &entry);

    void setGuard(const QString &guardName, std::shared_ptr<RouteGuard> guard);

    // Navigation. Every operation finishes the navigation before it returns; the variants
    // without "Async" start it and do not wait.
    QCoro::Task<> navigateAsync(QString path);
    QCoro::Task<> pushAsync(PageRoute route);
    QCoro::Task<> replaceAsync(PageRoute route);
    void navigate(const QString &path);
    void push(PageRoute route);
    void replace(PageRoute route);
    // Pops the innermost page: the active tab's nested stack when it holds more than one page,
    // otherwise the root stack when it does. False when there was nothing to pop.
    bool pop();
    // Whether pop() would pop a page now.
    bool canPop() const;
    // Whether the entry sits above another page of its stack (its page offers the way back).
    bool isPoppable(quint64 entryId) const;
    // Pops the root stack's top entry, if any.
    void popTop();

    PageStack &rootStack() { return *m_root; }
    // The page stack of a nested router (MeasurementLogRouter, SettingRouter), or null.
    PageStack *nestedStack(const QString &routerName);

    int activeTab() const { return m_activeTab; }
    void setActiveTab(int index);
    // The route of tab `index`: the nested router's name or the page route's name.
    static QString tabRouteName(int index);
    static int tabIndexOf(const QString &routeName);

Q_SIGNALS:
    void activeTabChanged(int index);
    // A page was pushed onto or popped from any stack (root or nested).
    void stacksChanged();
    // A navigation has finished (tests wait for this).
    void navigated();

private:
    QCoro::Task<bool> enterRoot(PageRoute route, bool replaceTop);
    void resetNestedStacks();
    static PageRoute routeFor(const QString &name, const QHash<QString, QString> &params);

    std::map<QString, PageFactory> m_pages;
    std::map<QString, std::shared_ptr<RouteGuard>> m_guards;
    PageStack *m_root = nullptr;
    PageStack *m_measurementLogStack = nullptr;
    PageStack *m_settingStack = nullptr;
    int m_activeTab = 0;
    quint64 m_nextEntryId = 1;
};
