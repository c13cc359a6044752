// ctest: lock=port4200
// ctest: timeout=300
//
// The browser sign-in against the fixture's real OpenID Connect provider over 127.0.0.1, with a
// test browser in place of the system's (cookies, the provider's login form, redirects) that
// finally requests the redirect to the application's listener on port 4200.

#include "auth/jwt.h"
#include "auth/loopback_redirect_listener.h"
#include "auth/provider_test_support.h"
#include "i18n/strings.h"
#include "screens/setting_screen/cubits/setting_cubit.h"
#include "support/scripted_http_server.h"
#include "support/task_failure.h"
#include "support/test_browser.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace authtest;
using testsupport::TestBrowser;

namespace {
const QString adminLogin = QStringLiteral("admin@acme.test");
const QString adminPassword = QStringLiteral("admin-pass");
} // namespace

class TestSignInWithProvider : public QObject
{
    Q_OBJECT

    testsupport::BackendFixture m_fixture;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<LogCapture> m_log;
    ProviderSession m_session;
    // Every browser of the test lives until its end, as a browser that is not closed does: a
    // sign-out it is still on its way back from completes.
    QList<std::shared_ptr<TestBrowser>> m_browsers;

    std::shared_ptr<TestBrowser> browser(const QString &login = userLogin,
                                         const QString &password = userPassword)
    {
        auto b = std::make_shared<TestBrowser>(login, password);
        useLauncher(b);
        m_browsers.append(b);
        return b;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!m_fixture.start()) {
            QFAIL("the backend fixture did not start");
        }
    }
    void init()
    {
        m_fixture.reset();
        m_storage = std::make_unique<Storage>();
        m_log = std::make_unique<LogCapture>();
        m_session = ProviderSession {&m_fixture, m_storage.get()};
    }
    void cleanup()
    {
        m_log.reset();
        QTRY_VERIFY(!LoopbackRedirectListener::running(4200));
        for (const auto &b : m_browsers) {
            QTRY_VERIFY(b->isIdle());
        }
        m_browsers.clear();
    }

    void firstSignIn_throughTheProvidersPages()
    {
        m_storage->seedLocalWork();
        auto b = browser();
        auto repo = m_session.repository();
        QSignalSpy stream(repo.get(), &AuthRepository::userStream);
        waitOrThrow(repo->authenticate());
        QVERIFY2(b->failure.isEmpty(), qPrintable(b->failure));

        // The authorization request.
        QCOMPARE(b->launched.size(), 1);
        const QUrlQuery request(b->launched.first());
        QCOMPARE(request.queryItemValue("client_id"), QStringLiteral("trovix-app"));
        QCOMPARE(request.queryItemValue("scope", QUrl::FullyDecoded), QStringLiteral("openid profile email"));
        QCOMPARE(request.queryItemValue("redirect_uri", QUrl::FullyDecoded),
                 QStringLiteral("http://localhost:4200/"));
        QCOMPARE(request.queryItemValue("code_challenge_method"), QStringLiteral("S256"));
        QCOMPARE(request.queryItemValue("state").size(), 20);

        // Our page in the browser.
        QCOMPARE(b->answeredStatus, 200);
        const QString page = QString::fromUtf8(b->answeredPage);
        QVERIFY(page.contains(QLatin1String("<html lang=\"en\">")));
        QVERIFY(page.contains(QLatin1String("Login successful.")));
        QVERIFY(page.contains(QLatin1String("This window can now be closed.")));
        QVERIFY(page.contains(QLatin1String("src=\"data:image/jpeg;base64,/9j/")));

        // The session.
        QVERIFY(repo->isAuthenticated());
        QCOMPARE(stream.count(), 1);
        const std::optional<TokenData> token = m_storage->token();
        QVERIFY(token && token->accessToken && token->refreshToken && token->tokenId);
        QCOMPARE(std::optional<QString>(repo->userProfile()->id()), Jwt::subject(*token->accessToken));
        QVERIFY(!Jwt::isExpired(*token->accessToken, QDateTime::currentDateTimeUtc()));
        QCOMPARE(m_storage->localWork(), allLocalWork); // the first sign-in clears nothing

        // Nothing secret in the preference file or the log.
        const QString state = request.queryItemValue("state");
        const QString code = QUrlQuery(b->redirectRequested).queryItemValue("code");
        QVERIFY(!code.isEmpty());
        const QByteArray preferences = m_storage->preferenceFile();
        const QString log = m_log->all();
        for (const QString &secret :
             {*token->accessToken, *token->refreshToken, *token->tokenId, state, code}) {
            QVERIFY(!preferences.contains(secret.toUtf8()));
            QVERIFY(!log.contains(secret));
            // Not even a piece of a token.
            QVERIFY(!log.contains(secret.left(24)));
        }
        QVERIFY(m_log->count(QStringLiteral("Token response received")) == 1);
    }

    void storedValidToken_isUsedWithoutAnyRequest()
    {
        browser();
        auto first = m_session.repository();
        waitOrThrow(first->authenticate());
        QVERIFY(first->isAuthenticated());

        // A restart: the profile is loaded again without a browser.
        auto b = browser();
        auto repo = m_session.repository();
        QSignalSpy stream(repo.get(), &AuthRepository::userStream);
        waitOrThrow(repo->tryAutoLogin());
        QVERIFY(repo->isAuthenticated());
        QCOMPARE(stream.count(), 1);
        QVERIFY(b->launched.isEmpty());

        // A request's token call with a valid token and a loaded profile: nothing happens.
        m_fixture.clearRequests();
        const std::optional<QString> token = waitOrThrow(repo->getAccessTokenAndRefreshIfNecessary());
        QCOMPARE(token, m_storage->token()->accessToken);
        QCOMPARE(stream.count(), 1);
        QVERIFY(m_fixture.requests().isEmpty());
        QVERIFY(b->launched.isEmpty());
    }

    void expiredToken_isRenewedByTheProvider()
    {
        m_fixture.setLifetimes(60, 3600, 1800);
        browser();
        waitOrThrow(m_session.repository()->authenticate());
        const TokenData before = *m_storage->token();

        // Two minutes later the stored access token has expired.
        m_session.now = []() { return QDateTime::currentDateTimeUtc().addSecs(120); };
        auto b = browser();
        auto repo = m_session.repository();
        waitOrThrow(repo->tryAutoLogin());
        QVERIFY(repo->isAuthenticated());
        const TokenData after = *m_storage->token();
        QVERIFY(*after.accessToken != *before.accessToken);
        QVERIFY(after.refreshToken && after.tokenId);
        QVERIFY(b->launched.isEmpty());
        QCOMPARE(m_log->count(QStringLiteral("Error during token refresh ")), 0);
    }

    void userSwitch_clearsLocalWork_sameUserDoesNot()
    {
        browser();
        auto repo = m_session.repository();
        waitOrThrow(repo->authenticate());
        m_storage->seedLocalWork();
        waitOrThrow(repo->logout());

        // The same user again: nothing is cleared.
        browser();
        waitOrThrow(repo->authenticate());
        QCOMPARE(m_storage->localWork(), allLocalWork);
        waitOrThrow(repo->logout());

        // Another user: the previous user's local work goes.
        browser(adminLogin, adminPassword);
        waitOrThrow(repo->authenticate());
        QVERIFY(repo->isAuthenticated());
        QCOMPARE(m_storage->localWork(), QStringList {});
    }

    void port4200Taken_everyTryFailsAtOnceWithoutBrowser()
    {
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 4200));
        auto b = browser();
        auto repo = m_session.repository();
        waitOrThrow(repo->authenticate());
        QVERIFY(!repo->isAuthenticated());
        QVERIFY(b->launched.isEmpty());
        QCOMPARE(m_log->count(QStringLiteral(
                     "Failed to authenticate, error: Could not listen on 127.0.0.1 port 4200")),
                 3);
    }

    void redirectWithWrongState_completesNothing()
    {
        m_session.redirectWait = std::chrono::seconds(3);
        auto b = browser();
        b->mode = TestBrowser::Mode::wrongState;
        auto repo = m_session.repository();
        waitOrThrow(repo->authenticate());
        // The wrong redirect was told that the sign-in failed, and each try ran out.
        QCOMPARE(b->answeredStatus, 200);
        QVERIFY(QString::fromUtf8(b->answeredPage).contains(QLatin1String("Login failed.")));
        QVERIFY(!QString::fromUtf8(b->answeredPage).contains(QLatin1String("Login successful.")));
        QVERIFY2(b->launched.size() == 3, qPrintable(m_log->all()));
        QCOMPARE(m_log->count(QStringLiteral("Failed to authenticate, error: The browser did not come back")),
                 3);
        QVERIFY(!repo->isAuthenticated());
        QVERIFY(!m_storage->token());
    }

    // An ID token that does not answer this sign-in, or a configuration document that points
    // elsewhere, is refused: the provider's answers are changed on their way out by the fixture
    // (the ID token signed again with the provider's key).
    void tamperedSignIn_isRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QJsonObject>("idTokenClaims");
        QTest::addColumn<QString>("failure"); // empty: accepted
        const QString token = QStringLiteral("/realms/prod-trovix/token");
        const QString discovery = QStringLiteral("/realms/prod-trovix/.well-known/openid-configuration");
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QTest::newRow("ID token of another issuer")
            << token << QJsonObject {} << QJsonObject {{"iss", "http://127.0.0.1:1/realms/prod-trovix"}}
            << "The ID token was not issued by the configured issuer";
        QTest::newRow("ID token for another client")
            << token << QJsonObject {} << QJsonObject {{"aud", "another-app"}}
            << "not meant for this application";
        QTest::newRow("ID token expired")
            << token << QJsonObject {} << QJsonObject {{"exp", now - 300}} << "The ID token has expired";
        // The provider's clock may be off by up to two minutes.
        QTest::newRow("ID token expired within the clock skew")
            << token << QJsonObject {} << QJsonObject {{"exp", now - 60}} << QString();
        QTest::newRow("ID token of another sign-in")
            << token << QJsonObject {} << QJsonObject {{"nonce", "someoneElsesNonce"}} << "(nonce)";
        QTest::newRow("ID token without nonce")
            << token << QJsonObject {} << QJsonObject {{"nonce", QJsonValue::Null}} << "(nonce)";
        QTest::newRow("ID token for this client among others")
            << token << QJsonObject {} << QJsonObject {{"aud", QJsonArray {"another-app", "trovix-app"}}}
            << QString();
        QTest::newRow("document of another issuer")
            << discovery << QJsonObject {{"issuer", "https://idp.example.test/realms/prod-trovix"}}
            << QJsonObject {} << "names another issuer";
        QTest::newRow("authorization endpoint over plain http elsewhere")
            << discovery << QJsonObject {{"authorization_endpoint", "http://idp.example.test/auth"}}
            << QJsonObject {} << "authorization_endpoint is not an https address";
        QTest::newRow("token endpoint over plain http elsewhere")
            << discovery << QJsonObject {{"token_endpoint", "http://idp.example.test/token"}}
            << QJsonObject {} << "token_endpoint is not an https address";
    }
    void tamperedSignIn_isRefused()
    {
        QFETCH(QString, path);
        QFETCH(QJsonObject, json);
        QFETCH(QJsonObject, idTokenClaims);
        QFETCH(QString, failure);
        QJsonObject change {{"path", path}};
        if (!json.isEmpty()) {
            change.insert("json", json);
        }
        if (!idTokenClaims.isEmpty()) {
            change.insert("idTokenClaims", idTokenClaims);
        }
        QVERIFY(m_fixture.setIdpSwitch(change));
        auto b = browser();
        auto repo = m_session.repository();
        SettingCubit settings(repo);
        waitOrThrow(settings.login());
        QCOMPARE(settings.state().loginFailure,
                 failure.isEmpty() ? LoginFailure::none : LoginFailure::unexpected);
        QCOMPARE(repo->isAuthenticated(), failure.isEmpty());
        QCOMPARE(bool(m_storage->token()), failure.isEmpty());
        // The browser is told of success only once the tokens passed their checks.
        QTRY_VERIFY(b->isIdle());
        if (!path.contains(QLatin1String("openid-configuration"))) {
            QCOMPARE(QString::fromUtf8(b->answeredPage).contains(QLatin1String("Login successful.")),
                     failure.isEmpty());
            QCOMPARE(QString::fromUtf8(b->answeredPage).contains(QLatin1String("Login failed.")),
                     !failure.isEmpty());
        }
        if (!failure.isEmpty()) {
            // An ID token that fails its checks is told after the one sign-in in the browser
            // (another would end the same way); a document that cannot be trusted never sends
            // the user to the browser, and is read again on each of the three tries.
            const bool document = path.contains(QLatin1String("openid-configuration"));
            QCOMPARE(m_log->count(QStringLiteral("Failed to authenticate, error: ")), document ? 3 : 1);
            QCOMPARE(m_log->count(failure), document ? 3 : 1);
            QCOMPARE(b->launched.size(), document ? 0 : 1);
            QCOMPARE(b->passwordForms, document ? 0 : 1);
        }
    }

    // A refresh that the provider refuses, or whose answer cannot be used (an ID token that
    // fails its checks, no access token), ends the session: the tokens go, the user is shown
    // signed out, and the request that needed the session starts a new sign-in.
    void refusedRefresh_endsTheSession_data()
    {
        QTest::addColumn<QJsonObject>("change"); // of the token endpoint's answer (empty: revoked)
        QTest::addColumn<QString>("failure");
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QTest::newRow("refresh token revoked") << QJsonObject {} << "invalid_grant";
        QTest::newRow("client refused")
            << QJsonObject {{"status", 401}, {"json", QJsonObject {{"error", "invalid_client"}}}}
            << "invalid_client";
        QTest::newRow("another error")
            << QJsonObject {{"status", 400}, {"json", QJsonObject {{"error", "unauthorized_client"}}}}
            << "unauthorized_client";
        QTest::newRow("ID token of another issuer")
            << QJsonObject {{"idTokenClaims",
                             QJsonObject {{"iss", "https://idp.example.test/realms/prod-trovix"}}}}
            << "The ID token was not issued by the configured issuer";
        QTest::newRow("ID token for another client")
            << QJsonObject {{"idTokenClaims", QJsonObject {{"aud", "another-app"}}}}
            << "The ID token is not meant for this application";
        QTest::newRow("ID token expired") << QJsonObject {{"idTokenClaims", QJsonObject {{"exp", now - 300}}}}
                                          << "The ID token has expired";
    }
    void refusedRefresh_endsTheSession()
    {
        QFETCH(QJsonObject, change);
        QFETCH(QString, failure);
        m_fixture.setLifetimes(60, 3600, 1800);
        auto b = browser();
        waitOrThrow(m_session.repository()->authenticate());
        const TokenData before = *m_storage->token();
        m_fixture.setLifetimes(3600, 3600, 1800);
        if (change.isEmpty()) {
            OpenIdClient client(QStringLiteral("trovix-app"), QUrl(m_fixture.issuer()));
            auto revoke = [&client, &before]() -> QCoro::Task<> {
                co_await client.revokeRefreshToken(co_await client.discover(), *before.refreshToken);
            };
            QCoro::waitFor(revoke());
        } else {
            change.insert("path", "/realms/prod-trovix/token");
            change.insert("times", 1);
            QVERIFY(m_fixture.setIdpSwitch(change));
        }

        // Two minutes later the access token has expired: a restart, then a request.
        m_session.now = []() { return QDateTime::currentDateTimeUtc().addSecs(120); };
        auto later = m_session.repository();
        waitOrThrow(later->tryAutoLogin());
        QVERIFY(!later->isAuthenticated());
        QVERIFY(!m_storage->token());
        QCOMPARE(m_log->count(QStringLiteral("Error during token refresh ")), 1);
        QVERIFY2(m_log->all().contains(failure), qPrintable(m_log->all()));
        QCOMPARE(b->launched.size(), 1);
        // The request signs in anew in the browser.
        const std::optional<QString> token = waitOrThrow(later->getAccessTokenAndRefreshIfNecessary());
        QVERIFY(token);
        QCOMPARE(b->launched.size(), 2);
        QVERIFY(later->isAuthenticated());
        QCOMPARE(m_storage->token()->accessToken, token);
    }

    // A refused refresh while the user is shown signed in: the user is shown signed out, with
    // the tokens gone, before the new sign-in starts.
    void refusedRefresh_whileSignedIn_showsSignedOutFirst()
    {
        m_fixture.setLifetimes(60, 3600, 1800);
        auto b = browser();
        std::shared_ptr<QDateTime> clock = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
        m_session.now = [clock]() { return *clock; };
        auto repo = m_session.repository();
        waitOrThrow(repo->authenticate());
        QVERIFY(repo->isAuthenticated());
        m_fixture.setLifetimes(3600, 3600, 1800);
        QVERIFY(m_fixture.setIdpSwitch({{"path", "/realms/prod-trovix/token"},
                                        {"status", 400},
                                        {"json", QJsonObject {{"error", "invalid_client"}}},
                                        {"times", 1}}));
        *clock = clock->addSecs(120);
        QStringList events;
        connect(repo.get(), &AuthRepository::userStream, this, [&](std::optional<UserProfile> user) {
            events << (user ? QStringLiteral("signed in") : QStringLiteral("signed out"))
                    + (m_storage->token() ? QStringLiteral(" with tokens") : QString());
        });
        const std::optional<QString> token = waitOrThrow(repo->getAccessTokenAndRefreshIfNecessary());
        QVERIFY(token);
        QCOMPARE(b->launched.size(), 2);
        QCOMPARE(events,
                 (QStringList {QStringLiteral("signed out"), QStringLiteral("signed in with tokens")}));
        QCOMPARE(m_log->count(QStringLiteral("invalid_client")), 1);
    }

    // Every answer but the provider's refusal keeps the session: the request fails with the
    // message, nothing opens the browser, and the next request renews it with the same refresh
    // token.
    void unreachableProvider_keepsTheSession_data()
    {
        QTest::addColumn<QJsonObject>("change"); // of the token endpoint's answers, or of "path"
        const QString discovery = QStringLiteral("/realms/prod-trovix/.well-known/openid-configuration");
        const QString portal
            = QStringLiteral("<html><body><h1>Welcome to the hotel Wi-Fi</h1></body></html>");
        QTest::newRow("connection closed") << QJsonObject {{"close", true}};
        QTest::newRow("provider fails") << QJsonObject {{"status", 503}};
        QTest::newRow("gateway fails with an error answer")
            << QJsonObject {{"status", 502}, {"json", QJsonObject {{"error", "invalid_client"}}}};
        QTest::newRow("request time-out")
            << QJsonObject {{"status", 408}, {"json", QJsonObject {{"error", "request_timeout"}}}};
        QTest::newRow("slow down") << QJsonObject {{"status", 429},
                                                   {"json", QJsonObject {{"error", "slow_down"}}}};
        QTest::newRow("proxy's error page") << QJsonObject {{"status", 400}, {"html", portal}};
        QTest::newRow("document not found") << QJsonObject {{"path", discovery}, {"status", 404}};
        QTest::newRow("document: too many requests") << QJsonObject {{"path", discovery}, {"status", 429}};
        QTest::newRow("document: captive portal's page")
            << QJsonObject {{"path", discovery}, {"html", portal}};
    }
    void unreachableProvider_keepsTheSession()
    {
        QFETCH(QJsonObject, change);
        m_fixture.setLifetimes(60, 3600, 1800);
        auto b = browser();
        auto repo = m_session.repository();
        waitOrThrow(repo->authenticate());
        const TokenData before = *m_storage->token();
        m_fixture.setLifetimes(3600, 3600, 1800);
        if (!change.contains("path")) {
            change.insert("path", tokenPath);
        }
        QVERIFY(m_fixture.setIdpSwitch(change));

        m_session.now = []() { return QDateTime::currentDateTimeUtc().addSecs(120); };
        auto later = m_session.repository();
        waitOrThrow(later->tryAutoLogin());
        QVERIFY(!later->isAuthenticated());
        QCOMPARE(*m_storage->token(), before);
        QCOMPARE(testsupport::failureTextOf(later->getAccessTokenAndRefreshIfNecessary()),
                 i18n::t(u"screens.loginScreen.signInServiceUnreachable"));
        QCOMPARE(b->launched.size(), 1);
        QCOMPARE(*m_storage->token(), before);
        QCOMPARE(m_log->count(QStringLiteral("Error during token refresh ")), 2);

        // The provider is back: the next request renews the session with the same refresh token.
        QVERIFY(m_fixture.clearIdpSwitches());
        const std::optional<QString> token = waitOrThrow(later->getAccessTokenAndRefreshIfNecessary());
        QVERIFY(token && *token != *before.accessToken);
        QVERIFY(later->isAuthenticated());
        QCOMPARE(b->launched.size(), 1);
        QCOMPARE(refreshTokensSent(m_fixture).last(), *before.refreshToken);
    }

    // An issuer configured with a trailing "/" is compared as it is: a provider that names
    // itself so signs in.
    void issuerWithTrailingSlash_signsIn()
    {
        const QString issuer = m_fixture.issuer() + QLatin1Char('/');
        QVERIFY(m_fixture.setIdpSwitch({{"path", "/realms/prod-trovix/.well-known/openid-configuration"},
                                        {"json", QJsonObject {{"issuer", issuer}}}}));
        QVERIFY(m_fixture.setIdpSwitch(
            {{"path", "/realms/prod-trovix/token"}, {"idTokenClaims", QJsonObject {{"iss", issuer}}}}));
        m_session.issuer = issuer;
        auto b = browser();
        auto repo = m_session.repository();
        waitOrThrow(repo->authenticate());
        QVERIFY2(repo->isAuthenticated(), qPrintable(m_log->all()));
        QCOMPARE(b->launched.size(), 1);
    }

    // While a sign-in waits for the browser, the settings say so; a press of "Login" and a
    // request that needs the session open its page once more and share it, and its end
    // releases them all at once, long before the wait would run out.
    void waitingSignIn_isReopenedAndShared()
    {
        auto b = browser();
        b->mode = TestBrowser::Mode::abandon;
        auto repo = m_session.repository();
        SettingCubit settings(repo);
        auto first = settings.login();
        QTRY_COMPARE(b->finishedRuns, 1);
        QVERIFY(settings.state().signingIn);
        QVERIFY(settings.state().waitingForBrowser);
        // A press while it waits opens the same page once more.
        auto press = settings.login();
        QTRY_COMPARE(b->launched.size(), 2);
        QCOMPARE(b->launched.at(1), b->launched.at(0));
        QTRY_COMPARE(b->finishedRuns, 2);

        // A request that needs the session opens it again and waits for the same sign-in.
        SessionRequest request(repo);
        QTRY_COMPARE(b->launched.size(), 3);
        QCOMPARE(b->launched.at(2), b->launched.at(0));
        QTRY_COMPARE(b->finishedRuns, 3);
        QVERIFY(!request.done());

        // Its end releases everyone at once (the wait for the browser would last 30 s).
        settings.cancelSignIn();
        QTRY_VERIFY(request.done());
        QCOMPARE(request.token(), std::nullopt);
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(press));
        request.finish();
        QVERIFY(!settings.state().signingIn);
        QVERIFY(!settings.state().waitingForBrowser);
        QCOMPARE(b->launched.size(), 3);
        QCOMPARE(m_log->count(QStringLiteral("Trying to authenticate - try: ")), 1);
    }

    // How a sign-in that waits for the browser ends for the request that waits for it too:
    // "Cancel" releases both at once, without a failure message and without further tries; a
    // sign-in on the page a second press opened (the user left the first one) is the session,
    // and the request goes out with its token.
    void waitingSignIn_endsForEveryoneWaiting_data()
    {
        QTest::addColumn<bool>("signInOnTheReopenedPage");
        QTest::newRow("cancelled") << false;
        QTest::newRow("signed in on the reopened page") << true;
    }
    void waitingSignIn_endsForEveryoneWaiting()
    {
        QFETCH(bool, signInOnTheReopenedPage);
        auto b = browser();
        b->mode = TestBrowser::Mode::abandon;
        auto repo = m_session.repository();
        SettingCubit settings(repo);
        auto first = settings.login();
        QTRY_COMPARE(b->finishedRuns, 1);
        SessionRequest request(repo);
        QTRY_COMPARE(b->finishedRuns, 2);
        QVERIFY(!request.done());

        if (signInOnTheReopenedPage) {
            b->mode = TestBrowser::Mode::signIn;
            waitOrThrow(settings.login());
        } else {
            settings.cancelSignIn();
        }
        QTRY_VERIFY(request.done());
        QCoro::waitFor(std::move(first));
        request.finish();
        QVERIFY(!settings.state().signingIn);
        QVERIFY(!settings.state().waitingForBrowser);
        QCOMPARE(settings.state().loginFailure, LoginFailure::none);
        QCOMPARE(m_log->count(QStringLiteral("Trying to authenticate - try: ")), 1);
        QVERIFY2(b->failure.isEmpty(), qPrintable(b->failure));
        if (!signInOnTheReopenedPage) {
            QCOMPARE(request.token(), std::nullopt);
            QCOMPARE(b->launched.size(), 2);
            QVERIFY(!repo->isAuthenticated());
            return;
        }
        QCOMPARE(b->launched.size(), 3);
        QVERIFY2(repo->isAuthenticated(), qPrintable(m_log->all()));
        QVERIFY(QString::fromUtf8(b->answeredPage).contains(QLatin1String("Login successful.")));
        const std::optional<TokenData> token = m_storage->token();
        QVERIFY(token && token->accessToken);
        QCOMPARE(request.token(), token->accessToken);
        QCOMPARE(Jwt::subject(*token->accessToken), std::optional<QString>(QStringLiteral("acme-user")));
    }

    // "Cancel" while the sign-in still reads the provider's configuration (a slow provider)
    // releases the press at once, and the browser is not opened when the configuration comes.
    void cancelBeforeTheBrowserOpens_opensNoBrowser()
    {
        testsupport::ScriptedHttpServer slowProvider;
        const QByteArray issuer = slowProvider.base().toUtf8() + "/realms/prod-trovix";
        testsupport::ScriptedHttpServer::Answer discovery;
        discovery.body = "{\"issuer\":\"" + issuer + "\",\"authorization_endpoint\":\"" + issuer
            + "/auth\",\"token_endpoint\":\"" + issuer + "/token\"}";
        discovery.delayMs = 500;
        slowProvider.answers.insert("/realms/prod-trovix/.well-known/openid-configuration", discovery);
        m_session.issuer = QString::fromUtf8(issuer);
        auto b = browser();
        auto repo = m_session.repository();
        SettingCubit settings(repo);
        auto press = settings.login();
        QTRY_COMPARE(slowProvider.requests.size(), 1);
        settings.cancelSignIn();
        QTRY_VERIFY_WITH_TIMEOUT(!settings.state().signingIn, 300);
        QCoro::waitFor(std::move(press));
        QCOMPARE(settings.state().loginFailure, LoginFailure::none);
        QTest::qWait(800); // past the configuration's answer
        QCOMPARE(b->launched.size(), 0);
        QCOMPARE(m_log->count(QStringLiteral("Trying to authenticate - try: ")), 1);
        QVERIFY(!repo->isAuthenticated());
    }

    // A browser that cannot be opened is told, once, and not tried three times.
    void browserCannotBeOpened_isTold()
    {
        struct NoBrowser : UrlLauncher
        {
            int asked = 0;
            bool canLaunch(const QUrl &) const override { return true; }
            bool launch(const QUrl &) override
            {
                ++asked;
                return false;
            }
        };
        auto none = std::make_shared<NoBrowser>();
        useLauncher(none);
        auto repo = m_session.repository();
        QSignalSpy notices(repo.get(), &AuthRepository::notice);
        waitOrThrow(repo->authenticate());
        QVERIFY(!repo->isAuthenticated());
        QCOMPARE(none->asked, 1);
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.first().first().toString(), QStringLiteral("screens.loginScreen.browserNotOpened"));
    }

    void waitingSignIn_listensOnLoopbackOnly()
    {
        m_session.redirectWait = std::chrono::seconds(2);
        auto b = browser();
        b->mode = TestBrowser::Mode::abandon;
        auto repo = m_session.repository();
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await repo->authenticate();
            done = true;
        };
        auto task = run();
        QTRY_VERIFY(b->launched.size() == 1);
        QProcess ss;
        ss.start(QStringLiteral("ss"), {QStringLiteral("-ltnH"), QStringLiteral("sport = :4200")});
        QVERIFY(ss.waitForFinished(10000));
        const QStringList lines
            = QString::fromUtf8(ss.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        for (const QString &line : lines) {
            const QString local = line.simplified().split(' ').value(3);
            QVERIFY2(local == QLatin1String("127.0.0.1:4200") || local == QLatin1String("[::1]:4200"),
                     qPrintable(line));
        }
        QCoro::waitFor(std::move(task));
        QVERIFY(done);
        QVERIFY(!repo->isAuthenticated());
    }

    void logout_withAndWithoutProvider()
    {
        auto b = browser();
        auto repo = m_session.repository();
        waitOrThrow(repo->authenticate());
        waitOrThrow(repo->logout());
        // The browser was asked to end the provider's session, and came back.
        QTRY_COMPARE(b->finishedRuns, 2);
        QVERIFY2(b->failure.isEmpty(), qPrintable(b->failure));
        QCOMPARE(b->signOutsConfirmed, 1);
        QVERIFY(QString::fromUtf8(b->answeredPage).contains(QLatin1String("Logout successful.")));
        QVERIFY(!m_storage->token());
        QVERIFY(!repo->isAuthenticated());
        QCOMPARE(m_log->count(QStringLiteral("Failed to logout, error: ")), 0);

        // Signed in again, then the provider is gone: the local session still ends.
        browser();
        waitOrThrow(repo->authenticate());
        const TokenData token = *m_storage->token();
        OAuthConfig down {QStringLiteral("trovix-app"),
                          QUrl(QStringLiteral("http://127.0.0.1:1/realms/prod-trovix")), 4200};
        AuthRepositoryImpl::Options options;
        options.storage = m_storage->provider;
        options.authManager = std::make_shared<OpenIdIOAuthManager>(
            OpenIdIOAuthManager::Options {down, QStringLiteral("assets/orvane_logo_text.jpg")});
        options.oAuthConfig = down;
        options.apiBaseUrl = m_fixture.apiUrl();
        auto offline = std::make_shared<AuthRepositoryImpl>(options);
        waitOrThrow(offline->logout());
        QVERIFY(!m_storage->token());
        QCOMPARE(m_log->count(QStringLiteral("Failed to logout, error: ")), 1);
        QVERIFY(!m_log->all().contains(*token.tokenId));
    }

    // A sign-out while the provider cannot be reached still signs out here, still sends the
    // browser to the provider's sign-out page (from what the sign-in read of the provider), and
    // tells the user that the browser may still be signed in there.
    void logout_providerUnreachable_opensTheSignOutPageAndTells()
    {
        auto b = browser();
        auto repo = m_session.repository();
        waitOrThrow(repo->authenticate());
        QCOMPARE(b->passwordForms, 1);
        QVERIFY(m_fixture.setIdpSwitch({{"path", "/realms/prod-trovix/.well-known"}, {"close", true}}));
        QVERIFY(m_fixture.setIdpSwitch({{"path", "/realms/prod-trovix/token"}, {"close", true}}));
        QSignalSpy notices(repo.get(), &AuthRepository::notice);
        waitOrThrow(repo->logout());
        QVERIFY(!m_storage->token());
        QVERIFY(!repo->isAuthenticated());
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.first().first().toString(),
                 QStringLiteral("screens.loginScreen.logoutProviderUnreachable"));
        QCOMPARE(b->launched.size(), 2);
        QTRY_COMPARE(b->finishedRuns, 2);
        QCOMPARE(b->signOutsConfirmed, 1);

        // The provider's session in the browser is over: the next sign-in asks for the password.
        QVERIFY(m_fixture.clearIdpSwitches());
        waitOrThrow(repo->authenticate());
        QVERIFY(repo->isAuthenticated());
        QCOMPARE(b->passwordForms, 2);
    }

    // A credential store that fails mid-session (locked, gone) ends the signed-in state with the
    // no-credential-store message.
    void credentialStoreFailsMidSession_showsSignedOutWithTheMessage_data()
    {
        QTest::addColumn<bool>("dismissed");
        QTest::addColumn<QString>("message");
        QTest::newRow("locked or gone") << false << QStringLiteral("screens.loginScreen.noCredentialStore");
        QTest::newRow("prompt dismissed") << true << QStringLiteral("screens.loginScreen.keyringDismissed");
    }

    void credentialStoreFailsMidSession_showsSignedOutWithTheMessage()
    {
        QFETCH(bool, dismissed);
        QFETCH(QString, message);
        browser();
        auto repo = m_session.repository();
        waitOrThrow(repo->authenticate());
        QVERIFY(repo->isAuthenticated());
        QSignalSpy stream(repo.get(), &AuthRepository::userStream);
        QSignalSpy notices(repo.get(), &AuthRepository::notice);
        (dismissed ? m_storage->credentials->dismissing : m_storage->credentials->failing) = true;
        QVERIFY(!testsupport::failureTextOf(repo->getAccessTokenAndRefreshIfNecessary()).isEmpty());
        QVERIFY(!repo->isAuthenticated());
        QCOMPARE(stream.count(), 1);
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.first().first().toString(), message);
    }

    // A press of "Login", or the start-up's renewal, while a request renews the session (the
    // provider takes its time) waits for that renewal and uses its session: the refresh token
    // goes to the provider once, so the provider never takes a reuse for theft and revokes the
    // grant, and no browser opens.
    void renewalUnderWay_othersWaitForIt_data()
    {
        QTest::addColumn<bool>("login"); // else the start-up's renewal
        QTest::newRow("Login") << true;
        QTest::newRow("start-up") << false;
    }
    void renewalUnderWay_othersWaitForIt()
    {
        QFETCH(bool, login);
        m_fixture.setLifetimes(60, 3600, 1800);
        auto b = browser();
        auto clock = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
        m_session.now = [clock]() { return *clock; };
        auto repo = m_session.repository();
        waitOrThrow(repo->authenticate());
        QVERIFY(repo->isAuthenticated());
        // Renewed access tokens last five minutes (of the provider's clock, which is not moved).
        m_fixture.setLifetimes(300, 3600, 1800);
        idpRequests(m_fixture, true);
        QVERIFY(m_fixture.setIdpSwitch(
            {{"method", "POST"}, {"path", tokenPath}, {"delayMs", 800}, {"times", 1}}));
        *clock = clock->addSecs(120);

        SessionRequest request(repo);
        QTRY_COMPARE(refreshTokensSent(m_fixture).size(), 1);
        waitOrThrow(login ? repo->authenticate() : repo->tryAutoLogin());
        QTRY_VERIFY(request.done());
        request.finish();
        QCOMPARE(refreshTokensSent(m_fixture).size(), 1);
        QVERIFY(repo->isAuthenticated());
        QVERIFY2(b->launched.size() == 1, qPrintable(m_log->all()));
        QCOMPARE(request.token(), m_storage->token()->accessToken);
        QCOMPARE(m_log->count(QStringLiteral("Error during token refresh ")), 0);

        // The grant lives: the next renewal works with the renewed refresh token.
        *clock = clock->addSecs(300);
        const std::optional<QString> renewed = waitOrThrow(repo->getAccessTokenAndRefreshIfNecessary());
        QVERIFY(renewed && *renewed != *request.token());
        const QStringList sent = refreshTokensSent(m_fixture);
        QCOMPARE(sent.size(), 2);
        QVERIFY(sent.at(0) != sent.at(1));
        QCOMPARE(b->launched.size(), 1);
    }

    // "Log out" while a request renews the session: the renewal ends first (the request goes
    // with its token), then the sign-out revokes the renewed session and ends it; no renewal
    // stores a session over the sign-out and no sign-in page opens afterwards.
    void logoutDuringRenewal_staysSignedOut()
    {
        m_fixture.setLifetimes(60, 3600, 1800);
        auto b = browser();
        auto clock = std::make_shared<QDateTime>(QDateTime::currentDateTimeUtc());
        m_session.now = [clock]() { return *clock; };
        auto repo = m_session.repository();
        waitOrThrow(repo->authenticate());
        m_fixture.setLifetimes(3600, 3600, 1800);
        idpRequests(m_fixture, true);
        QVERIFY(m_fixture.setIdpSwitch(
            {{"method", "POST"}, {"path", tokenPath}, {"delayMs", 800}, {"times", 1}}));
        *clock = clock->addSecs(120);

        SessionRequest request(repo);
        QTRY_COMPARE(refreshTokensSent(m_fixture).size(), 1);
        waitOrThrow(repo->logout());
        QTRY_VERIFY(request.done());
        request.finish();
        QVERIFY(request.token());
        QVERIFY(!m_storage->token());
        QVERIFY(!repo->isAuthenticated());
        // The sign-out revoked the renewed refresh token, not the one already spent.
        const QList<QUrlQuery> revoked = idpForms(m_fixture, revocationPath, QStringLiteral("refresh_token"));
        QCOMPARE(revoked.size(), 1);
        QVERIFY(revoked.first().queryItemValue("token", QUrl::FullyDecoded)
                != refreshTokensSent(m_fixture).first());
        // The revocation carries its own headers only (no "Accept-Language" of the network stack).
        for (const QJsonValue &entry : idpRequests(m_fixture)) {
            if (entry.toObject().value(QLatin1String("path")).toString() == revocationPath) {
                QCOMPARE(entry.toObject().value(QLatin1String("headers")).toObject().keys(),
                         (QStringList {"content-length", "content-type", "host"}));
            }
        }
        QTRY_COMPARE(b->finishedRuns, 2);
        // The sign-in and the sign-out page, nothing after.
        QCOMPARE(b->launched.size(), 2);
        QCOMPARE(b->signOutsConfirmed, 1);
        QVERIFY(!m_storage->token());
        QCOMPARE(m_log->count(QStringLiteral("Trying to authenticate - try: ")), 1);
    }

    // "Cancel" while the application exchanges the code for tokens (the provider takes its
    // time): the browser tells that the sign-in failed, nobody is signed in, and the tokens the
    // provider issued are revoked there (its grant ends).
    void cancelDuringTheCodeExchange_failsInTheBrowserAndRevokes()
    {
        auto b = browser();
        auto repo = m_session.repository();
        SettingCubit settings(repo);
        QVERIFY(m_fixture.setIdpSwitch(
            {{"method", "POST"}, {"path", tokenPath}, {"delayMs", 1000}, {"times", 1}}));
        auto press = settings.login();
        QTRY_COMPARE(idpForms(m_fixture, tokenPath, QStringLiteral("authorization_code")).size(), 1);
        QVERIFY(!b->redirectRequested.isEmpty());
        QCOMPARE(b->finishedRuns, 0);
        settings.cancelSignIn();
        QCoro::waitFor(std::move(press));
        QCOMPARE(settings.state().loginFailure, LoginFailure::none);
        QTRY_COMPARE(b->finishedRuns, 1);
        QVERIFY(QString::fromUtf8(b->answeredPage).contains(QLatin1String("Login failed.")));
        QVERIFY(!QString::fromUtf8(b->answeredPage).contains(QLatin1String("Login successful.")));
        QVERIFY(!repo->isAuthenticated());
        QVERIFY(!m_storage->token());

        QTRY_COMPARE(idpForms(m_fixture, revocationPath, QStringLiteral("refresh_token")).size(), 1);
        const QString refreshToken = idpForms(m_fixture, revocationPath, QStringLiteral("refresh_token"))
                                         .first()
                                         .queryItemValue("token", QUrl::FullyDecoded);
        OpenIdClient client(QStringLiteral("trovix-app"), QUrl(m_fixture.issuer()));
        auto refresh = [&client, refreshToken]() -> QCoro::Task<QString> {
            try {
                co_await client.refresh(co_await client.discover(), refreshToken);
            } catch (const OpenIdErrorAnswer &e) {
                co_return e.error();
            }
            co_return QStringLiteral("renewed");
        };
        QCOMPARE(QCoro::waitFor(refresh()), QStringLiteral("invalid_grant"));
        QCOMPARE(b->launched.size(), 1);
        QCOMPARE(m_log->count(QStringLiteral("Trying to authenticate - try: ")), 1);
    }

    void concurrentTokenRequests_waitForOneSignIn()
    {
        auto b = browser();
        auto repo = m_session.repository();
        QList<std::optional<QString>> tokens;
        auto one = [&repo, &tokens]() -> QCoro::Task<> {
            tokens.append(co_await repo->getAccessTokenAndRefreshIfNecessary());
        };
        auto all = [&]() -> QCoro::Task<> {
            auto a = one();
            auto c = one();
            auto d = one();
            co_await std::move(a);
            co_await std::move(c);
            co_await std::move(d);
        };
        QCoro::waitFor(all());
        QCOMPARE(b->launched.size(), 1);
        QCOMPARE(tokens.size(), 3);
        QVERIFY(tokens.first());
        QCOMPARE(tokens.at(1), tokens.first());
        QCOMPARE(tokens.at(2), tokens.first());
    }
};

QTEST_GUILESS_MAIN(TestSignInWithProvider)
#include "tst_sign_in_with_provider.moc"
