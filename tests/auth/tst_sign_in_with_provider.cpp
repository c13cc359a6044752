// ctest: lock=port4200
// ctest: timeout=300
//
// The browser sign-in against the fixture's real OpenID Connect provider over 127.0.0.1, with a
// test browser in place of the system's (cookies, the provider's login form, redirects) that
// finally requests the redirect to the application's listener on port 4200.

#include "auth/jwt.h"
#include "auth/loopback_redirect_listener.h"
#include "auth/provider_test_support.h"
#include "support/test_browser.h"

#include <QCoroTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace authtest;
using testsupport::TestBrowser;

namespace {
const QString userLogin = QStringLiteral("user@acme.test");
const QString userPassword = QStringLiteral("user-pass");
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

    std::shared_ptr<TestBrowser> browser(const QString &login = userLogin,
                                         const QString &password = userPassword)
    {
        auto b = std::make_shared<TestBrowser>(login, password);
        useLauncher(b);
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
        QCOMPARE(std::optional<QString>(repo->userProfile()->id), Jwt::subject(*token->accessToken));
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
        browser();
        waitOrThrow(m_session.repository()->authenticate());
        const TokenData before = *m_storage->token();

        // Two hours later the stored access token has expired.
        m_session.now = []() { return QDateTime::currentDateTimeUtc().addSecs(7200); };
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
        // The wrong redirect was answered like any other request, and each try ran out.
        QCOMPARE(b->answeredStatus, 200);
        QVERIFY(QString::fromUtf8(b->answeredPage).contains(QLatin1String("Login successful.")));
        QCOMPARE(b->launched.size(), 3);
        QCOMPARE(m_log->count(QStringLiteral("Failed to authenticate, error: The browser did not come back")),
                 3);
        QVERIFY(!repo->isAuthenticated());
        QVERIFY(!m_storage->token());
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
        browser();
        auto repo = m_session.repository();
        waitOrThrow(repo->authenticate());
        waitOrThrow(repo->logout());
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
