/*
 * Builds the login column (logo, description, Login button, spinner, browser hint and Cancel) and
 * wires it to a LoginCubit that the screen owns. The constructor starts a sign-in right away.
 * onStateChanged redraws the visible parts on every cubit state, but it shows a snackbar or
 * navigates only when the status itself changes. onApplicationStateChanged watches the application
 * go to the background and become active again, and then calls resume() so that the screen returns
 * to idle.
 */
#include "screens/login_screen/login_screen.h"

#include "config/assets.h"
#include "config/routing/route_names.h"
#include "config/routing/router.h"
#include "i18n/strings.h"
#include "util/detached_task.h"
#include "widgets/asset_pixmap.h"
#include "widgets/dialog_look.h"
#include "widgets/global_snackbar.h"
#include "widgets/small_progress_indicator.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString logoAsset = QStringLiteral("assets/orvane_logo_text_transparent.png");
} // namespace

LoginScreen::LoginScreen(AppRouter *router, LoginCubit *cubit, QWidget *parent)
    : QWidget(parent)
    , m_router(router)
    , m_cubit(cubit ? cubit : new LoginCubit)
{
    setObjectName(QStringLiteral("loginScreen"));
    // A cubit that is passed in is reparented too, so the screen deletes its cubit in both cases.
    m_cubit->setParent(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addStretch(1);

    // A blank of height 0 above the logo; onStateChanged gives it spinnerBoxHeight (48) while
    // loading, the same height as the spinner box below. The two outer stretches therefore keep
    // the logo in place when the spinner appears.
    m_topBlank = new QWidget(this);
    m_topBlank->setObjectName(QStringLiteral("loginTopBlank"));
    m_topBlank->setFixedHeight(0);
    column->addWidget(m_topBlank);

    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("loginLogo"));
    // Drawn for the screen's pixel ratio, so that it stays sharp at a scale of 2.
    const QPixmap pixmap = assetPixmap(logoAsset, logoHeight, logo->devicePixelRatioF());
    // A null pixmap leaves the label empty, but the fixed height below still keeps the layout
    // unchanged.
    if (!pixmap.isNull()) {
        logo->setPixmap(pixmap);
    }
    logo->setFixedHeight(logoHeight);
    logo->setAlignment(Qt::AlignCenter);
    column->addWidget(logo);
    column->addSpacing(24);

    auto *description = new QLabel(i18n::t(u"screens.loginScreen.loginDescription"), this);
    description->setObjectName(QStringLiteral("loginDescription"));
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    column->addWidget(description);
    column->addSpacing(24);

    m_button = new QPushButton(i18n::t(u"common.login"), this);
    m_button->setObjectName(QStringLiteral("loginButton"));
    m_button->setProperty("elevated", true);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_button);
    buttonRow->addStretch(1);
    column->addLayout(buttonRow);
    column->addSpacing(8);

    m_spinnerBox = new QWidget(this);
    m_spinnerBox->setObjectName(QStringLiteral("loginSpinnerBox"));
    m_spinnerBox->setFixedHeight(spinnerBoxHeight);
    auto *spinnerRow = new QHBoxLayout(m_spinnerBox);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    spinnerRow->addStretch(1);
    spinnerRow->addWidget(new SmallProgressIndicator(m_spinnerBox));
    spinnerRow->addStretch(1);
    // The spinner, browser hint and Cancel start hidden; only a loading state shows them.
    m_spinnerBox->hide();
    column->addWidget(m_spinnerBox);

    // While the sign-in waits for the user in the browser: where to go on, and a way out.
    m_browserWait = new QLabel(i18n::t(u"screens.loginScreen.continueInBrowser"), this);
    m_browserWait->setObjectName(QStringLiteral("loginBrowserWait"));
    m_browserWait->setAlignment(Qt::AlignCenter);
    m_browserWait->setWordWrap(true);
    m_browserWait->hide();
    column->addWidget(m_browserWait);
    // The shared flat text button, as in every dialog.
    m_cancel = DialogLook::textButton(i18n::t(u"common.cancel"), QStringLiteral("loginCancelButton"), this);
    m_cancel->hide();
    auto *cancelRow = new QHBoxLayout;
    cancelRow->addStretch(1);
    cancelRow->addWidget(m_cancel);
    cancelRow->addStretch(1);
    column->addLayout(cancelRow);
    column->addStretch(1);

    connect(m_button, &QPushButton::clicked, this,
            [this]() { runDetached(m_cubit->login(), QStringLiteral("login")); });
    connect(m_cancel, &QPushButton::clicked, this, [this]() { m_cubit->cancelSignIn(); });
    connect(m_cubit, &LoginCubit::notice, this,
            [this](const QString &textKey) { GlobalSnackBar::show(this, i18n::t(textKey)); });
    connect(m_cubit, &StateHolder::stateChanged, this, &LoginScreen::onStateChanged);
    // If the application object is not a QGuiApplication, no application state is tracked and
    // resume() is never triggered.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // The starting state is recorded so that the first change can tell whether the application
        // had been active.
        m_applicationState = QGuiApplication::applicationState();
        connect(application, &QGuiApplication::applicationStateChanged, this,
                &LoginScreen::onApplicationStateChanged);
    }

    // The browser opens without a press.
    runDetached(m_cubit->login(), QStringLiteral("login"));
}

LoginScreen::~LoginScreen()
{
    m_cubit->close();
}

void LoginScreen::registerRoute(AppRouter &router)
{
    router.registerPage(RouteNames::login,
                        [](const RouteEntry &, AppRouter &appRouter) { return new LoginScreen(&appRouter); });
}

bool LoginScreen::isSpinnerShown() const
{
    return !m_spinnerBox->isHidden();
}

void LoginScreen::onStateChanged()
{
    const LoginStatus status = m_cubit->state().status;
    const bool loading = status == LoginStatus::loading;
    m_topBlank->setFixedHeight(loading ? spinnerBoxHeight : 0);
    m_spinnerBox->setVisible(loading);
    m_browserWait->setVisible(loading && m_cubit->state().waitingForBrowser);
    m_cancel->setVisible(loading && m_cubit->state().waitingForBrowser);

    // Every state update reaches this point, including browser-wait toggles that keep the same
    // status. Comparing with m_shownStatus keeps those from repeating the snackbar or the route
    // replacement.
    const bool changed = status != m_shownStatus;
    m_shownStatus = status;
    if (!changed) {
        return;
    }
    if (status == LoginStatus::error) {
        // With status error the cubit always sets a failure other than none, so the key is never
        // empty here.
        GlobalSnackBar::show(this, i18n::t(loginFailureTextKey(m_cubit->state().failure)));
    } else if (status == LoginStatus::success && m_router) {
        // m_router is a QPointer, so a router that is gone leaves the screen in place.
        m_router->replace(PageRoute {RouteNames::main, {}, {}});
    }
}

void LoginScreen::onApplicationStateChanged(Qt::ApplicationState state)
{
    // Only a return counts: the application was active while this screen was shown, went to
    // the background (the browser took the focus), and is active again. The window becoming
    // active for the first time is no return.
    if (state != Qt::ApplicationActive) {
        // Example: Active then Inactive sets m_leftApplication, and the next Active calls
        // resume(). Starting from the default Inactive, a first Active calls nothing because the
        // flag was never set.
        m_leftApplication = m_leftApplication || m_applicationState == Qt::ApplicationActive;
        m_applicationState = state;
        return;
    }
    m_applicationState = state;
    if (m_leftApplication) {
        m_leftApplication = false;
        m_cubit->resume();
    }
}
