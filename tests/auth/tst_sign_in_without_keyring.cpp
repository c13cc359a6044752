// ctest: lock=port4200
// ctest: timeout=120
//
// Signing in on a machine whose credential store cannot keep the session, with the application's
// real store (qtkeychain over the Secret Service) and the fixture's provider: without a session
// bus, and with a keyring that reads but stores nothing (a private session bus whose keyring
// daemon has no collection to write to). The login screen and the settings say so, every time,
// and the browser is never opened. The same store with a working keyring is tested by
// services/impl/keychain_credential_store.

#include "auth/loopback_redirect_listener.h"
#include "auth/openid_io_auth_manager.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/repository/impl/auth_repository_impl.h"
#include "env.h"
#include "screens/login_screen/login_screen.h"
#include "screens/setting_screen/setting_screen.h"
#include "service_locator.h"
#include "services/impl/keychain_credential_store.h"
#include "support/backend_fixture.h"
#include "support/production_environment.h"
#include "support/test_browser.h"
#include "widgets/global_snackbar.h"

#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using testsupport::TestBrowser;

namespace {

const QString noStoreMessage = QStringLiteral(
    "No credential store is available on this computer, so you cannot sign in. Please make sure the system "
    "keyring is running and unlocked.");

QString shownMessage(QWidget *window)
{
    SnackBarHost *host = SnackBarHost::of(window, false);
    return host ? host->currentMessage() : QString();
}

} // namespace

class TestSignInWithoutKeyring : public QObject
{
    Q_OBJECT

    testsupport::BackendFixture m_fixture;
    QTemporaryDir m_dir;
    QProcess m_bus;

    std::shared_ptr<AuthRepositoryImpl> repository()
    {
        const OAuthConfig config {QStringLiteral("trovix-app"), QUrl(m_fixture.issuer()), 4200};
        AuthRepositoryImpl::Options options;
        options.storage = std::make_shared<SharedPreferencesStorageDataProvider>(
            std::make_shared<KeychainCredentialStore>(QStringLiteral("TrovixTest")),
            m_dir.filePath(QStringLiteral("preferences.json")));
        options.authManager = std::make_shared<OpenIdIOAuthManager>(
            OpenIdIOAuthManager::Options {config, QStringLiteral("assets/orvane_logo_text.jpg")});
        options.oAuthConfig = config;
        options.apiBaseUrl = m_fixture.apiUrl();
        options.retryDelay = std::chrono::milliseconds(100);
        return std::make_shared<AuthRepositoryImpl>(options);
    }

private Q_SLOTS:
    void initTestCase()
    {
        initProductionEnvironment();
        SnackBarHost::setDisplayDuration(std::chrono::milliseconds(60000));
        TROVIX_START_BACKEND_FIXTURE(m_fixture);
        // No session bus to begin with (the rows run in order: the bus comes with the second).
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DISPLAY");
        qunsetenv("XDG_RUNTIME_DIR");
    }
    void cleanupTestCase()
    {
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(5000);
        }
    }

    void signIn_withoutAStoreForTheSession_saysSoAndOpensNoBrowser_data()
    {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("no session bus") << false;
        QTest::newRow("keyring that stores nothing") << true;
    }
    void signIn_withoutAStoreForTheSession_saysSoAndOpensNoBrowser()
    {
        QFETCH(bool, withBus);
        if (withBus) {
            const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
            if (daemon.isEmpty()) {
                QSKIP("dbus-daemon is not installed (scripts/setup installs dbus)");
            }
            // The bus starts the system's keyring daemon on demand, in a home of its own where
            // it has no keyring to store anything in.
            QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("home"))));
            QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("data"))));
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
            environment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
            m_bus.setProcessEnvironment(environment);
            m_bus.start(daemon,
                        {QStringLiteral("--session"), QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
            QVERIFY(m_bus.waitForStarted(5000));
            QTRY_VERIFY(m_bus.canReadLine());
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.readLine().trimmed());
        }
        auto browser = std::make_shared<TestBrowser>(
            QString::fromLatin1(testsupport::BackendFixture::acmeUser.login),
            QString::fromLatin1(testsupport::BackendFixture::acmeUser.password));
        ServiceLocator::instance().registerSingleton<UrlLauncher>(browser);
        auto repo = repository();
        ServiceLocator::instance().registerSingleton<AuthRepository>(repo);

        // The login screen starts the sign-in as it appears, and a retry meets the same answer.
        {
            QWidget window;
            window.resize(1280, 720);
            auto *screen = new LoginScreen(nullptr, new LoginCubit(repo), &window);
            window.show();
            QTRY_COMPARE(screen->cubit()->state().status, LoginStatus::error);
            QCOMPARE(screen->cubit()->state().failure, LoginFailure::noCredentialStore);
            QCOMPARE(shownMessage(&window), noStoreMessage);
            // For a look: screenshots/login_without_credential_store.png
            QDir().mkpath(QStringLiteral(TROVIX_BINARY_DIR "/screenshots"));
            window.grab().save(
                QStringLiteral(TROVIX_BINARY_DIR "/screenshots/login_without_credential_store.png"));
            screen->loginButton()->click();
            QCOMPARE(screen->cubit()->state().status, LoginStatus::loading);
            QTRY_COMPARE(screen->cubit()->state().status, LoginStatus::error);
            QCOMPARE(shownMessage(&window), noStoreMessage);
        }

        // The settings' "Login" says the same.
        {
            SettingScreen settings(nullptr, new SettingCubit(repo));
            settings.resize(1280, 720);
            settings.show();
            QTRY_VERIFY(settings.loginButton()->isVisible());
            settings.loginButton()->click();
            QTRY_COMPARE(shownMessage(&settings), noStoreMessage);
            settings.grab().save(
                QStringLiteral(TROVIX_BINARY_DIR "/screenshots/settings_without_credential_store.png"));
            QCOMPARE(settings.cubit()->state().loginFailure, LoginFailure::noCredentialStore);
            QVERIFY(!settings.cubit()->state().signingIn);
        }

        QVERIFY(browser->launched.isEmpty());
        QVERIFY(!LoopbackRedirectListener::running(4200));
        QVERIFY(!repo->isAuthenticated());
        ServiceLocator::instance().reset();
    }
};

QTEST_MAIN(TestSignInWithoutKeyring)
#include "tst_sign_in_without_keyring.moc"
