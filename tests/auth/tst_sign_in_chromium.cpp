// ctest: lock=port4200
// ctest: timeout=300
//
// Sign-in and sign-out end to end with a real browser: Debian's headless Chromium, driven by
// playwright-core and started once for the suite, opens what the application opens, acts on the
// provider's own pages as a user and comes back to the application's listener. Each test starts
// with a fresh browser profile; within a test the profile (its cookies) is kept, as in the
// user's browser. Screenshots of our pages are kept in the build folder (e2e/*.png).

#include "auth/loopback_redirect_listener.h"
#include "auth/provider_test_support.h"
#include "i18n/locale_source.h"
#include "i18n/strings.h"
#include "screens/setting_screen/cubits/setting_cubit.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace authtest;

namespace {

const QString driverDir = QStringLiteral(TROVIX_SOURCE_DIR "/tests/e2e");

// Headless Chromium as the system browser: every URL the application opens is handed to the
// driver with the next planned action ("signIn" with the user's login when nothing is planned).
class ChromiumBrowser : public UrlLauncher
{
public:
    struct Step
    {
        QString action;
        QString screenshot;
    };
    QList<Step> plan;
    QList<QUrl> launched;
    QList<QJsonObject> answers;

    bool start()
    {
        m_process.setWorkingDirectory(driverDir);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this]() { read(); });
        m_process.start(QStringLiteral("node"), {driverDir + QStringLiteral("/chromium_browser.js")});
        return m_process.waitForStarted(10000) && QTest::qWaitFor([this]() { return m_ready; }, 60000);
    }
    void stop()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }

    // A fresh profile without cookies; forgets what was launched and answered.
    bool newProfile()
    {
        launched.clear();
        answers.clear();
        plan.clear();
        send(QJsonObject {{"op", "newContext"}});
        const bool answered = waitForAnswers(1);
        const bool ok = answered && answers.first().value("ok").toBool();
        answers.clear();
        return ok;
    }

    // Runs the event loop (the application's listener answers the browser meanwhile) until
    // `count` answers have come.
    bool waitForAnswers(int count, int timeoutMs = 60000)
    {
        return QTest::qWaitFor([this, count]() { return answers.size() >= count; }, timeoutMs);
    }

    bool canLaunch(const QUrl &url) const override { return url.scheme() == QLatin1String("http"); }
    bool launch(const QUrl &url) override
    {
        launched.append(url);
        const Step step = plan.isEmpty() ? Step {QStringLiteral("signIn"), {}} : plan.takeFirst();
        send(QJsonObject {{"op", "open"},
                          {"url", url.toString(QUrl::FullyEncoded)},
                          {"action", step.action},
                          {"login", userLogin},
                          {"password", userPassword},
                          {"screenshot", step.screenshot}});
        return true;
    }

private:
    void send(const QJsonObject &command)
    {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    }
    void read()
    {
        while (m_process.canReadLine()) {
            const QJsonObject answer = QJsonDocument::fromJson(m_process.readLine()).object();
            if (answer.value("ready").toBool()) {
                m_ready = true;
            } else if (!answer.isEmpty()) {
                answers.append(answer);
            }
        }
    }

    QProcess m_process;
    bool m_ready = false;
};

} // namespace

class TestSignInChromium : public QObject
{
    Q_OBJECT

    testsupport::BackendFixture m_fixture;
    std::shared_ptr<ChromiumBrowser> m_chromium;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<LogCapture> m_log;

    std::shared_ptr<AuthRepositoryImpl> repository()
    {
        ProviderSession session {&m_fixture, m_storage.get()};
        session.redirectWait = std::chrono::seconds(60);
        return session.repository();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/chromium"))) {
            QSKIP("Chromium is not installed (scripts/setup installs it)");
        }
        if (!QFileInfo::exists(driverDir + QStringLiteral("/node_modules/playwright-core"))) {
            QSKIP("playwright-core is not installed (scripts/setup installs it)");
        }
        TROVIX_START_BACKEND_FIXTURE(m_fixture);
        m_chromium = std::make_shared<ChromiumBrowser>();
        QVERIFY2(m_chromium->start(), qPrintable(m_chromium->errors()));
    }
    void cleanupTestCase()
    {
        if (m_chromium) {
            m_chromium->stop();
        }
    }
    void init()
    {
        m_fixture.reset();
        m_storage = std::make_unique<Storage>();
        m_log = std::make_unique<LogCapture>();
        QVERIFY(m_chromium->newProfile());
        useLauncher(m_chromium);
        QDir().mkpath(QStringLiteral(TROVIX_BINARY_DIR "/e2e"));
    }
    void cleanup()
    {
        m_log.reset();
        QTRY_VERIFY(!LoopbackRedirectListener::running(4200));
    }

    void signIn_inChromium_showsOurSuccessPage()
    {
        const QString screenshot = QStringLiteral(TROVIX_BINARY_DIR "/e2e/success_page.png");
        QFile::remove(screenshot);
        m_chromium->plan = {{QStringLiteral("signIn"), screenshot}};
        auto repo = repository();
        waitOrThrow(repo->authenticate());

        QCOMPARE(m_chromium->launched.size(), 1);
        QVERIFY(m_chromium->waitForAnswers(1));
        const QJsonObject result = m_chromium->answers.first();
        QVERIFY2(result.value("ok").toBool(), qPrintable(result.value("error").toString()));
        QVERIFY(result.value("passwordForm").toBool());
        QVERIFY(repo->isAuthenticated());
        QCOMPARE(result.value("finalUrl").toString(), QStringLiteral("http://localhost:4200/"));
        QVERIFY(result.value("text").toString().contains(QLatin1String("Login successful.")));
        QVERIFY(result.value("text").toString().contains(QLatin1String("This window can now be closed.")));
        QVERIFY(QFileInfo(screenshot).size() > 1000);
        for (const QString &secret : {*m_storage->token()->accessToken, *m_storage->token()->refreshToken}) {
            QVERIFY(!m_log->all().contains(secret));
            QVERIFY(!m_storage->preferenceFile().contains(secret.toUtf8()));
        }
    }

    // On a shared computer the next person must not get the previous account: after the
    // sign-out the browser's provider session is gone and the old refresh token is dead.
    void signOut_endsTheProviderSession_nextSignInAsksForThePassword()
    {
        auto repo = repository();
        waitOrThrow(repo->authenticate());
        QVERIFY(m_chromium->waitForAnswers(1));
        QVERIFY(m_chromium->answers.at(0).value("passwordForm").toBool());
        QVERIFY(repo->isAuthenticated());
        const QString refreshToken = *m_storage->token()->refreshToken;

        m_chromium->plan
            = {{QStringLiteral("signOut"), QStringLiteral(TROVIX_BINARY_DIR "/e2e/signed_out_page.png")}};
        waitOrThrow(repo->logout());
        QVERIFY(!repo->isAuthenticated());
        QVERIFY(!m_storage->token());
        QCOMPARE(m_chromium->launched.size(), 2);
        QVERIFY(m_chromium->launched.at(1).path().endsWith(QLatin1String("/session/end")));
        QVERIFY(m_chromium->waitForAnswers(2));
        const QJsonObject signedOut = m_chromium->answers.at(1);
        QVERIFY2(signedOut.value("ok").toBool(), qPrintable(signedOut.value("error").toString()));
        QCOMPARE(signedOut.value("finalUrl").toString(), QStringLiteral("http://localhost:4200/"));
        QVERIFY(signedOut.value("text").toString().contains(QLatin1String("Logout successful.")));
        QCOMPARE(m_log->count(QStringLiteral("Failed to logout, error: ")), 0);

        // The old refresh token is refused.
        OpenIdClient client(QStringLiteral("trovix-app"), QUrl(m_fixture.issuer()));
        const auto refreshWithOldToken = [&client, refreshToken]() -> QCoro::Task<QString> {
            const ProviderMetadata metadata = co_await client.discover();
            try {
                co_await client.refresh(metadata, refreshToken);
            } catch (const OpenIdException &e) {
                co_return QString::fromUtf8(e.what());
            }
            co_return QString();
        };
        QVERIFY(QCoro::waitFor(refreshWithOldToken()).contains(QLatin1String("invalid_grant")));

        // The next sign-in in the same browser asks for the password again.
        waitOrThrow(repo->authenticate());
        QVERIFY(m_chromium->waitForAnswers(3));
        QVERIFY2(m_chromium->answers.at(2).value("ok").toBool(),
                 qPrintable(m_chromium->answers.at(2).value("error").toString()));
        QVERIFY(m_chromium->answers.at(2).value("passwordForm").toBool());
        QVERIFY(repo->isAuthenticated());
    }

    // The user leaves the first sign-in tab open; a request that needs the session opens the
    // page again, and the user signs in on that new tab: that is the session, for the request
    // and for the "Login" press that started it.
    void signIn_onTheReopenedTab_isTheSession()
    {
        m_chromium->plan = {{QStringLiteral("leave"), {}}, {QStringLiteral("signIn"), {}}};
        auto repo = repository();
        SettingCubit settings(repo);
        auto first = settings.login();
        QVERIFY(m_chromium->waitForAnswers(1));
        QVERIFY(m_chromium->answers.at(0).value("passwordForm").toBool());
        QVERIFY(settings.state().waitingForBrowser);
        SessionRequest request(repo);

        QTRY_COMPARE(m_chromium->launched.size(), 2);
        QCOMPARE(m_chromium->launched.at(1), m_chromium->launched.at(0));
        QVERIFY(m_chromium->waitForAnswers(2));
        const QJsonObject second = m_chromium->answers.at(1);
        QVERIFY2(second.value("ok").toBool(), qPrintable(second.value("error").toString()));
        QVERIFY(second.value("text").toString().contains(QLatin1String("Login successful.")));
        QTRY_VERIFY(request.done());
        QCoro::waitFor(std::move(first));
        request.finish();
        QVERIFY2(repo->isAuthenticated(), qPrintable(m_log->all()));
        QCOMPARE(request.token(), m_storage->token()->accessToken);
        QVERIFY(!settings.state().waitingForBrowser);
        QCOMPARE(settings.state().loginFailure, LoginFailure::none);
        QCOMPARE(m_chromium->launched.size(), 2);
    }

    // "Cancel" in the application while it exchanges the code (the provider takes its time):
    // the browser, which waits for the application's answer, shows that the sign-in failed, and
    // the tokens issued meanwhile are revoked at the provider.
    void cancelDuringTheCodeExchange_showsLoginFailed()
    {
        QVERIFY(m_fixture.setIdpSwitch(
            {{"method", "POST"}, {"path", tokenPath}, {"delayMs", 1500}, {"times", 1}}));
        auto repo = repository();
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await repo->authenticate();
            done = true;
        };
        auto task = run();
        QTRY_VERIFY_WITH_TIMEOUT(
            idpForms(m_fixture, tokenPath, QStringLiteral("authorization_code")).size() == 1, 60000);
        repo->cancelSignIn();
        QCoro::waitFor(std::move(task));
        QVERIFY(done);
        QVERIFY(m_chromium->waitForAnswers(1));
        const QJsonObject result = m_chromium->answers.first();
        QVERIFY2(result.value("ok").toBool(), qPrintable(result.value("error").toString()));
        QVERIFY2(result.value("text").toString().contains(QLatin1String("Login failed.")),
                 qPrintable(result.value("text").toString()));
        QVERIFY(!result.value("text").toString().contains(QLatin1String("Login successful.")));
        QVERIFY(!repo->isAuthenticated());
        QVERIFY(!m_storage->token());
        QTRY_COMPARE(idpForms(m_fixture, revocationPath, QStringLiteral("refresh_token")).size(), 1);
        QCOMPARE(m_chromium->launched.size(), 1);
    }

    // "Cancel" on the provider's page ends the sign-in at once, and the browser says that it
    // failed, in the device's language (the page itself stays "en").
    void refusal_endsTheSignInAtOnce_withAFailurePage_data()
    {
        QTest::addColumn<QString>("deviceLocale");
        QTest::addColumn<QString>("failed");
        QTest::newRow("English") << "en-GB"
                                 << "Login failed.";
        QTest::newRow("German") << "de-DE"
                                << "Anmeldung fehlgeschlagen.";
    }
    void refusal_endsTheSignInAtOnce_withAFailurePage()
    {
        QFETCH(QString, deviceLocale);
        QFETCH(QString, failed);
        FixedLocaleSource source({deviceLocale});
        LocaleSource *previous = &LocaleSettings::instance().localeSource();
        LocaleSettings::instance().setLocaleSource(&source);
        const AppLocale locale = AppLocaleUtils::findDeviceLocale();
        LocaleSettings::instance().setLocale(locale);
        QTRY_VERIFY(LocaleSettings::instance().isLoaded(locale));

        const QString screenshot
            = QStringLiteral(TROVIX_BINARY_DIR "/e2e/failure_page_%1.png").arg(deviceLocale.left(2));
        m_chromium->plan = {{QStringLiteral("refuse"), screenshot},
                            {QStringLiteral("refuse"), {}},
                            {QStringLiteral("refuse"), {}}};
        auto repo = repository();
        waitOrThrow(repo->authenticate());
        LocaleSettings::instance().setLocaleSource(previous);
        LocaleSettings::instance().setLocale(AppLocale::en);

        QCOMPARE(m_chromium->launched.size(), 1);
        QVERIFY(m_chromium->waitForAnswers(1));
        const QJsonObject result = m_chromium->answers.first();
        QVERIFY2(result.value("ok").toBool(), qPrintable(result.value("error").toString()));
        QCOMPARE(result.value("lang").toString(), QStringLiteral("en"));
        QVERIFY2(result.value("text").toString().contains(failed),
                 qPrintable(result.value("text").toString()));
        QVERIFY(!result.value("text").toString().contains(QLatin1String("Login successful.")));
        QVERIFY(!repo->isAuthenticated());
        QCOMPARE(m_log->count(QStringLiteral("Failed to authenticate, error: ")), 1);
        QVERIFY(m_log->all().contains(QLatin1String("access_denied")));
    }
};

QTEST_GUILESS_MAIN(TestSignInChromium)
#include "tst_sign_in_chromium.moc"
