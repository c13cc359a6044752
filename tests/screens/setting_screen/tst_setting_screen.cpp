// The settings tab: its entries for signed-out users, tenant users and administrators, sign-in
// and the introduction it pushes for a new user, sign-out and account deletion, the version text.
#include "config/routing/router.h"
#include "config/theme/theme_config.h"
#include "env.h"
#include "screens/admin_test_support.h"
#include "screens/setting_screen/cubits/setting_cubit.h"
#include "screens/setting_screen/setting_screen.h"
#include "screens/setting_screen/widgets/setting_popup_menu.h"
#include "support/production_environment.h"
#include "widgets/global_snackbar.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using admintest::Session;

// Each test function, and each data row, gets a new store, session and router from init, so a
// profile or flag set on the session in one test never reaches the next.
class TestSettingScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<admintest::Store> m_store;
    // Shared with every SettingCubit the tests create, so setting profile, signInAs, signInNotice
    // or deleteFails before makeScreen decides what the screen starts with.
    std::shared_ptr<Session> m_session;
    std::unique_ptr<AppRouter> m_router;

    // The screen is shown so that the isVisible checks can be true; the width chooses whether the
    // version text is shown, with 1280 hiding it.
    std::unique_ptr<SettingScreen> makeScreen(int width = 1280)
    {
        auto screen = std::make_unique<SettingScreen>(m_router.get(), new SettingCubit(m_session));
        screen->resize(width, 720);
        screen->show();
        return screen;
    }
    // Counts every onboarding entry on the root stack rather than checking the top, so a second
    // push of the introduction would read 2 and fail the "once" checks.
    qsizetype introductionsPushed() const
    {
        return m_router->rootStack().routeNames().count(RouteNames::onboarding);
    }
    // Blocks until the storage has saved the id, so a screen made afterwards already finds the
    // user onboarded and pushes no introduction.
    void markOnboarded(const QString &id) { QCoro::waitFor(m_store->storage->saveOnboardedUserId(id)); }

private Q_SLOTS:
    void initTestCase()
    {
        initProductionEnvironment();
        // A minute-long display keeps a snackbar message current while tests poll currentMessage
        // and then wait another 50 ms.
        SnackBarHost::setDisplayDuration(std::chrono::milliseconds(60000));
    }

    void init()
    {
        m_store = std::make_unique<admintest::Store>();
        m_session = std::make_shared<Session>(m_store->storage);
        m_router = std::make_unique<AppRouter>();
        // The main route sits under anything the screen pushes, so introductionsPushed starts at
        // 0.
        m_router->rootStack().push(PageRoute {RouteNames::main, {}, {}});
    }

    void cleanup()
    {
        // Releases the router, session and store in the reverse of the order init made them; each
        // screen is a local of its test and is already gone by now.
        m_router.reset();
        m_session.reset();
        m_store.reset();
    }

    void entries_followTheSession_data()
    {
        QTest::addColumn<int>("who"); // 0 signed out, 1 tenant user, 2 administrator
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("adminEntries");
        QTest::newRow("signed out") << 0 << "Not logged in" << false;
        QTest::newRow("tenant user") << 1 << "acme-user@acme.test" << false;
        QTest::newRow("administrator") << 2 << "acme-admin@acme.test" << true;
    }
    void entries_followTheSession()
    {
        QFETCH(int, who);
        QFETCH(QString, account);
        QFETCH(bool, adminEntries);
        if (who == 1) {
            m_session->profile = admintest::tenantUser();
        } else if (who == 2) {
            m_session->profile = admintest::tenantAdmin();
        }
        // Only signed-in rows have a profile to mark, so no row pushes the introduction and the
        // count below stays 0.
        if (m_session->profile) {
            markOnboarded(m_session->profile->id());
        }
        auto screen = makeScreen();
        // Polled because the account text can arrive after the cubit reads the session; the checks
        // after it run once that text is in place.
        QTRY_COMPARE(screen->accountEntry()->text(), account);
        QCOMPARE(screen->productEntry()->text(), QStringLiteral("Produkt: Standard (Main Account)"));
        QCOMPARE(screen->userManagementEntry()->text(), QStringLiteral("User management"));
        QCOMPARE(screen->apiKeyEntry()->text(), QStringLiteral("API-Key"));
        QCOMPARE(screen->userManagementEntry()->isEnabled(), adminEntries);
        QCOMPARE(screen->apiKeyEntry()->isEnabled(), adminEntries);
        // The login button is shown only when signed out, the popup menu only when signed in.
        QCOMPARE(screen->loginButton()->isVisible(), who == 0);
        QCOMPARE(screen->popupMenu()->isVisible(), who != 0);
        QCOMPARE(introductionsPushed(), 0);
    }

    // Each row and the menu button show where the keyboard is with the theme's focus frame.
    void rowsAndMenuShowTheFocusFrame()
    {
        m_session->profile = admintest::tenantAdmin();
        markOnboarded(m_session->profile->id());
        auto screen = makeScreen();
        // The application's theme, as the product applies it to every window.
        screen->setStyleSheet(ThemeConfig::lightTheme().styleSheet());
        QApplication::setActiveWindow(screen.get());
        QVERIFY(QTest::qWaitForWindowActive(screen.get()));
        QTRY_VERIFY(screen->popupMenu()->isVisible());
        const QColor focus = ThemeConfig::lightTheme().focus;
        // Counts pixels within 24 of the theme's focus colour in each channel, which lets
        // anti-aliased frame edges count.
        const auto framed = [&focus](QWidget *widget) {
            const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
            int count = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QRgb p = image.pixel(x, y);
                    count += std::abs(qRed(p) - focus.red()) <= 24
                            && std::abs(qGreen(p) - focus.green()) <= 24
                            && std::abs(qBlue(p) - focus.blue()) <= 24
                        ? 1
                        : 0;
                }
            }
            return count;
        };
        const QList<QWidget *> controls {screen->accountEntry(), screen->productEntry(),
                                         screen->userManagementEntry(), screen->apiKeyEntry(),
                                         screen->popupMenu()};
        for (QWidget *control : controls) {
            QVERIFY(control->focusPolicy() & Qt::TabFocus);
            // With no focus, no control may show any focus-coloured pixel.
            QCOMPARE(framed(control), 0);
            control->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(control->hasFocus());
            // The frame must cover about two of the control's longer sides less 16 pixels: a 300
            // by 48 row needs at least 584 matching pixels.
            QVERIFY2(framed(control) >= 2 * std::max(control->width(), control->height()) - 16,
                     qPrintable(control->objectName()));
        }
    }

    void userManagementEntry_pushesTheUserManagement()
    {
        m_session->profile = admintest::tenantAdmin();
        markOnboarded(m_session->profile->id());
        auto screen = makeScreen();
        QTRY_VERIFY(screen->userManagementEntry()->isEnabled());
        screen->userManagementEntry()->click();
        // The entry pushes onto the settings tab's nested stack, not the root one, and leaves tab
        // 2 active.
        QTRY_COMPARE(m_router->nestedStack(RouteNames::settingRouter)->top()->route.name,
                     RouteNames::userManagement);
        QCOMPARE(m_router->activeTab(), 2);
    }

    void signIn_pushesTheIntroductionOnceForANewUser_data()
    {
        QTest::addColumn<bool>("seenBefore");
        QTest::newRow("new user: introduction once") << false;
        QTest::newRow("user who finished it: none") << true;
    }
    void signIn_pushesTheIntroductionOnceForANewUser()
    {
        QFETCH(bool, seenBefore);
        // The profile the session gives when the login button authenticates; without a saved
        // onboarded id it counts as a new user.
        m_session->signInAs = admintest::tenantUser();
        if (seenBefore) {
            markOnboarded(m_session->signInAs->id());
        }
        auto screen = makeScreen();
        QTRY_VERIFY(screen->loginButton()->isVisible());
        screen->loginButton()->click();
        QTRY_COMPARE(screen->accountEntry()->text(), QStringLiteral("acme-user@acme.test"));
        QCOMPARE(m_session->authenticateCalls, 1);
        QTRY_COMPARE(introductionsPushed(), seenBefore ? 0 : 1);
        // The same profile again (a renewed session) is no new user.
        m_session->publish(m_session->profile);
        QTest::qWait(50);
        QCOMPARE(introductionsPushed(), seenBefore ? 0 : 1);
        QVERIFY(!screen->loginButton()->isVisible());
    }

    // A sign-in from here that ends without a user says so here, once: with the session's own
    // reason when it told one (the browser could not be opened), else with the general error.
    void signInWithoutUser_showsOneMessage_data()
    {
        QTest::addColumn<std::optional<QString>>("told");
        QTest::addColumn<QString>("message");
        QTest::newRow("no reason told")
            << std::optional<QString>() << QStringLiteral("Unexpected error occurred, please try again.");
        QTest::newRow("the session told why")
            << std::optional<QString>(QStringLiteral("screens.loginScreen.browserNotOpened"))
            << QStringLiteral("The browser could not be opened for the login.");
    }
    void signInWithoutUser_showsOneMessage()
    {
        QFETCH(std::optional<QString>, told);
        QFETCH(QString, message);
        // When set, the session reports this reason instead of a user, and the screen shows its
        // translation; when empty, the general error text is shown.
        m_session->signInNotice = told;
        auto screen = makeScreen();
        QTRY_VERIFY(screen->loginButton()->isVisible());
        screen->loginButton()->click();
        SnackBarHost *host = SnackBarHost::of(screen.get(), true);
        QTRY_COMPARE(host->currentMessage(), message);
        QTest::qWait(50);
        // No second message is waiting behind the shown one, so the failure was reported exactly
        // once.
        QCOMPARE(host->pendingCount(), 0);
        QCOMPARE(m_session->authenticateCalls, 1);
        QCOMPARE(screen->accountEntry()->text(), QStringLiteral("Not logged in"));
    }

    void openedWhileSignedIn_pushesTheIntroductionForANewUser()
    {
        // Not marked onboarded, so merely opening the screen with this profile pushes the
        // introduction.
        m_session->profile = admintest::tenantUser();
        auto screen = makeScreen();
        QTRY_COMPARE(introductionsPushed(), 1);
    }

    // In the application's themed window "Login" is the theme's filled button.
    void loginButton_isFilledInThePrimaryColour()
    {
        auto *screen = new SettingScreen(m_router.get(), new SettingCubit(m_session));
        auto window = admintest::themedWindow(screen, {1280, 720});
        QTRY_VERIFY(screen->loginButton()->isVisible());
        QPushButton *login = screen->loginButton();
        // Sampled at mid-width, 3 px from the top, inside the button's fill rather than on its
        // label.
        QCOMPARE(admintest::paintedColour(login, {login->width() / 2, 3}), ThemeConfig::lightTheme().primary);
    }

    void logout_showsTheSignedOutScreen()
    {
        m_session->profile = admintest::tenantUser();
        markOnboarded(m_session->profile->id());
        auto screen = makeScreen();
        QTRY_VERIFY(screen->popupMenu()->isVisible());
        screen->popupMenu()->entry(SettingScreenPopupMenuAction::logout)->trigger();
        QTRY_COMPARE(screen->accountEntry()->text(), QStringLiteral("Not logged in"));
        QCOMPARE(m_session->logoutCalls, 1);
        QVERIFY(screen->loginButton()->isVisible());
        QVERIFY(!screen->popupMenu()->isVisible());
    }

    void deleteAccount_onlyWhenConfirmed_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("enter"); // answered with the Enter key instead of a button
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("deleteCalls");
        QTest::addColumn<bool>("stillSignedIn");
        QTest::addColumn<QString>("message");
        // The message column is empty for every row that expects no snackbar.
        QTest::newRow("cancelled: nothing happens") << false << false << false << 0 << true << "";
        QTest::newRow("Enter cancels: nothing happens") << false << true << false << 0 << true << "";
        QTest::newRow("confirmed: signed out") << true << false << false << 1 << false << "";
        QTest::newRow("confirmed but failed: still signed in, and told so")
            << true << false << true << 1 << true
            << "The user account could not be deleted. You are still logged in.";
    }
    void deleteAccount_onlyWhenConfirmed()
    {
        QFETCH(bool, confirm);
        QFETCH(bool, enter);
        QFETCH(bool, fails);
        QFETCH(int, deleteCalls);
        QFETCH(bool, stillSignedIn);
        QFETCH(QString, message);
        m_session->profile = admintest::tenantAdmin();
        m_session->deleteFails = fails;
        markOnboarded(m_session->profile->id());
        auto screen = makeScreen();
        QTRY_VERIFY(screen->popupMenu()->isVisible());
        QAction *deleteEntry = screen->popupMenu()->entry(SettingScreenPopupMenuAction::deleteAccount);
        QCOMPARE(deleteEntry->text(), QStringLiteral("Delete account?"));
        deleteEntry->trigger();
        auto *dialog = admintest::waitForDialog<ConfirmationDialog>();
        QVERIFY(dialog);
        // The Enter row cancels, so Enter must not confirm the deletion.
        QVERIFY(enter ? admintest::pressEnterInConfirmation() : admintest::answerConfirmation(confirm));
        // Waits for the expected count, then waits again and compares once more, so a late second
        // delete call would fail the test.
        QTRY_COMPARE(m_session->deleteCalls, deleteCalls);
        QTest::qWait(50);
        QCOMPARE(m_session->deleteCalls, deleteCalls);
        QCOMPARE(screen->accountEntry()->text(),
                 stillSignedIn ? QStringLiteral("acme-admin@acme.test") : QStringLiteral("Not logged in"));
        QCOMPARE(screen->popupMenu()->isVisible(), stillSignedIn);
        QCOMPARE(screen->userManagementEntry()->isEnabled(), stillSignedIn);
        // Even a successful deletion signs out without calling logout.
        QCOMPARE(m_session->logoutCalls, 0);
        // Asked without creating a host, so it can be null when no message was shown; then the
        // expected message must be empty.
        const SnackBarHost *snackBar = SnackBarHost::of(screen.get(), false);
        QCOMPARE(snackBar ? snackBar->currentMessage() : QString(), message);
    }

    void versionText_onlyBelowDesktopWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shown");
        QTest::newRow("1280") << 1280 << false;
        QTest::newRow("950") << 950 << false;
        // 950 is the smallest desktop width: 950 hides the version text, 949 shows it.
        QTest::newRow("949") << 949 << true;
        QTest::newRow("900") << 900 << true;
    }
    void versionText_onlyBelowDesktopWidth()
    {
        QFETCH(int, width);
        QFETCH(bool, shown);
        auto screen = makeScreen(width);
        QTRY_COMPARE(screen->versionLabel()->isVisible(), shown);
        // The text is set even when the label is hidden.
        QCOMPARE(screen->versionLabel()->text(), QStringLiteral("v1.4.2+17"));
    }
};

QTEST_MAIN(TestSettingScreen)
#include "tst_setting_screen.moc"
