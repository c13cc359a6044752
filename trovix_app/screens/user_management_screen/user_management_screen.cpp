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
#include "widgets/global_snackbar.h"
#include "widgets/paged_list_view.h"
#include "widgets/small_progress_indicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using trovix::api::User;

namespace {

enum Page { loadingPage, errorPage, emptyPage, listPage };

const QString addIcon = QStringLiteral("assets/icons/add.svg");
const QString backIcon = QStringLiteral("assets/icons/arrow_back.svg");

QWidget *centredColumn(QWidget *parent, QLabel *text, QWidget *below)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(12);
    layout->addStretch(1);
    text->setParent(page);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    if (below) {
        below->setParent(page);
        layout->addWidget(below, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    return page;
}

} // namespace

UserManagementScreen::UserManagementScreen(AppRouter *router, UsersListCubit *cubit, QWidget *parent)
    : QWidget(parent)
    , m_router(router)
    , m_cubit(cubit ? cubit : new UsersListCubit)
{
    setObjectName(QStringLiteral("userManagementScreen"));
    m_cubit->setParent(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *appBar = new QWidget(this);
    appBar->setObjectName(QStringLiteral("appBar"));
    appBar->setFixedHeight(56);
    auto *appBarLayout = new QHBoxLayout(appBar);
    appBarLayout->setContentsMargins(8, 0, 8, 0);
    m_backButton = new QToolButton(appBar);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setIcon(WorkspaceIcons::icon(backIcon, QColor(0x44, 0x47, 0x4E)));
    m_backButton->setIconSize({24, 24});
    m_backButton->setFixedSize(40, 40);
    m_backButton->setAutoRaise(true);
    appBarLayout->addWidget(m_backButton);
    m_title = new QLabel(appBar);
    m_title->setObjectName(QStringLiteral("screenTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(22);
    m_title->setFont(titleFont);
    appBarLayout->addWidget(m_title);
    appBarLayout->addStretch(1);
    layout->addWidget(appBar);

    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("userManagementBody"));
    m_loadingText = new QLabel;
    m_loadingText->setObjectName(QStringLiteral("loadingUsers"));
    m_body->addWidget(centredColumn(m_body, m_loadingText, new SmallProgressIndicator));
    m_errorText = new QLabel;
    m_errorText->setObjectName(QStringLiteral("failedToLoadUsers"));
    m_retry = new QPushButton;
    m_retry->setObjectName(QStringLiteral("retryButton"));
    m_retry->setAutoDefault(false);
    m_body->addWidget(centredColumn(m_body, m_errorText, m_retry));
    m_emptyText = new QLabel;
    m_emptyText->setObjectName(QStringLiteral("noUsers"));
    m_body->addWidget(centredColumn(m_body, m_emptyText, nullptr));
    m_list = new PagedListView(
        UserListTile::height,
        [this](QPainter &painter, const QRect &rect, qsizetype row, bool focused) {
            const QList<User> &users = m_cubit->state().users;
            if (row < users.size()) {
                UserListTile::paint(painter, rect, users[row], font(), focused);
            }
        },
        m_body);
    m_list->setObjectName(QStringLiteral("userList"));
    m_body->addWidget(m_list);
    layout->addWidget(m_body, 1);

    m_add = new FloatingActionButton(FloatingActionButton::Size::regular,
                                     WorkspaceIcons::icon(addIcon, Qt::white),
                                     ThemeConfig::lightTheme().primary, QString(), this);
    m_add->setObjectName(QStringLiteral("addUserButton"));
    m_add->raise();

    connect(m_backButton, &QToolButton::clicked, this, [this]() {
        if (m_router) {
            m_router->pop();
        }
    });
    connect(m_retry, &QPushButton::clicked, this,
            [this]() { runDetached(m_cubit->fetchAndSet(), QStringLiteral("users")); });
    connect(m_list->loadAgainButton(), &QPushButton::clicked, this,
            [this]() { runDetached(m_cubit->fetchAndSetNextPage(), QStringLiteral("users next page")); });
    connect(m_list, &PagedListView::nearEnd, this,
            [this]() { runDetached(m_cubit->fetchAndSetNextPage(), QStringLiteral("users next page")); });
    connect(m_list, &PagedListView::refreshRequested, this,
            [this]() { runDetached(m_cubit->fetchAndSet(true), QStringLiteral("users refresh")); });
    connect(m_list, &PagedListView::rowActivated, this, [this](qsizetype row) {
        const QList<User> &users = m_cubit->state().users;
        if (row >= 0 && row < users.size()) {
            runDetached(editUser(users[row]), QStringLiteral("user edit dialog"));
        }
    });
    connect(m_add, &QAbstractButton::clicked, this,
            [this]() { runDetached(addUser(), QStringLiteral("user add dialog")); });
    connect(m_cubit, &StateHolder::stateChanged, this, &UserManagementScreen::render);
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this,
            &UserManagementScreen::retranslate);

    retranslate();
    render();
    runDetached(m_cubit->fetchAndSet(), QStringLiteral("users"));
}

UserManagementScreen::~UserManagementScreen()
{
    m_cubit->close();
}

void UserManagementScreen::registerRoute(AppRouter &router)
{
    router.registerPage(RouteNames::userManagement,
                        [](const RouteEntry &, AppRouter &appRouter) -> QWidget * {
                            return new UserManagementScreen(&appRouter);
                        });
}

void UserManagementScreen::retranslate()
{
    m_title->setText(i18n::t(u"common.users"));
    m_loadingText->setText(i18n::t(u"screens.userManagementScreen.loadingUsers"));
    m_errorText->setText(i18n::t(u"screens.userManagementScreen.failedToLoadUsers"));
    m_retry->setText(i18n::t(u"common.retry"));
    m_emptyText->setText(i18n::t(u"screens.userManagementScreen.noUsers"));
    m_list->setNextPageErrorText(i18n::t(u"screens.userManagementScreen.failedToLoadNextUsers"));
    m_list->loadAgainButton()->setText(i18n::t(u"common.loadAgain"));
    m_list->viewport()->update();
}

void UserManagementScreen::render()
{
    const UsersListState &state = m_cubit->state();
    if (state.status != UsersListStatus::refreshing) {
        m_list->endRefresh();
    }
    switch (state.status) {
    case UsersListStatus::initial:
    case UsersListStatus::loading:
        m_body->setCurrentIndex(loadingPage);
        return;
    case UsersListStatus::error:
        m_body->setCurrentIndex(errorPage);
        return;
    case UsersListStatus::loaded:
    case UsersListStatus::loadingNext:
    case UsersListStatus::nextError:
    case UsersListStatus::refreshing:
        break;
    }
    m_list->setRowCount(state.users.size());
    m_list->setFooter(state.status == UsersListStatus::loadingNext     ? PagedListView::Footer::loading
                          : state.status == UsersListStatus::nextError ? PagedListView::Footer::error
                                                                       : PagedListView::Footer::none);
    m_list->viewport()->update();
    m_body->setCurrentIndex(state.users.isEmpty() ? emptyPage : listPage);
}

void UserManagementScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

void UserManagementScreen::placeAddButton()
{
    const QSize size = m_add->sizeHint();
    m_add->setGeometry(width() - size.width() - 16, height() - size.height() - 16, size.width(),
                       size.height());
    m_add->raise();
}

QCoro::Task<> UserManagementScreen::addUser()
{
    QPointer<UserManagementScreen> self(this);
    const std::optional<User> added = co_await AddUserDialog::ask(this);
    if (!added) {
        co_return;
    }
    if (!self || !self->isVisible()) {
        logWarning() << "The user management was left before the add dialog answered";
        co_return;
    }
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
    if (answer->editedUser) {
        GlobalSnackBar::show(self, i18n::t(u"screens.userManagementScreen.userEditedSuccessfully"));
    } else if (answer->deletedUser) {
        GlobalSnackBar::show(self, i18n::t(u"screens.userManagementScreen.userDeletedSuccessfully"));
    }
}
