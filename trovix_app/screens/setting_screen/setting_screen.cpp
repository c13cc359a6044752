/*
 * Builds the settings tab from SettingCubit's state and keeps it current. The cubit's stateChanged
 * reaches onStateChanged, which compares the new state with m_previous to decide on one-off
 * reactions: a sign-in failure message or a push to onboarding. It then calls render(), which sets
 * visibility and texts from the state. A locale change runs retranslate(), which also renders, and
 * a resize runs applyWidthClass() for the version label. The constructor renders once and starts
 * the cubit's init detached; the destructor closes the cubit.
 */
#include "screens/setting_screen/setting_screen.h"

#include "config/routing/route_names.h"
#include "config/routing/router.h"
#include "config/theme/theme_config.h"
#include "env.h"
#include "i18n/strings.h"
#include "screens/main_screen/main_screen.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "screens/setting_screen/widgets/setting_popup_menu.h"
#include "util/detached_task.h"
#include "widgets/app_bar.h"
#include "widgets/dialog_look.h"
#include "widgets/global_snackbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString personIcon = QStringLiteral("assets/icons/person.svg");
const QString starIcon = QStringLiteral("assets/icons/star.svg");
const QString groupIcon = QStringLiteral("assets/icons/group.svg");
const QString eyeIcon = QStringLiteral("assets/icons/visibility.svg");
const QColor iconColor(0x44, 0x47, 0x4E);

// A full-width row button, 56 high, with a 24-pixel icon beside its text; the caller sets the
// text.
QToolButton *entry(QWidget *parent, const QString &objectName, const QString &icon)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIcon(WorkspaceIcons::icon(icon, iconColor));
    button->setIconSize({24, 24});
    button->setAutoRaise(true);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setFixedHeight(56);
    ThemeConfig::setLook(button, ThemeConfig::rowButtonLook);
    return button;
}

// An empty id when signed out, so a sign-in, a sign-out or a change of user all change the id.
QString profileId(const SettingState &state)
{
    return state.profile ? state.profile->id() : QString();
}

} // namespace

SettingScreen::SettingScreen(AppRouter *router, SettingCubit *cubit, QWidget *parent)
    : QWidget(parent)
    , m_router(router)
    , m_cubit(cubit ? cubit : new SettingCubit)
{
    setObjectName(QStringLiteral("settingScreen"));
    m_cubit->setParent(this);
    // The baseline for the first comparison in onStateChanged.
    m_previous = m_cubit->state();

    // A window too low for every row (a large scale on a small screen) scrolls the rows instead
    // of squashing them and the Login button below their text.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable body follows the viewport's width, and with the horizontal bar off, only
    // vertical scrolling remains.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *appBar = new AppBar(this);
    m_title = appBar->title();
    m_menu = new SettingPopupMenu(m_cubit, appBar);
    appBar->addTrailing(m_menu);
    layout->addWidget(appBar);

    m_account = entry(this, QStringLiteral("accountEntry"), personIcon);
    m_product = entry(this, QStringLiteral("productEntry"), starIcon);
    // A fixed product name, the same in every language.
    m_product->setText(QStringLiteral("Produkt: Standard (Main Account)"));
    m_userManagement = entry(this, QStringLiteral("userManagementEntry"), groupIcon);
    m_userManagement->setCursor(Qt::PointingHandCursor);
    m_apiKey = entry(this, QStringLiteral("apiKeyEntry"), personIcon);
    // The eye at the end of the row.
    auto *eye = new QLabel(m_apiKey);
    eye->setObjectName(QStringLiteral("apiKeyEye"));
    eye->setPixmap(WorkspaceIcons::icon(eyeIcon, iconColor).pixmap(24, 24));
    // A layout on the button itself pushes the eye label to the right edge, 16 pixels in.
    auto *eyeLayout = new QHBoxLayout(m_apiKey);
    eyeLayout->setContentsMargins(0, 0, 16, 0);
    eyeLayout->addStretch(1);
    eyeLayout->addWidget(eye);
    for (QToolButton *button : {m_account, m_product, m_userManagement, m_apiKey}) {
        layout->addWidget(button);
    }

    m_loginBox = new QWidget(this);
    auto *loginLayout = new QVBoxLayout(m_loginBox);
    loginLayout->setContentsMargins(0, 8, 0, 16);
    m_login = new QPushButton(m_loginBox);
    m_login->setObjectName(QStringLiteral("settingLoginButton"));
    m_login->setProperty("elevated", true);
    m_login->setAutoDefault(false);
    loginLayout->addWidget(m_login, 0, Qt::AlignHCenter);
    // While a sign-in waits for the user in the browser: where to go on, and a way out.
    m_browserWait = new QLabel(m_loginBox);
    m_browserWait->setObjectName(QStringLiteral("settingBrowserWait"));
    m_browserWait->setAlignment(Qt::AlignCenter);
    m_browserWait->setWordWrap(true);
    loginLayout->addWidget(m_browserWait);
    m_cancelSignIn
        = DialogLook::textButton(QString(), QStringLiteral("settingCancelSignInButton"), m_loginBox);
    loginLayout->addWidget(m_cancelSignIn, 0, Qt::AlignHCenter);
    layout->addWidget(m_loginBox);
    // The stretch pushes the version label to the bottom of the column.
    layout->addStretch(1);

    m_version = new QLabel(this);
    m_version->setObjectName(QStringLiteral("settingVersion"));
    m_version->setAlignment(Qt::AlignCenter);
    QFont small = m_version->font();
    small.setPixelSize(11);
    m_version->setFont(small);
    layout->addWidget(m_version);
    layout->addSpacing(8);

    connect(m_userManagement, &QToolButton::clicked, this, [this]() {
        // m_router is a QPointer, so a router that is gone makes this click do nothing.
        if (m_router) {
            m_router->push(PageRoute {RouteNames::userManagement, {}, {}});
        }
    });
    connect(m_login, &QPushButton::clicked, this,
            [this]() { runDetached(m_cubit->login(), QStringLiteral("login")); });
    connect(m_cancelSignIn, &QPushButton::clicked, this, [this]() { m_cubit->cancelSignIn(); });
    connect(m_cubit, &SettingCubit::notice, this,
            [this](const QString &textKey) { GlobalSnackBar::show(this, i18n::t(textKey)); });
    // Every state change goes through onStateChanged, so m_previous follows each state in turn.
    connect(m_cubit, &StateHolder::stateChanged, this, &SettingScreen::onStateChanged);
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, &SettingScreen::retranslate);

    retranslate();
    render();
    // init starts after the connections exist, so the state it sets reaches onStateChanged.
    runDetached(m_cubit->init(), QStringLiteral("settings"));
}

SettingScreen::~SettingScreen()
{
    // Closing the cubit runs its onClose, which drops its repository subscriptions before the
    // cubit is deleted with the screen.
    m_cubit->close();
}

void SettingScreen::registerRoute(AppRouter &router)
{
    router.registerPage(RouteNames::setting, [](const RouteEntry &, AppRouter &appRouter) {
        return new SettingScreen(&appRouter);
    });
}

void SettingScreen::onStateChanged()
{
    // This is a copy, because m_previous is overwritten before the checks below use the old
    // values.
    const SettingState state = m_cubit->state();
    const bool newUser = profileId(state) != profileId(m_previous);
    // The message shows only on the step from running to ended with a failure, so later states
    // that keep the failure do not repeat it.
    const bool signInFailed
        = m_previous.signingIn && !state.signingIn && state.loginFailure != LoginFailure::none;
    m_previous = state;
    render();
    if (signInFailed) {
        GlobalSnackBar::show(this, i18n::t(loginFailureTextKey(state.loginFailure)));
    }
    // Example: the first state with a profile changes the id from empty to the user's id; if that
    // user is not onboarded, the onboarding page opens once, and later states for the same user do
    // not open it again.
    if (newUser && state.profile && !state.isOnboarded && m_router) {
        m_router->push(PageRoute {RouteNames::onboarding, {}, {}});
    }
}

void SettingScreen::render()
{
    const SettingState &state = m_cubit->state();
    const bool signedIn = state.profile.has_value();
    m_menu->setVisible(signedIn);
    m_account->setText(signedIn ? state.profile->email() : i18n::t(u"screens.settingScreen.notLoggedIn"));
    // Both entries are enabled only for a signed-in user whom isAdmin accepts.
    const bool admin = signedIn && isAdmin(*state.profile);
    m_userManagement->setEnabled(admin);
    m_apiKey->setEnabled(admin);
    // Signed in hides the whole login box; the browser hint and the cancel button also need a
    // waiting sign-in.
    m_loginBox->setVisible(!signedIn);
    m_browserWait->setVisible(!signedIn && state.waitingForBrowser);
    m_cancelSignIn->setVisible(!signedIn && state.waitingForBrowser);
}

void SettingScreen::retranslate()
{
    m_title->setText(i18n::t(u"common.settings"));
    m_userManagement->setText(i18n::t(u"common.userManagement"));
    m_apiKey->setText(i18n::t(u"screens.settingScreen.apiKey"));
    m_login->setText(i18n::t(u"common.login"));
    m_browserWait->setText(i18n::t(u"screens.loginScreen.continueInBrowser"));
    m_cancelSignIn->setText(i18n::t(u"common.cancel"));
    m_menu->retranslate();
    render();
}

void SettingScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyWidthClass();
}

void SettingScreen::applyWidthClass()
{
    // At or above the desktop width the version label is hidden; the text is set again on each
    // resize.
    const bool desktop = window()->width() >= MainScreen::desktopMinWidth;
    m_version->setText(QStringLiteral("v%1+%2").arg(env().version(), env().buildNumber()));
    m_version->setVisible(!desktop);
}
