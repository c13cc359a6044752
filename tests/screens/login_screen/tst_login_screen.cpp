// The login screen and its cubit over a scripted session: the sign-in starts without a press,
// one sign-in at a time, the spinner, the error message, the replacement by the main route and
// the return to the idle screen when the user comes back from the browser.

#include "auth/auth_test_support.h"
#include "config/routing/router.h"
#include "data/fakes/gate.h"
#include "data/repository/auth_repository.h"
#include "i18n/strings.h"
#include "screens/admin_test_support.h"
#include "screens/login_screen/login_screen.h"
#include "service_locator.h"
#include "support/user_profiles.h"
#include "widgets/global_snackbar.h"

#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// A session whose sign-in waits at a gate and then ends with the scripted outcome.
class ScriptedSession : public AuthRepository
{
public:
    Gate gate;
    int signIns = 0;
    std::optional<UserProfile> outcome;
    bool fail = false;
    // What the session tells the user before the sign-in ends (a text key), if anything.
    std::optional<QString> told;
    std::optional<UserProfile> profile;

    std::optional<UserProfile> userProfile() const override { return profile; }
    QCoro::Task<> authenticate() override
    {
        ++signIns;
        co_await gate.wait();
        if (told) {
            Q_EMIT notice(*told);
        }
        if (fail) {
            throw CredentialStoreException("Credential store could not be used: locked");
        }
        profile = outcome;
        Q_EMIT userStream(profile);
    }
};

bool waitForStatus(LoginCubit *cubit, LoginStatus status)
{
    const bool reached = QTest::qWaitFor([&]() { return cubit->state().status == status; }, 5000);
    if (!reached) {
        qWarning() << "status is" << static_cast<int>(cubit->state().status);
    }
    return reached;
}

} // namespace

class TestLoginScreen : public QObject
{
    Q_OBJECT

    std::shared_ptr<ScriptedSession> m_session;

private Q_SLOTS:
    void init()
    {
        m_session = std::make_shared<ScriptedSession>();
        // The router's guard of "/" looks the session up.
        ServiceLocator::instance().registerSingleton<AuthRepository>(m_session);
        SnackBarHost::setDisplayDuration(std::chrono::milliseconds(60000));
    }

    void appearing_startsTheSignInWithSpinner_andTwoPressesStartOne()
    {
        LoginScreen screen(nullptr, new LoginCubit(m_session));
        screen.resize(1280, 720);
        screen.show();
        QCOMPARE(m_session->signIns, 1);
        QCOMPARE(screen.cubit()->state().status, LoginStatus::loading);
        QVERIFY(screen.isSpinnerShown());
        QCOMPARE(screen.findChild<QWidget *>(QStringLiteral("loginTopBlank"))->height(),
                 LoginScreen::spinnerBoxHeight);
        QVERIFY(screen.loginButton()->isEnabled());
        QCOMPARE(screen.loginButton()->text(), QStringLiteral("Login"));

        screen.loginButton()->click();
        screen.loginButton()->click();
        QCOMPARE(m_session->signIns, 1);
        m_session->gate.release();
        QVERIFY(waitForStatus(screen.cubit(), LoginStatus::error));
        QVERIFY(!screen.isSpinnerShown());
        QCOMPARE(screen.findChild<QWidget *>(QStringLiteral("loginTopBlank"))->height(), 0);
    }

    // A missing credential store is told as such: retrying cannot mend it.
    void signInWithoutProfile_showsTheErrorAndStays_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("message");
        QTest::newRow("no profile") << false << "Unexpected error occurred, please try again.";
        QTest::newRow("no credential store") << true
                                             << "No credential store is available on this computer, so you "
                                                "cannot sign in. Please make sure the "
                                                "system keyring is running and unlocked.";
    }
    void signInWithoutProfile_showsTheErrorAndStays()
    {
        QFETCH(bool, fails);
        QFETCH(QString, message);
        authtest::LogCapture log;
        m_session->fail = fails;
        QWidget window;
        window.resize(1280, 720);
        auto *screen = new LoginScreen(nullptr, new LoginCubit(m_session), &window);
        window.show();
        m_session->gate.release();
        QVERIFY(waitForStatus(screen->cubit(), LoginStatus::error));
        SnackBarHost *host = SnackBarHost::of(&window, false);
        QVERIFY(host);
        QCOMPARE(host->currentMessage(), message);
        QCOMPARE(log.count(QStringLiteral("Failed to login, error: Credential store could not be used")),
                 fails ? 1 : 0);

        // The button starts the next try.
        m_session->fail = false;
        m_session->outcome = testsupport::userProfile(QStringLiteral("u1"));
        screen->loginButton()->click();
        QCOMPARE(m_session->signIns, 2);
        m_session->gate.release();
        QVERIFY(waitForStatus(screen->cubit(), LoginStatus::success));
    }

    // A sign-in whose session told why it ended (the browser could not be opened) shows that
    // message alone and goes back to the idle screen.
    void toldReason_isTheOnlyMessage()
    {
        m_session->told = QStringLiteral("screens.loginScreen.browserNotOpened");
        QWidget window;
        window.resize(1280, 720);
        auto *screen = new LoginScreen(nullptr, new LoginCubit(m_session), &window);
        window.show();
        m_session->gate.release();
        SnackBarHost *host = SnackBarHost::of(&window, true);
        QTRY_COMPARE(host->currentMessage(),
                     QStringLiteral("The browser could not be opened for the login."));
        QVERIFY(waitForStatus(screen->cubit(), LoginStatus::initial));
        QTest::qWait(50);
        QCOMPARE(host->pendingCount(), 0);
    }

    void success_replacesTheLoginRouteByTheMainRoute()
    {
        AppRouter router;
        QCoro::waitFor(router.navigateAsync(QStringLiteral("/login")));
        QCOMPARE(router.rootStack().routeNames(), QStringList {RouteNames::login});
        m_session->outcome = testsupport::userProfile(QStringLiteral("u1"));
        LoginScreen screen(&router, new LoginCubit(m_session));
        m_session->gate.release();
        QVERIFY(waitForStatus(screen.cubit(), LoginStatus::success));
        QTRY_COMPARE(router.rootStack().routeNames(), QStringList {RouteNames::main});
    }

    void comingBackFromTheBrowser_showsTheIdleScreen_andLoginStartsASecondSignIn()
    {
        LoginScreen screen(nullptr, new LoginCubit(m_session));
        screen.show();
        QCOMPARE(screen.cubit()->state().status, LoginStatus::loading);
        // Becoming active for the first time is no return.
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(screen.cubit()->state().status, LoginStatus::loading);
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        QCOMPARE(screen.cubit()->state().status, LoginStatus::loading);
        Q_EMIT qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(screen.cubit()->state().status, LoginStatus::initial);
        QVERIFY(!screen.isSpinnerShown());
        screen.loginButton()->click();
        QCOMPARE(m_session->signIns, 2);
        QCOMPARE(m_session->gate.waiting(), 2);
        m_session->gate.release();
        QVERIFY(waitForStatus(screen.cubit(), LoginStatus::error));
    }

    // Logo, text, button and spinner from top to bottom, centred, all inside the window; the
    // picture is kept in the build folder for a look (screenshots/login_screen.png).
    void layout_columnCentredInTheWindow()
    {
        LoginScreen screen(nullptr, new LoginCubit(m_session));
        screen.resize(1280, 720);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        auto *logo = screen.findChild<QWidget *>(QStringLiteral("loginLogo"));
        auto *text = screen.findChild<QWidget *>(QStringLiteral("loginDescription"));
        auto *spinner = screen.findChild<QWidget *>(QStringLiteral("loginSpinnerBox"));
        QCOMPARE(logo->height(), LoginScreen::logoHeight);
        QVERIFY(logo->geometry().bottom() + 24 <= text->geometry().top() + 1);
        QVERIFY(text->geometry().bottom() + 24 <= screen.loginButton()->geometry().top() + 1);
        QVERIFY(screen.loginButton()->geometry().bottom() + 8 <= spinner->geometry().top() + 1);
        QVERIFY(qAbs(screen.loginButton()->geometry().center().x() - screen.width() / 2) <= 2);
        QVERIFY(screen.rect().contains(spinner->geometry()));
        QDir().mkpath(QStringLiteral(TROVIX_BINARY_DIR "/screenshots"));
        screen.grab().save(QStringLiteral(TROVIX_BINARY_DIR "/screenshots/login_screen.png"));
        m_session->gate.release();
        QVERIFY(waitForStatus(screen.cubit(), LoginStatus::error));
    }

    // In the application's themed window "Login" is the theme's raised button, filled in the
    // primary colour like the other raised buttons.
    void loginButton_isRaisedInThePrimaryColour()
    {
        auto *screen = new LoginScreen(nullptr, new LoginCubit(m_session));
        auto window = admintest::themedWindow(screen, {1280, 720});
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QPushButton *login = screen->loginButton();
        QVERIFY(!login->isFlat());
        QCOMPARE(admintest::paintedColour(login, {login->width() / 2, 3}), ThemeConfig::lightTheme().primary);
        // Its corners are round: the window's background shows in them.
        QCOMPARE(admintest::paintedColour(window.get(), login->mapTo(window.get(), QPoint(1, 1))),
                 ThemeConfig::lightTheme().background);
        m_session->gate.release();
        QVERIFY(waitForStatus(screen->cubit(), LoginStatus::error));
    }

    // "Cancel" under "Please continue in your browser." is the flat text button of every dialog,
    // not a plain rectangle: the window's background shows around its text, and focused it
    // carries the theme's focus frame.
    void cancelButton_isTheSharedTextButton()
    {
        auto *screen = new LoginScreen(nullptr, new LoginCubit(m_session));
        auto window = admintest::themedWindow(screen, {1280, 720});
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QPushButton *cancel = screen->cancelButton();
        QVERIFY(cancel->isFlat());
        QVERIFY(!cancel->autoDefault());
        cancel->show();
        QTRY_VERIFY(cancel->isVisible());
        QCOMPARE(admintest::paintedColour(window.get(),
                                          cancel->mapTo(window.get(), QPoint(2, cancel->height() / 2))),
                 ThemeConfig::lightTheme().background);
        m_session->gate.release();
        QVERIFY(waitForStatus(screen->cubit(), LoginStatus::error));
    }

    void closedCubit_publishesNothingWhenTheSignInEnds()
    {
        auto *cubit = new LoginCubit(m_session);
        {
            LoginScreen screen(nullptr, cubit);
            QCOMPARE(m_session->signIns, 1);
        }
        // The screen and its cubit are gone; the sign-in that was waiting ends harmlessly.
        m_session->gate.release();
        QTest::qWait(50);
        QCOMPARE(m_session->signIns, 1);
    }
};

QTEST_MAIN(TestLoginScreen)
#include "tst_login_screen.moc"
