// The pieces of the browser sign-in on their own: JWT reading, PKCE, the authorization
// request, the provider's documents and answers, the sign-in lock and the loopback listener.

#include "auth/async_lock.h"
#include "auth/jwt.h"
#include "auth/loopback_redirect_listener.h"
#include "auth/openid_client.h"
#include "auth/openid_io_auth_manager.h"
#include "auth/pkce.h"
#include "data/model/token_data.h"

#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>

#include <memory>

namespace {

// JSON written with single quotes, so that the file has no raw strings (moc misreads them).
QByteArray J(const char *singleQuoted)
{
    // Turns every single quote into a double quote, including any inside a value: J("{'a':'b'}")
    // becomes {"a":"b"}.
    return QByteArray(singleQuoted).replace('\'', '"');
}

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString jwtWith(const QByteArray &payloadJson)
{
    // Header and payload are Base64url of the given JSON. The third segment is a fixed string, so
    // these tokens only suit code that reads claims.
    return base64Url(J("{'alg':'RS256','typ':'JWT'}")) + QLatin1Char('.') + base64Url(payloadJson)
        + QStringLiteral(".c2lnbmF0dXJl");
}

quint16 freePort()
{
    // Binding to port 0 lets the system pick a free port. The probe is destroyed on return, which
    // releases the port for the listener the test starts next.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct Fetched
{
    int status = 0;
    QByteArray body;
};

// Runs one GET to completion, waiting at most ten seconds. The reply is declared after the
// manager, so it is destroyed first. The status is 0 when the reply carries no HTTP status.
Fetched get(const QUrl &url)
{
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
    QCoro::waitFor(qCoro(reply.get()).waitForFinished(std::chrono::seconds(10)));
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

} // namespace

// Qt Test slots; each *_data slot supplies the rows of the slot with the same name without the
// suffix.
class TestOpenIdPieces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jwtExpiry_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("expired");
        // A fixed instant, so the rows can sit one second on either side of it. The row with exp
        // equal to now expects "not expired", so only a past exp counts. Every malformed or
        // claimless token counts as expired.
        const qint64 now = 1'800'000'000;
        QTest::newRow("expires in one second")
            << jwtWith("{\"exp\":" + QByteArray::number(now + 1) + "}") << false;
        QTest::newRow("expired one second ago")
            << jwtWith("{\"exp\":" + QByteArray::number(now - 1) + "}") << true;
        QTest::newRow("expires this very second")
            << jwtWith("{\"exp\":" + QByteArray::number(now) + "}") << false;
        QTest::newRow("no exp claim") << jwtWith(J("{'sub':'u1'}")) << true;
        QTest::newRow("exp is text") << jwtWith(J("{'exp':'soon'}")) << true;
        QTest::newRow("two parts") << QStringLiteral("abc.def") << true;
        QTest::newRow("payload not Base64url") << QStringLiteral("a.%%%.c") << true;
        QTest::newRow("payload not an object") << jwtWith("[1,2]") << true;
        QTest::newRow("opaque token") << QStringLiteral("2YotnFZFEjr1zCsicMWpAA") << true;
    }
    void jwtExpiry()
    {
        QFETCH(QString, token);
        QFETCH(bool, expired);
        // The same instant as in jwtExpiry_data, in UTC, so each row's exp is compared against
        // exactly that second.
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
        QCOMPARE(Jwt::isExpired(token, now), expired);
    }

    void jwtSubject_readOrFailWithoutLeakingTheToken()
    {
        QCOMPARE(Jwt::subject(jwtWith(J("{'sub':'user-7','exp':1}"))),
                 std::optional<QString>(QStringLiteral("user-7")));
        QCOMPARE(Jwt::subject(jwtWith(J("{'exp':1}"))), std::nullopt);
        // Both parts of this token contain "secret", so any exception message that echoes the
        // token, or either part of it, fails the check below.
        const QString secret = QStringLiteral("secretpart.secretpayload");
        try {
            Jwt::subject(secret);
            QFAIL("an undecodable token must fail");
        } catch (const JwtDecodeException &e) {
            QVERIFY(!QString::fromUtf8(e.what()).contains(QLatin1String("secret")));
        }
    }

    void pkce_freshFlowsOfTheRightShape()
    {
        const PkceFlow a = PkceFlow::create();
        const PkceFlow b = PkceFlow::create();
        const QRegularExpression alnum(QStringLiteral("^[A-Za-z0-9]+$"));
        // Expects a 20-character state and a 50-character verifier, alphanumeric only. Two calls
        // must differ in both, and the stored challenge must equal challengeOf applied to the
        // verifier.
        QCOMPARE(a.state.size(), 20);
        QCOMPARE(a.codeVerifier.size(), 50);
        QVERIFY(alnum.match(a.state).hasMatch());
        QVERIFY(alnum.match(a.codeVerifier).hasMatch());
        QVERIFY(a.state != b.state);
        QVERIFY(a.codeVerifier != b.codeVerifier);
        QCOMPARE(a.codeChallenge, PkceFlow::challengeOf(a.codeVerifier));
        // The example of the PKCE standard.
        QCOMPARE(PkceFlow::challengeOf(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    }

    void scopes_data()
    {
        QTest::addColumn<std::optional<QStringList>>("supported");
        QTest::addColumn<QStringList>("requested");
        // Expects the result always in the order openid, profile, email. No list means all three.
        // A list keeps only those three it names: "address" and "offline_access" are dropped. An
        // empty list requests nothing.
        const QStringList all {QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("email")};
        QTest::newRow("not listed") << std::optional<QStringList>() << all;
        QTest::newRow("all and more, other order")
            << std::optional<QStringList>(QStringList {"offline_access", "email", "profile", "openid"})
            << all;
        QTest::newRow("some") << std::optional<QStringList>(QStringList {"email", "openid", "address"})
                              << QStringList {"openid", "email"};
        QTest::newRow("empty list") << std::optional<QStringList>(QStringList {}) << QStringList {};
    }
    void scopes()
    {
        QFETCH(std::optional<QStringList>, supported);
        QFETCH(QStringList, requested);
        QCOMPARE(requestedScopes(supported), requested);
    }

    void authorizationUrl_carriesTheRequestInOrder()
    {
        PkceFlow flow {QStringLiteral("S1"), QStringLiteral("V1"), QStringLiteral("C-1_"),
                       QStringLiteral("N1")};
        // The endpoint already has a query item x=1. The expected key order shows that it stays
        // first and the request's own parameters follow in a fixed order.
        const QUrl url = authorizationUrl(QUrl(QStringLiteral("http://idp.test/realms/prod-trovix/auth?x=1")),
                                          QStringLiteral("trovix-app"), {"openid", "profile", "email"},
                                          QStringLiteral("http://localhost:4200/"), flow);
        QCOMPARE(url.path(), QStringLiteral("/realms/prod-trovix/auth"));
        const QUrlQuery query(url);
        QStringList keys;
        for (const auto &item : query.queryItems()) {
            keys << item.first;
        }
        QCOMPARE(keys,
                 (QStringList {"x", "response_type", "scope", "client_id", "redirect_uri", "state",
                               "code_challenge_method", "code_challenge", "nonce"}));
        QCOMPARE(query.queryItemValue("scope", QUrl::FullyDecoded), QStringLiteral("openid profile email"));
        QCOMPARE(query.queryItemValue("redirect_uri", QUrl::FullyDecoded),
                 QStringLiteral("http://localhost:4200/"));
        QCOMPARE(query.queryItemValue("code_challenge_method"), QStringLiteral("S256"));
        QCOMPARE(query.queryItemValue("code_challenge"), QStringLiteral("C-1_"));
        QCOMPARE(query.queryItemValue("state"), QStringLiteral("S1"));
        QCOMPARE(query.queryItemValue("nonce"), QStringLiteral("N1"));
        // The code verifier V1 must not appear anywhere in the encoded URL; only the challenge is
        // sent.
        QVERIFY(!url.toString(QUrl::FullyEncoded).contains(QLatin1String("V1")));
    }

    void discoveryUrl_data()
    {
        QTest::addColumn<QString>("issuer");
        QTest::addColumn<QString>("document");
        QTest::newRow("plain") << "https://id.test/realms/prod-trovix"
                               << "https://id.test/realms/prod-trovix/.well-known/openid-configuration";
        QTest::newRow("trailing slash")
            << "https://id.test/realms/prod-trovix/"
            << "https://id.test/realms/prod-trovix/.well-known/openid-configuration";
    }
    void discoveryUrl()
    {
        QFETCH(QString, issuer);
        QFETCH(QString, document);
        QCOMPARE(OpenIdClient::discoveryUrl(QUrl(issuer)).toString(), document);
    }

    // Plain http only to this machine (a local provider); every endpoint must be https elsewhere.
    void metadata_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("failure");
        QTest::newRow("complete") << J(
            "{'issuer':'https://idp.test/r','authorization_endpoint':'https://idp.test/"
            "auth','token_endpoint':'https://idp.test/token','end_session_endpoint':'https:"
            "//idp.test/logout','revocation_endpoint':'https://idp.test/revoke',"
            "'scopes_supported':['openid']}")
                                  << QString();
        QTest::newRow("loopback over http") << J(
            "{'issuer':'i','authorization_endpoint':'http://127.0.0.1:8180/auth','token_endpoint':'http://"
            "localhost:8180/token','end_session_endpoint':'http://[::1]:8180/logout'}")
                                            << QString();
        QTest::newRow("not JSON") << QByteArray("<html>") << "not a JSON object";
        QTest::newRow("array") << QByteArray("[]") << "not a JSON object";
        QTest::newRow("no issuer") << J(
            "{'authorization_endpoint':'https://i/a','token_endpoint':'https://i/t'}")
                                   << "names no issuer";
        QTest::newRow("no token endpoint")
            << J("{'issuer':'i','authorization_endpoint':'https://i/auth'}") << "no token endpoint";
        QTest::newRow("no authorization endpoint")
            << J("{'issuer':'i','token_endpoint':'https://i/token'}") << "no authorization endpoint";
        // A javascript: address is expected to be reported as a missing authorization endpoint,
        // not as an invalid one.
        QTest::newRow("endpoint not a URL")
            << J("{'issuer':'i','authorization_endpoint':'javascript:x','token_endpoint':'https://i/t'}")
            << "no authorization endpoint";
        QTest::newRow("token endpoint over http elsewhere")
            << J("{'issuer':'i','authorization_endpoint':'https://i/a','token_endpoint':'http://i/t'}")
            << "token_endpoint is not an https address";
        QTest::newRow("end-session endpoint over http elsewhere")
            << J("{'issuer':'i','authorization_endpoint':'https://i/a','token_endpoint':'https://i/t',"
                 "'end_session_endpoint':'http://127.0.0.1.example.test/logout'}")
            << "end_session_endpoint is not an https address";
    }
    void metadata()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, failure);
        try {
            // A row with an empty failure must parse; a row that throws must carry its failure
            // text in the message. Both accepted rows have an end-session endpoint ending in
            // /logout, which is checked for every parsed row.
            const ProviderMetadata m = OpenIdClient::parseMetadata(document);
            QVERIFY2(failure.isEmpty(), "the document should have been refused");
            QVERIFY(m.tokenEndpoint.path().endsWith(QLatin1String("/token")));
            QVERIFY(m.endSessionEndpoint && m.endSessionEndpoint->path().endsWith(QLatin1String("/logout")));
            // Only the "complete" row has revocation and scopes, so these checks are limited to
            // its issuer.
            if (m.issuer == QLatin1String("https://idp.test/r")) {
                QCOMPARE(m.revocationEndpoint, std::optional<QUrl>(QUrl("https://idp.test/revoke")));
                QCOMPARE(m.scopesSupported, std::optional<QStringList>(QStringList {"openid"}));
            }
        } catch (const OpenIdException &e) {
            QVERIFY2(!failure.isEmpty() && QString::fromUtf8(e.what()).contains(failure), e.what());
        }
    }

    void tokenAnswer_errorsFailAndTokensAreRead()
    {
        // A 200 answer is read field by field. TokenData then takes the access, refresh, type and
        // ID token, in that order of its members.
        const TokenResponse ok
            = OpenIdClient::parseTokenAnswer({200,
                                              J("{'access_token':'A','refresh_token':'R','token_type':'"
                                                "Bearer','id_token':'I','expires_in':60}")});
        QCOMPARE(ok.accessToken, std::optional<QString>("A"));
        QCOMPARE(ok.expiresIn, std::optional<qint64>(60));
        const TokenData data = TokenData::fromTokenResponse(ok);
        QCOMPARE(data,
                 (TokenData {QStringLiteral("A"), QStringLiteral("R"), QStringLiteral("Bearer"),
                             QStringLiteral("I")}));

        try {
            // A 400 answer with an OAuth error gives OpenIdErrorAnswer, whose error() is the code
            // and whose message includes the description.
            OpenIdClient::parseTokenAnswer(
                {400, J("{'error':'invalid_grant','error_description':'grant expired'}")});
            QFAIL("an error answer must fail");
        } catch (const OpenIdErrorAnswer &e) {
            QCOMPARE(e.error(), QStringLiteral("invalid_grant"));
            QVERIFY(QString::fromUtf8(e.what()).contains(QLatin1String("grant expired")));
        }
        QVERIFY_THROWS_EXCEPTION(OpenIdException, OpenIdClient::parseTokenAnswer({502, "Bad gateway"}));
        // A token answer without an ID token cannot become the session tokens.
        const TokenResponse noId
            = OpenIdClient::parseTokenAnswer({200, J("{'access_token':'A','token_type':'Bearer'}")});
        // Parsing succeeds without an id_token, but turning that answer into session tokens
        // throws.
        QVERIFY_THROWS_EXCEPTION(TokenConversionException, TokenData::fromTokenResponse(noId));
    }

    // Only the provider's OAuth error answer (400 or 401 with an "error") refuses; every other
    // failed answer says nothing about the grant.
    void tokenAnswer_onlyAnOAuthErrorRefuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refused");
        // Only 400 or 401 with a JSON error refuses. 429, 408 and 503 with an error, non-JSON
        // bodies and 401 without an error are all expected to be reported as unavailable.
        QTest::newRow("invalid_grant") << 400 << J("{'error':'invalid_grant'}") << true;
        QTest::newRow("invalid_client") << 401 << J("{'error':'invalid_client'}") << true;
        QTest::newRow("slow_down") << 429 << J("{'error':'slow_down'}") << false;
        QTest::newRow("request time-out") << 408 << J("{'error':'request_timeout'}") << false;
        QTest::newRow("server error with an OAuth error")
            << 503 << J("{'error':'temporarily_unavailable'}") << false;
        QTest::newRow("400 as a proxy's page") << 400 << QByteArray("<html>Bad Request</html>") << false;
        QTest::newRow("401 without an error") << 401 << J("{'message':'no'}") << false;
        QTest::newRow("200 as a portal's page")
            << 200 << QByteArray("<html>Sign in to the Wi-Fi</html>") << false;
    }
    void tokenAnswer_onlyAnOAuthErrorRefuses()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, refused);
        // Every row must throw one of the two types. A row that throws nothing fails one of the
        // comparisons below, so even a 200 page must be reported as unavailable.
        bool threwRefusal = false;
        bool threwUnavailable = false;
        try {
            OpenIdClient::parseTokenAnswer({status, body});
        } catch (const OpenIdErrorAnswer &) {
            threwRefusal = true;
        } catch (const OpenIdUnavailable &) {
            threwUnavailable = true;
        }
        QCOMPARE(threwRefusal, refused);
        QCOMPARE(threwUnavailable, !refused);
    }

    void asyncLock_servesWaitersInOrderAndSurvivesAFailingHolder()
    {
        AsyncLock lock;
        QStringList order;
        // The lock is taken first and then adopted by the guard, so it is released when the body
        // leaves, whether by return or by the throw of "a". The 20 ms sleep inside would let
        // another holder's "in" slip between an "in" and its "out" if the lock let two through.
        auto holder = [&lock, &order](QString name, bool fail) -> QCoro::Task<> {
            co_await lock.lock();
            AsyncLock::Guard guard(&lock);
            order << name + QStringLiteral(" in");
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            order << name + QStringLiteral(" out");
            if (fail) {
                throw std::runtime_error("boom");
            }
        };
        // Absorbs a holder's exception, so that all() goes on to await b and c after a fails.
        auto swallow = [](QCoro::Task<> task) -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (const std::exception &) { }
        };
        auto all = [&]() -> QCoro::Task<> {
            // All three tasks start here, before any is awaited, so b and c queue on the lock
            // while a holds it. The expected order shows they are served first come, first served.
            auto a = swallow(holder(QStringLiteral("a"), true));
            auto b = swallow(holder(QStringLiteral("b"), false));
            auto c = swallow(holder(QStringLiteral("c"), false));
            co_await std::move(a);
            co_await std::move(b);
            co_await std::move(c);
        };
        QCoro::waitFor(all());
        QCOMPARE(order, (QStringList {"a in", "a out", "b in", "b out", "c in", "c out"}));
        // After a failed holder and two successful ones, nobody may still hold the lock.
        QVERIFY(!lock.isLocked());
    }

    void successPage_logoAndTextsInAnEnglishDocument()
    {
        // The three bytes are the logo. The expected data URL carries their Base64 under the given
        // MIME type.
        const QByteArray page = OpenIdIOAuthManager::successPage(QByteArray("\xff\xd8\xff", 3), "image/jpeg",
                                                                 QStringLiteral("Anmeldung erfolgreich."),
                                                                 QStringLiteral("<Fenster> & zu"));
        const QString html = QString::fromUtf8(page);
        // The document is marked English whatever language the texts are in. The two texts are
        // expected as paragraphs in argument order, with <, > and & escaped.
        QVERIFY(html.contains(QLatin1String("<html lang=\"en\">")));
        QVERIFY(
            html.contains(QLatin1String("<img src=\"data:image/jpeg;base64,/9j/\" alt=\"Redirecting...\">")));
        QVERIFY(html.indexOf(QLatin1String("<p>Anmeldung erfolgreich.</p>"))
                < html.indexOf(QLatin1String("<p>&lt;Fenster&gt; &amp; zu</p>")));
        QVERIFY(html.contains(QLatin1String("#363636")));
    }

    // The sign-in's own page only to the redirect that completes it; the failure page to an error
    // redirect and to a state nobody waits for.
    void listener_answersEveryPathAndCompletesOnlyItsState()
    {
        const quint16 port = freePort();
        // One listener per port. A second listen on a running port returns the same object.
        LoopbackRedirectListener *listener = LoopbackRedirectListener::listen(port);
        listener->setPage("<html>page</html>");
        listener->setFailurePage("<html>failed</html>");
        QCOMPARE(LoopbackRedirectListener::listen(port), listener); // shared while running
        const auto first = listener->addPending(QStringLiteral("stateA"), "<html>A done</html>");
        const auto second = listener->addPending(QStringLiteral("stateB"), "<html>B done</html>");
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);

        // A request that is no redirect of a sign-in learns nothing of one.
        const Fetched icon = get(QUrl(base + "/favicon.ico"));
        // A path without a state, or a code without one, gets 404 and the failure page. Every body
        // the listener sends is expected with a newline appended.
        QCOMPARE(icon.status, 404);
        QCOMPARE(icon.body, QByteArray("<html>failed</html>\n"));
        const Fetched bare = get(QUrl(base + "/?code=c0"));
        QCOMPARE(bare.status, 404);
        QCOMPARE(bare.body, QByteArray("<html>failed</html>\n"));

        // An unknown state gets 200 but the failure page, and neither pending sign-in is
        // completed.
        const Fetched wrong = get(QUrl(base + "/?code=c0&state=stateZ"));
        QCOMPARE(wrong.status, 200);
        QCOMPARE(wrong.body, QByteArray("<html>failed</html>\n"));
        QVERIFY(!first->query && !second->query);

        const Fetched right = get(QUrl(QStringLiteral("http://[::1]:%1/?code=c1&state=stateB").arg(port)));
        QCOMPARE(right.status, 200);
        QCOMPARE(right.body, QByteArray("<html>B done</html>\n"));
        QVERIFY(!first->query);
        QVERIFY(second->query);
        QCOMPARE(second->query->queryItemValue(QStringLiteral("code")), QStringLiteral("c1"));
        // The same redirect again completes nothing more.
        QCOMPARE(get(QUrl(base + "/?code=c1&state=stateB")).body, QByteArray("<html>failed</html>\n"));

        // An error redirect for a waiting state completes that entry with the query, including the
        // error, but the browser is shown the failure page.
        const Fetched refused = get(QUrl(base + "/?error=access_denied&state=stateA"));
        QCOMPARE(refused.body, QByteArray("<html>failed</html>\n"));
        QVERIFY(first->query);
        QCOMPARE(first->query->queryItemValue(QStringLiteral("error")), QStringLiteral("access_denied"));

        // Closed once nobody waits; the port is free again.
        listener->removePending(QStringLiteral("stateB"));
        // Still running while stateA waits. Removing the last pending state stops it, and binding
        // the port again proves that the port was released.
        QVERIFY(LoopbackRedirectListener::running(port));
        listener->removePending(QStringLiteral("stateA"));
        QVERIFY(!LoopbackRedirectListener::running(port));
        QTcpServer again;
        QVERIFY(again.listen(QHostAddress::LocalHost, port));
    }

    // A sign-in that answers later keeps the browser's request open until it knows the
    // outcome; one that goes without answering leaves the browser the failure page.
    void listener_answerLater_waitsForTheOutcome()
    {
        const quint16 port = freePort();
        LoopbackRedirectListener *listener = LoopbackRedirectListener::listen(port);
        listener->setFailurePage("<html>failed</html>");
        auto pending = listener->addPending(QStringLiteral("stateA"), "<html>A done</html>");
        // With answerLater set, the browser's request stays open after the query arrives, until
        // respond is called. stateB is added without a page of its own.
        pending->answerLater = true;
        auto other = listener->addPending(QStringLiteral("stateB"));
        other->answerLater = true;
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(
            network.get(QNetworkRequest(QUrl(base + "/?code=c&state=stateA"))));
        QTRY_VERIFY(pending->query);
        // A pause long enough for an immediate answer to arrive, to show that none was sent.
        QTest::qWait(200);
        QVERIFY(!reply->isFinished());
        pending->respond("<html>checked</html>");
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->readAll(), QByteArray("<html>checked</html>\n"));

        std::unique_ptr<QNetworkReply> second(
            network.get(QNetworkRequest(QUrl(base + "/?code=c&state=stateB"))));
        QTRY_VERIFY(other->query);
        // After both states are removed and the test drops its handle to stateB, the open request
        // is expected to end with the failure page.
        listener->removePending(QStringLiteral("stateA"));
        listener->removePending(QStringLiteral("stateB"));
        other.reset();
        QTRY_VERIFY(second->isFinished());
        QCOMPARE(second->readAll(), QByteArray("<html>failed</html>\n"));
    }

    void listener_portTaken_refusesToStart()
    {
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        // Port in use on IPv4: listen throws, and the port is not recorded as running.
        QVERIFY_THROWS_EXCEPTION(LoopbackListenerException,
                                 LoopbackRedirectListener::listen(squatter.serverPort()));
        QVERIFY(!LoopbackRedirectListener::running(squatter.serverPort()));

        QTcpServer squatter6;
        // The IPv6 case runs only where the IPv6 loopback address can be bound.
        if (squatter6.listen(QHostAddress::LocalHostIPv6, 0)) {
            QVERIFY_THROWS_EXCEPTION(LoopbackListenerException,
                                     LoopbackRedirectListener::listen(squatter6.serverPort()));
        }
    }

    void listener_listensOnLoopbackOnly()
    {
        const quint16 port = freePort();
        LoopbackRedirectListener *listener = LoopbackRedirectListener::listen(port);
        listener->addPending(QStringLiteral("s"));
        QProcess ss;
        // ss lists listening TCP sockets (-l, -t) with numeric addresses (-n) and no header line
        // (-H), filtered to this port.
        ss.start(QStringLiteral("ss"), {QStringLiteral("-ltnH"), QStringLiteral("sport = :%1").arg(port)});
        if (!ss.waitForFinished(10000) || ss.exitCode() != 0) {
            // The pending state is removed before skipping, so the listener closes and frees the
            // port.
            listener->removePending(QStringLiteral("s"));
            QSKIP("ss is not available");
        }
        const QStringList lines
            = QString::fromUtf8(ss.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        for (const QString &line : lines) {
            const QString local = line.simplified().split(' ').value(3);
            QVERIFY2(local == QStringLiteral("127.0.0.1:%1").arg(port)
                         || local == QStringLiteral("[::1]:%1").arg(port),
                     qPrintable(line));
        }
        listener->removePending(QStringLiteral("s"));
    }
};

// Runs the tests with a QCoreApplication, so no GUI is needed while the network classes and event
// loop still work.
QTEST_GUILESS_MAIN(TestOpenIdPieces)
#include "tst_openid_building_blocks.moc"
