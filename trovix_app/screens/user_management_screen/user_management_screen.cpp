/*
 * Shows the tenant's users as a paged list driven by a UsersListCubit that the screen owns. The
 * constructor builds the app bar, the list inside ListStatePages and the floating add button. It
 * connects each user action to a cubit load or to a dialog flow run detached, and subscribes
 * render to the cubit's stateChanged. render maps each status to the loading, error, empty or list
 * page and to the list footer, and pops the route when the role is lost. addUser and editUser
 * await their dialogs and confirm a completed change with a snackbar.
 */
#include "screens/user_management_screen/user_management_screen.h"

#include "config/routing/route_names.h"
#include "config/routing/router.h"
#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/floating_action_button.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "screens/user_management_screen/cubits/users_list_cubit.h"
#include "screens/user_management_screen/widgets/user_dialogs.h"
#include "screens/user_management_screen/widgets/user_list_tile.h"
#include "util/detached_task.h"
#include "util/logger.h"
#include "widgets/app_bar.h"
#include "widgets/global_snackbar.h"
#include "widgets/list_state_pages.h"
#include "widgets/paged_list_view.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using trovix::api::User;

namespace {

const QString addIcon = QStringLiteral("assets/icons/add.svg");
const QString backIcon = QStringLiteral("assets/icons/arrow_back.svg");

} // namespace

UserManagementScreen::UserManagementScreen(AppRouter *router, UsersListCubit *cubit, QWidget *parent)
    : QWidget(parent)
    , m_router(router)
    , m_cubit(cubit ? cubit : new UsersListCubit)
{
    setObjectName(QStringLiteral("userManagementScreen"));
    // Reparenting ties the cubit's lifetime to the screen, including a cubit handed in by a
    // caller.
    m_cubit->setParent(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *appBar = new AppBar(this);
    m_title = appBar->title();
    m_backButton = new QToolButton(appBar);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    AppBar::setUpIconButton(m_backButton, backIcon);
    appBar->addLeading(m_backButton);
    layout->addWidget(appBar);

    // The paint callback reads the users straight from the cubit's current state; rows beyond that
    // list paint nothing.
    m_list = new PagedListView(UserListTile::height,
                               [this](QPainter &painter, const QRect &rect, qsizetype row, bool focused) {
                                   const QList<User> &users = m_cubit->state().users;
                                   if (row < users.size()) {
                                       UserListTile::paint(painter, rect, users[row], font(), focused);
                                   }
                               });
    m_list->setObjectName(QStringLiteral("userList"));
    m_pages = new ListStatePages(m_list, this);
    m_pages->setObjectName(QStringLiteral("userManagementBody"));
    m_pages->setColumnLayout(QMargins(16, 0, 16, 0), 12);
    m_pages->loadingText()->setObjectName(QStringLiteral("loadingUsers"));
    m_pages->errorText()->setObjectName(QStringLiteral("failedToLoadUsers"));
    m_pages->emptyText()->setObjectName(QStringLiteral("noUsers"));
    layout->addWidget(m_pages, 1);

    m_add = new FloatingActionButton(FloatingActionButton::Size::regular,
                                     WorkspaceIcons::icon(addIcon, Qt::white),
                                     ThemeConfig::lightTheme().primary, QString(), this);
    m_add->setObjectName(QStringLiteral("addUserButton"));
    // The button is not in the layout: placeAddButton positions it by hand, and raising keeps it
    // above the pages.
    m_add->raise();

    connect(m_backButton, &QToolButton::clicked, this, [this]() {
        // m_router is a QPointer, so it reads null once the router is gone, and the click then
        // does nothing.
        if (m_router) {
            m_router->pop();
        }
    });
    connect(m_pages->retryButton(), &QPushButton::clicked, this,
            [this]() { runDetached(m_cubit->fetchAndSet(), QStringLiteral("users")); });
    connect(m_list->loadAgainButton(), &QPushButton::clicked, this,
            [this]() { runDetached(m_cubit->fetchAndSetNextPage(), QStringLiteral("users next page")); });
    // Scrolling near the end and the footer's load-again button both ask for the next page; the
    // cubit ignores the call while a page or a refresh is running, or once the last page is in.
    connect(m_list, &PagedListView::nearEnd, this,
            [this]() { runDetached(m_cubit->fetchAndSetNextPage(), QStringLiteral("users next page")); });
    connect(m_list, &PagedListView::refreshRequested, this,
            [this]() { runDetached(m_cubit->fetchAndSet(true), QStringLiteral("users refresh")); });
    connect(m_list, &PagedListView::rowActivated, this, [this](qsizetype row) {
        const QList<User> &users = m_cubit->state().users;
        // Rows outside the current list of users are ignored.
        if (row >= 0 && row < users.size()) {
            // The user is passed by value, so the dialog keeps its own copy even if the list
            // changes meanwhile.
            runDetached(editUser(users[row]), QStringLiteral("user edit dialog"));
        }
    });
    connect(m_add, &QAbstractButton::clicked, this,
            [this]() { runDetached(addUser(), QStringLiteral("user add dialog")); });
    connect(m_cubit, &StateHolder::stateChanged, this, &UserManagementScreen::render);
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this,
            &UserManagementScreen::retranslate);

    retranslate();
    // render runs once before any state change and shows the loading page for the initial status.
    render();
    // The first load starts after all connections are in place, so each of its states reaches
    // render.
    runDetached(m_cubit->fetchAndSet(), QStringLiteral("users"));
}

UserManagementScreen::~UserManagementScreen()
{
    // The cubit is closed before the screen and its children, the cubit among them, are destroyed.
    m_cubit->close();
}

QStackedWidget *UserManagementScreen::body() const
{
    return m_pages;
}

QPushButton *UserManagementScreen::retryButton() const
{
    return m_pages->retryButton();
}

void UserManagementScreen::registerRoute(AppRouter &router)
{
    router.registerPage(RouteNames::userManagement,
                        [](const RouteEntry &, AppRouter &appRouter) -> QWidget * {
                            // Each visit builds a new screen with its own cubit; the route entry
                            // is not used.
                            return new UserManagementScreen(&appRouter);
                        });
}

void UserManagementScreen::retranslate()
{
    m_title->setText(i18n::t(u"common.users"));
    m_pages->loadingText()->setText(i18n::t(u"screens.userManagementScreen.loadingUsers"));
    m_pages->errorText()->setText(i18n::t(u"screens.userManagementScreen.failedToLoadUsers"));
    m_pages->retryButton()->setText(i18n::t(u"common.retry"));
    m_pages->emptyText()->setText(i18n::t(u"screens.userManagementScreen.noUsers"));
    m_list->setNextPageErrorText(i18n::t(u"screens.userManagementScreen.failedToLoadNextUsers"));
    m_list->loadAgainButton()->setText(i18n::t(u"common.loadAgain"));
    // The list draws its rows and footer itself, so it is repainted to show the new texts.
    m_list->viewport()->update();
}

void UserManagementScreen::render()
{
    const UsersListState &state = m_cubit->state();
    // Any status other than refreshing ends the list's refresh indicator, including errors and a
    // finished load.
    if (state.status != UsersListStatus::refreshing) {
        m_list->endRefresh();
    }
    switch (state.status) {
    case UsersListStatus::initial:
    case UsersListStatus::loading:
        m_pages->showPage(ListStatePages::Page::loading);
        return;
    case UsersListStatus::error:
        m_pages->showPage(ListStatePages::Page::error);
        return;
    case UsersListStatus::roleLost:
        // The settings no longer offer this screen either (the profile was read again).
        GlobalSnackBar::show(this, i18n::t(u"screens.userManagementScreen.noLongerAdmin"));
        if (m_router) {
            m_router->pop();
        }
        return;
    case UsersListStatus::loaded:
    case UsersListStatus::loadingNext:
    case UsersListStatus::nextError:
    case UsersListStatus::refreshing:
        // These four statuses keep the list on screen: a running next-page load, its failure and a
        // refresh all show the users already loaded.
        break;
    }
    m_list->setRowCount(state.users.size());
    // The footer follows the status: loadingNext shows the loading footer, nextError shows the
    // error text with load again, and every other status shows none.
    m_list->setFooter(state.status == UsersListStatus::loadingNext     ? PagedListView::Footer::loading
                          : state.status == UsersListStatus::nextError ? PagedListView::Footer::error
                                                                       : PagedListView::Footer::none);
    m_list->viewport()->update();
    // An empty list after a load shows the empty page; a tenant whose only user is the signed-in
    // administrator shows no users, because onUsers drops that user.
    m_pages->showPage(state.users.isEmpty() ? ListStatePages::Page::empty : ListStatePages::Page::list);
}

void UserManagementScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The add button has no place in the layout, so it is moved on every resize.
    placeAddButton();
}

void UserManagementScreen::placeAddButton()
{
    const QSize size = m_add->sizeHint();
    // Places the button 16 pixels from the right and bottom edges; in a 400×800 screen with a
    // 56×56 hint, it lands at (328, 728).
    m_add->setGeometry(width() - size.width() - 16, height() - size.height() - 16, size.width(),
                       size.height());
    m_add->raise();
}

QCoro::Task<> UserManagementScreen::addUser()
{
    QPointer<UserManagementScreen> self(this);
    const std::optional<User> added = co_await AddUserDialog::ask(this);
    // An empty answer means the dialog was left without adding anyone.
    if (!added) {
        co_return;
    }
    // The dialog can answer after the screen was left; then no snackbar is shown, and only a
    // warning is logged.
    if (!self || !self->isVisible()) {
        logWarning() << "The user management was left before the add dialog answered";
        co_return;
    }
    // Only a confirmation is shown; the list is not reloaded here.
    GlobalSnackBar::show(self, i18n::t(u"screens.userManagementScreen.userAddedSuccessfully"));
}

QCoro::Task<> UserManagementScreen::editUser(User user)
{
    QPointer<UserManagementScreen> self(this);
    const std::optional<EditUserDialogResult> answer = co_await EditUserDialog::ask(this, std::move(user));
    if (!answer) {
        co_return;
    }
    if (!self || !self->isVisible()) {
        logWarning() << "The user management was left before the edit dialog answered";
        co_return;
    }
    // The result holds either an edited or a deleted user, and which one it is decides the
    // message.
    if (answer->editedUser) {
        GlobalSnackBar::show(self, i18n::t(u"screens.userManagementScreen.userEditedSuccessfully"));
    } else if (answer->deletedUser) {
        GlobalSnackBar::show(self, i18n::t(u"screens.userManagementScreen.userDeletedSuccessfully"));
    }
}
