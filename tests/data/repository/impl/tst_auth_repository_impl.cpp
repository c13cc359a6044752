// The session repository with a scripted sign-in (no browser) and a scripted provider and
// backend on 127.0.0.1, for the answers a real provider does not give on request: refresh
// answers without refresh or ID token, broken documents, silent peers. The real provider and
// the real browser flow are covered by auth/sign_in_with_provider.

#include "auth/auth_test_support.h"
#include "data/repository/impl/auth_repository_impl.h"
#include "support/scripted_http_server.h"
#include "support/task_failure.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>

using namespace authtest;
using testsupport::ScriptedHttpServer;

namespace {

// Plays the browser sign-in: hands out the queued answers in order (none when the queue is
// empty), after a short pause; a queued failure throws.
class ScriptedAuthManager : public AuthManager
{
public:
    // The checks run in the order fail, then refusedCode, then response; a step that sets none of
    // them makes authenticate return std::nullopt, which stands for a sign-in without an answer.
    struct Step
    {
        std::optional<TokenResponse> response;
        bool fail = false;
        // The provider refused the code at its token endpoint.
        bool refusedCode = false;
    };
    // Taken from the front, one step per call of authenticate.
    QList<Step> steps;
    // Counts every call of authenticate, including calls made after the steps have run out; tests
    // use it to prove the browser was or was not opened.
    int calls = 0;
    // Tests raise this pause so that other calls or a cancel happen while the browser is still
    // "open".
    int pauseMs = 20;
    // The end-session endpoints and ID tokens the browser was sent to.
    QList<std::pair<QUrl, QString>> endedSessions;

    // Records the call instead of opening a browser, and returns at once.
    QCoro::Task<> endSession(QUrl endSessionEndpoint, QString idToken) override
    {
        endedSessions.append({endSessionEndpoint, idToken});
        co_return;
    }

    QCoro::Task<std::optional<TokenResponse>> authenticate() override
    {
        ++calls;
        // The pause comes before the queue is read, so a step is taken only when the pause is
        // over.
        co_await QCoro::sleepFor(std::chrono::milliseconds(pauseMs));
        if (steps.isEmpty()) {
            co_return std::nullopt;
        }
        // Copies the step before it is checked, so each step is used once, even when it throws.
        const Step step = steps.takeFirst();
        if (step.fail) {
            throw std::runtime_error("browser refused");
        }
        if (step.refusedCode) {
            throw OpenIdErrorAnswer(QStringLiteral("invalid_grant"),
                                    "The provider refused the token request (status 400): invalid_grant");
        }
        co_return step.response;
    }
};

// Makes tokens for user sub; the access token is a JWT valid for one hour from the real clock, and
// the refresh and ID tokens carry the user and n, e.g. "refresh-alice-1" and "id-alice-1", which
// later checks compare by value.
TokenResponse tokensFor(const QString &sub, int n = 1)
{
    TokenResponse r;
    r.accessToken = jwt(sub, QDateTime::currentDateTimeUtc().addSecs(3600));
    r.refreshToken = QStringLiteral("refresh-%1-%2").arg(sub).arg(n);
    r.tokenType = QStringLiteral("Bearer");
    r.idToken = QStringLiteral("id-%1-%2").arg(sub).arg(n);
    return r;
}

// A profile whose id is the given user, with a single role definition naming the tenant "acme".
QByteArray profileJson(const QString &id)
{
    return "{\"id\":\"" + id.toUtf8() + "\",\"email\":\"" + id.toUtf8()
        + "@acme.test\",\"firstName\":\"A\",\"lastName\":\"B\",\"roleDefinitions\":[{\"tenantId\":\"acme\"}]"
          "}";
}

// The issuer is base/realms/prod-trovix, but the endpoints lie at the server root (/auth, /token,
// /revoke and optionally /logout), which is where the scripted server's answers are keyed.
QByteArray discoveryOf(const QString &base, bool endSession = true)
{
    QByteArray doc = "{\"issuer\":\"" + base.toUtf8() + "/realms/prod-trovix\",\"authorization_endpoint\":\""
        + base.toUtf8() + "/auth\",\"token_endpoint\":\"" + base.toUtf8()
        + "/token\",\"revocation_endpoint\":\"" + base.toUtf8() + "/revoke\"";
    if (endSession) {
        doc += ",\"end_session_endpoint\":\"" + base.toUtf8() + "/logout\"";
    }
    return doc + "}";
}

// An ID token of the scripted provider's issuer for "trovix-app" (the client reads, never
// verifies, its signature).
QString idTokenOf(const QString &base, const QDateTime &exp)
{
    // The issuer matches the one discoveryOf gives for the same base, and the audience is the
    // client id the repository is configured with.
    const QByteArray payload = "{\"iss\":\"" + base.toUtf8()
        + "/realms/prod-trovix\",\"aud\":\"trovix-app\",\"sub\":"
          "\"alice\",\"exp\":"
        + QByteArray::number(exp.toSecsSinceEpoch()) + "}";
    // The signature part is a fixed string.
    return base64Url("{\"alg\":\"RS256\"}") + QLatin1Char('.') + base64Url(payload) + QStringLiteral(".c2ln");
}

} // namespace

class TestAuthRepositoryImpl : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedHttpServer> m_server;
    // Shared by every repository a test makes, so a second repository sees what the first one
    // stored.
    std::unique_ptr<Storage> m_storage;
    std::shared_ptr<ScriptedAuthManager> m_manager;
    std::unique_ptr<LogCapture> m_log;
    // The repository's clock; it is set once per test and does not advance, so token expiry is
    // judged against this one instant.
    QDateTime m_now;

    // Makes a repository for the scripted server; a non-empty issuerBase changes only the
    // provider's address, while the profile API always stays on the scripted server.
    std::shared_ptr<AuthRepositoryImpl> repository(QString issuerBase = {})
    {
        if (issuerBase.isEmpty()) {
            issuerBase = m_server->base();
        }
        AuthRepositoryImpl::Options options;
        options.storage = m_storage->provider;
        options.authManager = m_manager;
        options.oAuthConfig = OAuthConfig {QStringLiteral("trovix-app"),
                                           QUrl(issuerBase + QStringLiteral("/realms/prod-trovix")), 4200};
        options.apiBaseUrl = m_server->base();
        // A short pause between sign-in tries keeps the retry tests fast.
        options.retryDelay = std::chrono::milliseconds(50);
        // The repository reads the test's fixed time instead of the system clock.
        options.now = [this]() { return m_now; };
        // Both timeouts are one second, so a silent peer makes a request fail well within the
        // test's time.
        options.timeouts = HttpTimeouts {std::chrono::milliseconds(1000), std::chrono::milliseconds(1000)};
        return std::make_shared<AuthRepositoryImpl>(options);
    }

    // Stores the tokens before the repository is made, as if they had been kept from an earlier
    // run.
    void storeToken(const TokenData &token) { waitOrThrow(m_storage->provider->saveAuthToken(token)); }

private Q_SLOTS:
    // Runs before every test function, and before every data row of a data-driven one, so no
    // server answers, stored tokens, scripted steps or log lines carry over.
    void init()
    {
        m_server = std::make_unique<ScriptedHttpServer>();
        m_storage = std::make_unique<Storage>();
        m_manager = std::make_shared<ScriptedAuthManager>();
        m_log = std::make_unique<LogCapture>();
        m_now = QDateTime::currentDateTimeUtc();
        const QByteArray base = m_server->base().toUtf8();
        // Default answers: the discovery document, the profile of "alice" and an HTML page for the
        // end-session endpoint; tests replace single entries as they need.
        m_server->answers.insert("/realms/prod-trovix/.well-known/openid-configuration",
                                 {200, discoveryOf(m_server->base())});
        m_server->answers.insert("/api/v1/user-profile", {200, profileJson("alice")});
        m_server->answers.insert("/logout", {200, "<html>bye</html>", "text/html"});
    }
    void cleanup()
    {
        // Releases the log capture first, then the storage, and the server last.
        m_log.reset();
        m_storage.reset();
        m_server.reset();
    }

    // Without stored tokens, auto-login makes no request, opens no browser and publishes nothing.
    void tryAutoLogin_withoutStoredToken_doesNothing()
    {
        auto repo = repository();
        QSignalSpy stream(repo.get(), &AuthRepository::userStream);
        waitOrThrow(repo->tryAutoLogin());
        QCOMPARE(stream.count(), 0);
        QVERIFY(m_server->requests.isEmpty());
        QCOMPARE(m_manager->calls, 0);
    }

    // A stored access token that is still valid is used without a refresh; one profile request and
    // one published profile follow.
    void tryAutoLogin_validToken_fetchesProfileWithBearerOnly()
    {
        storeToken(TokenData::fromTokenResponse(tokensFor("alice")));
        auto repo = repository();
        QSignalSpy stream(repo.get(), &AuthRepository::userStream);
        waitOrThrow(repo->tryAutoLogin());
        QCOMPARE(stream.count(), 1);
        QCOMPARE(repo->userProfile()->id(), QStringLiteral("alice"));
        QCOMPARE(m_server->count("/token"), 0);
        QCOMPARE(m_server->count("/api/v1/user-profile"), 1);
        QCOMPARE(m_manager->calls, 0);
    }

    // The refresh answer replaces the tokens; a refresh token or an ID token missing from it is
    // kept. A refused refresh, or an answer that cannot be used, ends the session.
    void refresh_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("renewed");
        QTest::addColumn<QString>("expectedRefreshToken");
        // Expires an hour after the real clock, which is also well after m_now.
        const QString fresh = jwt("alice", QDateTime::currentDateTimeUtc().addSecs(3600));
        // "ID" stands for an ID token of the provider, made when the server's address is known.
        QTest::newRow("full answer")
            << ("{\"access_token\":\"" + fresh.toUtf8()
                + "\",\"refresh_token\":\"r2\",\"id_token\":\"ID\",\"token_type\":\"Bearer\"}")
            << 200 << true << "r2";
        // Has no refresh token, so the stored "r1" must survive.
        QTest::newRow("without refresh token")
            << ("{\"access_token\":\"" + fresh.toUtf8() + "\",\"id_token\":\"ID\",\"token_type\":\"Bearer\"}")
            << 200 << true << "r1";
        // Has no ID token, so the stored "i1" must survive.
        QTest::newRow("without ID token") << ("{\"access_token\":\"" + fresh.toUtf8()
                                              + "\",\"refresh_token\":\"r2\",\"token_type\":\"Bearer\"}")
                                          << 200 << true << "r2";
        // Both refusals by the provider end the session, so nothing is expected to be stored.
        QTest::newRow("error answer") << QByteArray("{\"error\":\"invalid_grant\"}") << 400 << false << "";
        QTest::newRow("refused client") << QByteArray("{\"error\":\"invalid_client\"}") << 401 << false << "";
        // No refusal of the provider (a proxy's page): the session and its refresh token stay.
        QTest::newRow("not JSON") << QByteArray("<html>") << 200 << false << "r1";
    }
    void refresh()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(bool, renewed);
        QFETCH(QString, expectedRefreshToken);
        // Expires an hour after the repository's clock and names the scripted server as its
        // issuer.
        const QString idToken = idTokenOf(m_server->base(), m_now.addSecs(3600));
        // Replaces the quoted placeholder with the real ID token; answers without the placeholder
        // pass through unchanged.
        m_server->answers.insert(
            "/token", {status, QByteArray(answer).replace("\"ID\"", "\"" + idToken.toUtf8() + "\"")});
        // Expired one second before the repository's time, so auto-login must refresh it.
        const TokenData expired {jwt("alice", m_now.addSecs(-1)), QStringLiteral("r1"),
                                 QStringLiteral("Bearer"), QStringLiteral("i1")};
        storeToken(expired);
        auto repo = repository();
        QSignalSpy stream(repo.get(), &AuthRepository::userStream);
        waitOrThrow(repo->tryAutoLogin());

        QCOMPARE(m_server->count("/token"), 1);
        // Takes the request at index 1 as the token request; this holds only if the discovery
        // document is the one request made before it.
        const QByteArray form = m_server->requests.at(1).body;
        QVERIFY(form.contains("grant_type=refresh_token"));
        QVERIFY(form.contains("refresh_token=r1"));
        QVERIFY(form.contains("client_id=trovix-app"));
        const std::optional<TokenData> stored = m_storage->token();
        if (renewed) {
            QVERIFY(stored);
            QCOMPARE(*stored->refreshToken, expectedRefreshToken);
            // When the answer holds no ID token, the stored "i1" is kept.
            QCOMPARE(*stored->tokenId, answer.contains("id_token") ? idToken : QStringLiteral("i1"));
            QCOMPARE(stream.count(), 1);
            QVERIFY(repo->isAuthenticated());
        } else if (!expectedRefreshToken.isEmpty()) {
            // Not renewed, but kept for a later try; the failure has its line.
            QVERIFY(stored);
            QCOMPARE(*stored->refreshToken, expectedRefreshToken);
            QCOMPARE(stream.count(), 0);
            QCOMPARE(m_log->count("Error during token refresh "), 1);
        } else {
            // The session is over: the tokens are gone, the user is shown signed out, and the
            // failure has its line.
            QVERIFY(!stored);
            QCOMPARE(stream.count(), 1);
            QCOMPARE(stream.at(0).at(0).value<std::optional<UserProfile>>(), std::nullopt);
            QVERIFY(!repo->isAuthenticated());
            QCOMPARE(m_log->count("Error during token refresh "), 1);
        }
    }

    // An access token that expires within half a minute is renewed before it is used, as is one
    // that is not a JWT; one with more time left is used as it is.
    void expiryTest_data()
    {
        QTest::addColumn<int>("expiresInSeconds");
        QTest::addColumn<bool>("jwtToken");
        QTest::addColumn<int>("refreshes");
        // Two minutes is past the half-minute limit, so no refresh is made; one second is within
        // it.
        QTest::newRow("expires in 2 min") << 120 << true << 0;
        QTest::newRow("expires in 1 s") << 1 << true << 1;
        QTest::newRow("expired 1 s ago") << -1 << true << 1;
        // The expiry argument is not used here, since the token is the plain string "opaque".
        QTest::newRow("not a JWT") << 0 << false << 1;
    }
    void expiryTest()
    {
        QFETCH(int, expiresInSeconds);
        QFETCH(bool, jwtToken);
        QFETCH(int, refreshes);
        // The refresh is refused, so the test only counts token requests and does not care how the
        // session ends.
        m_server->answers.insert("/token", {400, "{\"error\":\"invalid_grant\"}"});
        storeToken(
            TokenData {jwtToken ? jwt("alice", m_now.addSecs(expiresInSeconds)) : QStringLiteral("opaque"),
                       QStringLiteral("r1"), QStringLiteral("Bearer"), QStringLiteral("i1")});
        waitOrThrow(repository()->tryAutoLogin());
        QCOMPARE(m_server->count("/token"), refreshes);
    }

    void providerProblems_endTheRefreshWithItsLogLine_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("down");
        QTest::addColumn<bool>("kept");
        // Only the provider's refusal ends a session: a discovery answer that is not the
        // provider's document, like one that cannot be reached, keeps it for a later try.
        QTest::newRow("document not JSON") << QByteArray("not json") << false << false << true;
        QTest::newRow("no token endpoint")
            << QByteArray("{\"authorization_endpoint\":\"http://x/a\"}") << false << false << true;
        // The discovery endpoint does not answer within the timeout.
        QTest::newRow("silent provider") << QByteArray() << true << false << true;
        QTest::newRow("provider down") << QByteArray() << false << true << true;
    }
    void providerProblems_endTheRefreshWithItsLogLine()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, silent);
        QFETCH(bool, down);
        QFETCH(bool, kept);
        ScriptedHttpServer::Answer answer {200, document};
        answer.silent = silent;
        m_server->answers.insert("/realms/prod-trovix/.well-known/openid-configuration", answer);
        // Expired a minute before the repository's time, so auto-login must go to the provider,
        // and here that fails.
        storeToken(
            TokenData {jwt("alice", m_now.addSecs(-60)), QStringLiteral("r1"), {}, QStringLiteral("i1")});
        auto repo = repository(down ? QStringLiteral("http://127.0.0.1:1") : QString());
        QSignalSpy stream(repo.get(), &AuthRepository::userStream);
        waitOrThrow(repo->tryAutoLogin());
        // Since every row keeps the session, nothing is published and the stored token is still
        // there.
        QCOMPARE(stream.count(), kept ? 0 : 1);
        QCOMPARE(m_log->count("Error during token refresh "), 1);
        QCOMPARE(bool(m_storage->token()), kept);
    }

    // Start-up with the provider down goes on; a later token request tries the refresh again and
    // fails with the message that the sign-in service cannot be reached, and the session is kept
    // for the next request: no browser, nothing cleared.
    void providerDown_tokenRequestKeepsTheSessionWithoutBrowser()
    {
        const TokenData stored {
            jwt("alice", m_now.addSecs(-60)), QStringLiteral("r1"), {}, QStringLiteral("i1")};
        storeToken(stored);
        // The provider is unreachable for both auto-login and the later token request.
        auto repo = repository(QStringLiteral("http://127.0.0.1:1"));
        waitOrThrow(repo->tryAutoLogin());
        QVERIFY(!repo->isAuthenticated());
        // The second refresh attempt fails with the user-facing message instead of falling back to
        // a browser sign-in.
        QCOMPARE(testsupport::failureTextOf(repo->getAccessTokenAndRefreshIfNecessary()),
                 QStringLiteral("The sign-in service cannot be reached. Please try again later."));
        QCOMPARE(m_manager->calls, 0);
        // One refresh failure is logged for auto-login and one for the token request.
        QCOMPARE(m_log->count("Error during token refresh "), 2);
        // The stored tokens are exactly those stored before, not cleared or changed.
        QCOMPARE(m_storage->token(), std::optional<TokenData>(stored));
    }

    void profileProblems_emitNoneAndKeepTheToken_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("silent");
        // Covers a server error, a refusal, a document without an id, a document that does not
        // parse, and a backend that does not answer.
        QTest::newRow("server error") << 500 << QByteArray("{}") << false;
        QTest::newRow("unauthorised") << 401 << QByteArray() << false;
        QTest::newRow("not a profile") << 200 << QByteArray("{\"email\":\"x\"}") << false;
        QTest::newRow("malformed") << 200 << QByteArray("{\"id\":") << false;
        QTest::newRow("silent backend") << 200 << QByteArray() << true;
    }
    void profileProblems_emitNoneAndKeepTheToken()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, silent);
        ScriptedHttpServer::Answer answer {status, body};
        answer.silent = silent;
        m_server->answers.insert("/api/v1/user-profile", answer);
        // The sign-in gets valid tokens, so only the profile request fails.
        m_manager->steps = {{tokensFor("alice")}};
        auto repo = repository();
        QSignalSpy stream(repo.get(), &AuthRepository::userStream);
        // The failed profile is published as std::nullopt, while the tokens stay stored.
        waitOrThrow(repo->authenticate());
        QCOMPARE(stream.count(), 1);
        QCOMPARE(stream.at(0).at(0).value<std::optional<UserProfile>>(), std::nullopt);
        QCOMPARE(m_log->count("Failed to fetch user profile, error: "), 1);
        QVERIFY(m_storage->token());
        // The next request fetches it again.
        m_server->answers.insert("/api/v1/user-profile", {200, profileJson("alice")});
        // The second sign-in uses the kept tokens: calls stays at 1, so the browser is not opened
        // again and only the profile is fetched.
        waitOrThrow(repo->authenticate());
        QVERIFY(repo->isAuthenticated());
        QCOMPARE(m_manager->calls, 1);
    }

    void signIn_threeTriesThenNone()
    {
        // The steps are, in order, a thrown failure, a sign-in without an answer and a response
        // with no tokens in it.
        m_manager->steps = {{std::nullopt, true}, {std::nullopt, false}, {TokenResponse {}}};
        auto repo = repository();
        QSignalSpy stream(repo.get(), &AuthRepository::userStream);
        waitOrThrow(repo->authenticate());
        // All three scripted steps are used, each opening the browser once.
        QCOMPARE(m_manager->calls, 3);
        // The failure, the refusal without answer, and an answer without tokens.
        QCOMPARE(m_log->count("Failed to authenticate, error: "), 2);
        // A single publication follows, and the user is not signed in.
        QCOMPARE(stream.count(), 1);
        QVERIFY(!repo->isAuthenticated());
    }

    // An answer of the provider (the user said no, the code was refused) ends the sign-in at
    // once: the browser is not opened again.
    void signIn_providerRefusal_endsAtOnce_data()
    {
        QTest::addColumn<bool>("atTokenEndpoint");
        QTest::newRow("refused in the browser") << false;
        QTest::newRow("code refused") << true;
    }
    // Queues a refusal followed by valid tokens; that the second step is never taken proves the
    // sign-in stops after the refusal.
    void signIn_providerRefusal_endsAtOnce()
    {
        QFETCH(bool, atTokenEndpoint);
        ScriptedAuthManager::Step refusal;
        if (atTokenEndpoint) {
            refusal.refusedCode = true;
        } else {
            // A browser answer carrying the provider's error and its description.
            TokenResponse denied;
            denied.error = QStringLiteral("access_denied");
            denied.errorDescription = QStringLiteral("End-User aborted interaction");
            refusal.response = denied;
        }
        m_manager->steps = {refusal, {tokensFor("alice")}};
        auto repo = repository();
        waitOrThrow(repo->authenticate());
        QCOMPARE(m_manager->calls, 1);
        QVERIFY(!repo->isAuthenticated());
        QCOMPARE(m_log->count("Failed to authenticate, error: "), 1);
        // The log line joins the error and its description with " - ".
        QCOMPARE(
            m_log->count(atTokenEndpoint ? "invalid_grant" : "access_denied - End-User aborted interaction"),
            1);
    }

    void signIn_secondTrySucceeds()
    {
        // The first try throws and the second one succeeds after the retry pause.
        m_manager->steps = {{std::nullopt, true}, {tokensFor("alice")}};
        auto repo = repository();
        waitOrThrow(repo->authenticate());
        QCOMPARE(m_manager->calls, 2);
        QCOMPARE(repo->userProfile()->id(), QStringLiteral("alice"));
        // The stored token id is the ID token of the successful try.
        QCOMPARE(*m_storage->token()->tokenId, QStringLiteral("id-alice-1"));
    }

    void accessTokenWithoutUser_clearsTheSession_data()
    {
        QTest::addColumn<QString>("accessToken");
        QTest::addColumn<QString>("logLine");
        // A JWT whose subject is empty.
        QTest::newRow("no sub") << jwt(QString(), QDateTime::currentDateTimeUtc().addSecs(3600))
                                << "names no user";
        QTest::newRow("not a JWT") << QStringLiteral("opaque-token")
                                   << "Error while decoding access token, error: ";
    }
    void accessTokenWithoutUser_clearsTheSession()
    {
        QFETCH(QString, accessToken);
        QFETCH(QString, logLine);
        TokenResponse response = tokensFor("alice");
        // Keeps the valid refresh and ID tokens and replaces only the access token.
        response.accessToken = accessToken;
        m_manager->steps = {{response}};
        auto repo = repository();
        waitOrThrow(repo->authenticate());
        QVERIFY(!repo->isAuthenticated());
        QVERIFY(!m_storage->token());
        QCOMPARE(m_log->count(logLine), 1);
        // The opaque token's text must not appear in any log line.
        QVERIFY(!m_log->all().contains(QLatin1String("opaque-token")));
        // A token that names no user is dropped before the profile is asked for.
        QCOMPARE(m_server->count("/api/v1/user-profile"), 0);
    }

    void userSwitch_data()
    {
        QTest::addColumn<QStringList>("users");
        QTest::addColumn<QStringList>("keptAfterLast");
        // A first sign-in, and a sign-in of the same user again, keep the local work.
        QTest::newRow("first sign-in") << QStringList {"alice"} << allLocalWork;
        QTest::newRow("same user again") << QStringList {"alice", "alice"} << allLocalWork;
        // Signing in as a different user than the one before clears the local work.
        QTest::newRow("another user") << QStringList {"alice", "bob"} << QStringList {};
        // Only the last two users are compared: bob after bob keeps the local work.
        QTest::newRow("back to the first") << QStringList {"alice", "bob", "bob"} << allLocalWork;
    }
    void userSwitch()
    {
        QFETCH(QStringList, users);
        QFETCH(QStringList, keptAfterLast);
        auto repo = repository();
        // Each round sets the profile for that user, seeds local work, and signs in with tokens
        // numbered by the round; every round but the last ends with a logout.
        for (int i = 0; i < users.size(); ++i) {
            m_server->answers.insert("/api/v1/user-profile", {200, profileJson(users.at(i))});
            m_storage->seedLocalWork();
            m_manager->steps = {{tokensFor(users.at(i), i)}};
            waitOrThrow(repo->authenticate());
            QCOMPARE(repo->userProfile()->id(), users.at(i));
            if (i + 1 < users.size()) {
                waitOrThrow(repo->logout());
            }
        }
        // Only the local work seeded before the last sign-in is checked.
        QCOMPARE(m_storage->localWork(), keptAfterLast);
        // The user remembered as the previous one is the last one signed in.
        QCOMPARE(waitOrThrow(m_storage->provider->getPreviousUserId()), std::optional<QString>(users.last()));
    }

    void validTokenAndProfileOfSameUser_nothingHappens()
    {
        m_manager->steps = {{tokensFor("alice")}};
        auto repo = repository();
        waitOrThrow(repo->authenticate());
        // Counts the requests of the first sign-in, so the second must add none.
        const int requests = m_server->requests.size();
        QSignalSpy stream(repo.get(), &AuthRepository::userStream);
        // Valid tokens and a profile of the same user already present: no request, no publication
        // and no browser.
        waitOrThrow(repo->authenticate());
        QCOMPARE(stream.count(), 0);
        QCOMPARE(m_server->requests.size(), requests);
        QCOMPARE(m_manager->calls, 1);
    }

    // Requests and screens that need the session while one sign-in runs share it: one browser
    // sign-in, one profile request, one change of the user, and every one of them gets its
    // token.
    void concurrentSignIns_shareOneSignInAndOneProfile()
    {
        // The browser pause is long enough for all five calls to start while the first sign-in
        // runs.
        m_manager->pauseMs = 200;
        m_manager->steps = {{tokensFor("alice")}};
        auto repo = repository();
        QSignalSpy stream(repo.get(), &AuthRepository::userStream);
        QList<std::optional<QString>> tokens;
        // Each call adds the token it ends with, in the order the calls finish.
        auto request = [&repo, &tokens]() -> QCoro::Task<> {
            tokens.append(co_await repo->getAccessTokenAndRefreshIfNecessary());
        };
        // Each task starts when it is made and runs to its first suspension, so all five are
        // running before any of them is awaited.
        auto all = [&]() -> QCoro::Task<> {
            auto a = request();
            auto b = request();
            auto c = request();
            auto screen = repo->authenticate();
            auto anotherScreen = repo->authenticate();
            co_await std::move(a);
            co_await std::move(b);
            co_await std::move(c);
            co_await std::move(screen);
            co_await std::move(anotherScreen);
        };
        // Drives the event loop until all five tasks are done.
        QCoro::waitFor(all());
        QCOMPARE(m_manager->calls, 1);
        QCOMPARE(tokens.size(), 3);
        for (const auto &token : tokens) {
            QVERIFY(token);
            // All three requests get the same access token.
            QCOMPARE(*token, *tokens.first());
        }
        QCOMPARE(m_server->count("/api/v1/user-profile"), 1);
        QCOMPARE(stream.count(), 1);
        QVERIFY(repo->isAuthenticated());
    }

    // Cancel releases whoever waits for the sign-in at once, whether the browser is open or
    // the sign-in pauses between two tries; what the sign-in still comes to is not used, and
    // no further try opens the browser.
    void cancel_releasesAtOnceAndUsesNothingLater_data()
    {
        QTest::addColumn<bool>("betweenTries");
        QTest::newRow("while the browser is open") << false;
        QTest::newRow("between two tries") << true;
    }
    void cancel_releasesAtOnceAndUsesNothingLater()
    {
        QFETCH(bool, betweenTries);
        // In this case the first try throws, so the sign-in waits in the retry pause before its
        // second step.
        if (betweenTries) {
            m_manager->steps = {{std::nullopt, true}, {tokensFor("alice")}};
        } else {
            // In this case the browser stays "open" for 600 ms.
            m_manager->pauseMs = 600;
            m_manager->steps = {{tokensFor("alice")}};
        }
        auto repo = repository();
        bool released = false;
        // Starts with a value other than std::nullopt, so that std::nullopt afterwards shows the
        // request ended with no token.
        std::optional<QString> token = QStringLiteral("none yet");
        auto request = [&]() -> QCoro::Task<> {
            token = co_await repo->getAccessTokenAndRefreshIfNecessary();
            released = true;
        };
        auto waiting = request();
        // Waits until the browser has been opened once.
        QTRY_COMPARE(m_manager->calls, 1);
        if (betweenTries) {
            // Waits until the first try has failed, which puts the sign-in between two tries.
            QTRY_COMPARE(m_log->count("Failed to authenticate, error: "), 1);
        }
        // Both cases count as waiting for the browser.
        QVERIFY(repo->isWaitingForBrowser());
        repo->cancelSignIn();
        // Long before the browser's answer (600 ms) would come.
        QTRY_VERIFY_WITH_TIMEOUT(released, 200);
        QCOMPARE(token, std::nullopt);
        QVERIFY(!repo->isWaitingForBrowser());
        // Lets the released task finish before the test goes on, while the locals it refers to
        // still exist.
        QCoro::waitFor(std::move(waiting));

        // Waits past both the 600 ms browser answer and the retry pause.
        QTest::qWait(800); // past the browser's answer and the pause between tries
        // Still one call: no second try was started after the cancel.
        QCOMPARE(m_manager->calls, 1);
        QVERIFY(!repo->isAuthenticated());
        QVERIFY(!m_storage->token());
        QCOMPARE(m_server->count("/api/v1/user-profile"), 0);
    }

    void failingCredentialStore_reachesTheTokenCaller()
    {
        auto repo = repository();
        // Makes the credential store fail, so the token request fails before any sign-in.
        m_storage->credentials->failing = true;
        QVERIFY_THROWS_EXCEPTION(CredentialStoreException,
                                 waitOrThrow(repo->getAccessTokenAndRefreshIfNecessary()));
        // The lock was released: the next request gets through.
        m_storage->credentials->failing = false;
        m_manager->steps = {{tokensFor("alice")}};
        // With no token stored, this request goes through the scripted browser sign-in and ends
        // with a token.
        QVERIFY(waitOrThrow(repo->getAccessTokenAndRefreshIfNecessary()));
    }

    // The refresh token is revoked and the browser sent to end the provider's session; the local
    // session ends whatever the provider does.
    void logout_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("providerDown");
        QTest::addColumn<bool>("endSession");
        QTest::addColumn<int>("revocationStatus");
        QTest::addColumn<int>("revocations");
        QTest::addColumn<int>("failures");
        // Columns, in order: signed in, provider down, end-session endpoint in discovery,
        // revocation status, expected revocation requests and expected logout failures.
        QTest::newRow("with provider") << true << false << true << 200 << 1 << 0;
        QTest::newRow("provider without end-session endpoint") << true << false << false << 200 << 1 << 0;
        QTest::newRow("revocation fails") << true << false << true << 503 << 1 << 1;
        // With the provider down, no revocation can be sent and the failure is logged once.
        QTest::newRow("provider down") << true << true << true << 200 << 0 << 1;
        // With nothing stored, there is nothing to revoke and no session to end.
        QTest::newRow("nothing stored") << false << false << true << 200 << 0 << 0;
    }
    void logout()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, providerDown);
        QFETCH(bool, endSession);
        QFETCH(int, revocationStatus);
        QFETCH(int, revocations);
        QFETCH(int, failures);
        m_server->answers.insert("/realms/prod-trovix/.well-known/openid-configuration",
                                 {200, discoveryOf(m_server->base(), endSession)});
        // The revocation endpoint answers with the row's status and an empty body.
        m_server->answers.insert("/revoke", {revocationStatus, ""});
        auto signInRepo = repository();
        if (signedIn) {
            m_manager->steps = {{tokensFor("alice")}};
            waitOrThrow(signInRepo->authenticate());
        }
        // For the provider-down case, a second repository with an unreachable issuer logs out the
        // session that the first one signed in; both share the storage.
        auto repo = providerDown ? repository(QStringLiteral("http://127.0.0.1:1")) : signInRepo;
        // Counts the discoveries made so far, so that a logout without stored tokens can be shown
        // to make none.
        const int discoveriesBefore = m_server->count("/realms/prod-trovix/.well-known/openid-configuration");
        QSignalSpy stream(repo.get(), &AuthRepository::userStream);
        waitOrThrow(repo->logout());

        QVERIFY(!m_storage->token());
        QCOMPARE(stream.count(), 1);
        QVERIFY(!repo->isAuthenticated());
        QCOMPARE(m_server->count("/revoke"), revocations);
        if (revocations) {
            // The revocation is the last request, sent as a form with the refresh token, its hint
            // and the client id.
            const QByteArray form = m_server->requests.last().body;
            QCOMPARE(form,
                     QByteArray("token=refresh-alice-1&token_type_hint=refresh_token&client_id=trovix-app"));
        }
        // The browser is sent to end the provider's session only when there was a session, the
        // provider could be reached and its document names an end-session endpoint.
        const bool browserAsked = signedIn && !providerDown && endSession;
        QCOMPARE(m_manager->endedSessions.size(), browserAsked ? 1 : 0);
        if (browserAsked) {
            QCOMPARE(m_manager->endedSessions.first().first,
                     QUrl(m_server->base() + QStringLiteral("/logout")));
            QCOMPARE(m_manager->endedSessions.first().second, QStringLiteral("id-alice-1"));
        }
        if (!signedIn) {
            QCOMPARE(m_server->count("/realms/prod-trovix/.well-known/openid-configuration"),
                     discoveriesBefore);
        }
        QCOMPARE(m_log->count("Failed to logout, error: "), failures);
        // Neither the ID token nor the refresh token appears in any log line.
        QVERIFY(!m_log->all().contains(QLatin1String("id-alice")));
        QVERIFY(!m_log->all().contains(QLatin1String("refresh-alice")));
    }

    void deleteAccount_data()
    {
        QTest::addColumn<bool>("deletionFails");
        QTest::newRow("deleted") << false;
        QTest::newRow("deletion fails") << true;
    }
    void deleteAccount()
    {
        QFETCH(bool, deletionFails);
        m_manager->steps = {{tokensFor("alice")}};
        // Signs in with one repository, so the second one finds the tokens stored.
        waitOrThrow(repository()->authenticate());
        // The deletion is the REST client's; here it is played by a hook.
        int deletions = 0;
        // Options like those of repository(), plus the deletion hook.
        AuthRepositoryImpl::Options withHook;
        withHook.storage = m_storage->provider;
        withHook.authManager = m_manager;
        withHook.oAuthConfig
            = OAuthConfig {QStringLiteral("trovix-app"),
                           QUrl(m_server->base() + QStringLiteral("/realms/prod-trovix")), 4200};
        withHook.apiBaseUrl = m_server->base();
        withHook.now = [this]() { return m_now; };
        // Counts deletions and, if asked, fails with the text the log line is expected to contain.
        withHook.deleteUserProfile = [&deletions, deletionFails]() -> QCoro::Task<> {
            ++deletions;
            if (deletionFails) {
                throw std::runtime_error("HttpException: status 500");
            }
            co_return;
        };
        auto deleting = std::make_shared<AuthRepositoryImpl>(withHook);
        // Signs in from the stored tokens without the browser.
        waitOrThrow(deleting->tryAutoLogin());
        QVERIFY(deleting->isAuthenticated());
        // deleteAccount gives true only when the deletion succeeded.
        QCOMPARE(waitOrThrow(deleting->deleteAccount()), !deletionFails);
        QCOMPARE(deletions, 1);
        // A failed deletion keeps the session and the stored tokens; a successful one ends both.
        QCOMPARE(deleting->isAuthenticated(), deletionFails);
        QCOMPARE(bool(m_storage->token()), deletionFails);
        QCOMPARE(
            m_log->count("Failed to delete currently authenticated user, error: HttpException: status 500"),
            deletionFails ? 1 : 0);
    }

    // The profile read again (after the backend refused what it allowed) replaces the one there
    // is when it changed and is published; a failed read keeps the signed-in profile.
    void reloadUserProfile_publishesAChangeAndKeepsTheProfileOnFailure()
    {
        m_manager->steps = {{tokensFor("alice")}};
        auto repo = repository();
        waitOrThrow(repo->authenticate());
        QVERIFY(repo->userProfile() && !repo->userProfile()->roleDefinitions().isEmpty());
        QList<std::optional<UserProfile>> published;
        // Collects every profile published from here on.
        connect(repo.get(), &AuthRepository::userStream, this,
                [&published](std::optional<UserProfile> profile) { published.append(std::move(profile)); });

        // A failed read gives back the signed-in profile and publishes nothing.
        m_server->answers.insert("/api/v1/user-profile", {500, "{}"});
        QVERIFY(waitOrThrow(repo->reloadUserProfile()));
        QVERIFY(published.isEmpty());
        QVERIFY(repo->isAuthenticated());

        // The same user with no role definitions, so the profile has changed.
        m_server->answers.insert(
            "/api/v1/user-profile",
            {200, R"({"id":"alice","email":"e","firstName":"A","lastName":"B","roleDefinitions":[]})"});
        // The changed profile is returned and published once.
        const std::optional<UserProfile> reloaded = waitOrThrow(repo->reloadUserProfile());
        QVERIFY(reloaded && reloaded->roleDefinitions().isEmpty());
        QCOMPARE(published.size(), 1);
        QVERIFY(published.first() && published.first()->roleDefinitions().isEmpty());
    }

    // The tenant is the one of the first role definition, even when that one names none.
    void tenantIdOfUser_data()
    {
        QTest::addColumn<QByteArray>("roles");
        QTest::addColumn<std::optional<QString>>("tenant");
        QTest::newRow("first of two") << QByteArray(R"([{"tenantId":"acme"},{"tenantId":"globex"}])")
                                      << std::optional<QString>(QStringLiteral("acme"));
        QTest::newRow("none") << QByteArray("[]") << std::optional<QString>();
        // The first role definition has no tenant id, so there is no tenant, although the second
        // one names one.
        QTest::newRow("first names no tenant")
            << QByteArray(R"([{"userRole":"ROLE_TENANT_USER"},{"tenantId":"globex"}])")
            << std::optional<QString>();
    }
    void tenantIdOfUser()
    {
        QFETCH(QByteArray, roles);
        QFETCH(std::optional<QString>, tenant);
        m_server->answers.insert(
            "/api/v1/user-profile",
            {200,
             R"({"id":"alice","email":"e","firstName":"A","lastName":"B","roleDefinitions":)" + roles + "}"});
        m_manager->steps = {{tokensFor("alice")}};
        auto repo = repository();
        // With no user signed in there is no tenant.
        QCOMPARE(repo->tenantIdOfUser(), std::nullopt);
        waitOrThrow(repo->authenticate());
        QVERIFY(repo->isAuthenticated());
        QCOMPARE(repo->tenantIdOfUser(), tenant);
    }

    void isUserOnboarded_followsTheSignedInUser()
    {
        auto repo = repository();
        // Before the anonymous user is marked onboarded the answer is false; afterwards it is
        // true.
        QCOMPARE(waitOrThrow(repo->isUserOnboarded()), false);
        QCOMPARE(repo->tenantIdOfUser(), std::nullopt);
        waitOrThrow(m_storage->provider->setAnonymousUserOnboarded());
        QCOMPARE(waitOrThrow(repo->isUserOnboarded()), true);
        m_manager->steps = {{tokensFor("alice")}};
        waitOrThrow(repo->authenticate());
        // Signed in as alice, the anonymous user's flag no longer counts; only saving alice's id
        // as onboarded makes the answer true.
        QCOMPARE(waitOrThrow(repo->isUserOnboarded()), false);
        waitOrThrow(m_storage->provider->saveOnboardedUserId(QStringLiteral("alice")));
        QCOMPARE(waitOrThrow(repo->isUserOnboarded()), true);
    }
};

// Runs the test slots with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestAuthRepositoryImpl)
#include "tst_auth_repository_impl.moc"
