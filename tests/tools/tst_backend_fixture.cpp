// ctest: timeout=180
// The local backend fixture does what the REST and sign-in tests rely on: bearer tokens are
// checked against the provider's keys, switches and the request log work, and a real
// authorization-code flow with PKCE against its provider yields JWT access tokens that the
// REST service accepts and that can be refreshed.
#include "support/backend_fixture.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

namespace {

struct Answer
{
    int status = 0;
    QByteArray body;
    QUrl location; // resolved against the request URL
    QNetworkReply::NetworkError error = QNetworkReply::NoError;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// One exchange that does not follow redirects, so the app's redirect URI needs no listener.
Answer exchange(QNetworkAccessManager &network, const QByteArray &method, const QUrl &url,
                const QByteArray &body = {}, const QByteArray &contentType = {},
                const QByteArray &bearer = {})
{
    QNetworkRequest request(url);
    // Redirects come back as a 3xx answer with its Location instead of being followed, which is
    // how the sign-in test reads every hop and stops at the app's callback.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A fixture that stops answering ends the exchange after 10 s with a network error, so a test
    // fails instead of hanging.
    request.setTransferTimeout(10000);
    if (!contentType.isEmpty()) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    }
    if (!bearer.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + bearer);
    }
    // The nested event loop makes the call synchronous; the isFinished check matters because a
    // reply that finished before the connect would never emit finished again and exec() would not
    // return.
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        loop.exec();
    }
    Answer answer;
    // When no HTTP answer came at all the attribute is invalid and the status reads 0, with the
    // cause left in error.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.error = reply->error();
    const QByteArray location = reply->rawHeader("Location");
    if (!location.isEmpty()) {
        answer.location = url.resolved(QUrl::fromEncoded(location));
    }
    // All fields were read above, so the reply can be freed once control returns to an event loop.
    reply->deleteLater();
    return answer;
}

// Decodes the claims of a JWT without checking its signature; a token that does not split into
// exactly three dot-separated parts, such as "a.b", gives an empty object.
QJsonObject jwtPayload(const QByteArray &token)
{
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3) {
        return {};
    }
    // JWT parts use the URL-safe Base64 alphabet, so the plain decoder would misread '-' and '_'.
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding)).object();
}

// Builds an application/x-www-form-urlencoded body from ordered pairs; the same helper also makes
// the authorization query string.
QByteArray form(const QList<QPair<QString, QString>> &fields)
{
    QUrlQuery query;
    for (const auto &[key, value] : fields) {
        // Each value is percent-encoded before it is added, so "openid profile email" goes out as
        // openid%20profile%20email and a '&' inside a value cannot split it into a new field.
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    // A fully encoded query holds only ASCII, so the Latin-1 conversion loses nothing.
    return query.query(QUrl::FullyEncoded).toLatin1();
}

// An empty search on the first page of 20 partners; several rows and tests share it, and the
// request log test compares its query part.
constexpr auto partnersPath = "/api/v1/partners?search=&page=0&size=20";

} // namespace

// Each test function and each data row starts from a reset fixture, so a switch or a logged
// request left by one never reaches the next.
class TestBackendFixture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { TROVIX_START_BACKEND_FIXTURE(m_fixture); }

    // A reset that fails marks the test as failed before its body runs.
    void init() { QVERIFY(m_fixture.reset()); }

    // Missing, forged and expired tokens must all give 401, while a valid token of a user without
    // the admin role gives 403 on the user list.
    void bearerToken_isCheckedByTheRestService_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("token"); // "minted", "none", "forged", "expired"
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("minted token") << "user@acme.test"
                                      << "minted" << partnersPath << 200;
        QTest::newRow("no token") << "user@acme.test"
                                  << "none" << partnersPath << 401;
        QTest::newRow("forged signature") << "user@acme.test"
                                          << "forged" << partnersPath << 401;
        QTest::newRow("expired token") << "user@acme.test"
                                       << "expired" << partnersPath << 401;
        QTest::newRow("users need the admin role") << "user@acme.test"
                                                   << "minted"
                                                   << "/api/v1/app-users?search=&page=0&size=20" << 403;
        QTest::newRow("admin lists the users") << "admin@acme.test"
                                               << "minted"
                                               << "/api/v1/app-users?search=&page=0&size=20" << 200;
    }

    void bearerToken_isCheckedByTheRestService()
    {
        QFETCH(QString, login);
        QFETCH(QString, token);
        QFETCH(QString, path);
        QFETCH(int, status);
        QByteArray bearer;
        // The forged row starts from a minted token too, so only its signature differs from one
        // the service accepts.
        if (token != QLatin1String("none")) {
            bearer
                = m_fixture
                      .mintToken(login, token == QLatin1String("expired") ? std::optional(-10) : std::nullopt)
                      .toLatin1();
            // An empty result means the fixture could not mint a token, which would otherwise look
            // like the "none" row.
            QVERIFY(!bearer.isEmpty());
        }
        // Everything up to and including the last dot is kept, so "h.p.s" becomes "h.p." followed
        // by the filler.
        if (token == QLatin1String("forged")) {
            // The same claims with a signature that the provider's key did not make.
            bearer = bearer.left(bearer.lastIndexOf('.') + 1) + QByteArray(342, 'A');
        }
        // For the "none" row the bearer is empty and exchange sends no Authorization header at
        // all.
        const Answer answer = exchange(m_network, "GET", QUrl(m_fixture.apiUrl() + path), {}, {}, bearer);
        QCOMPARE(answer.status, status);
        // Only successes are checked for the page shape; page number 0 matches the page=0 asked
        // for in the path.
        if (status == 200) {
            const QJsonObject page = answer.json();
            QVERIFY(page.value(QLatin1String("content")).isArray());
            QCOMPARE(page.value(QLatin1String("number")).toInt(-1), 0);
        }
    }

    void switch_failsTheNamedRequestsThenTheRealAnswerComes_andTheLogKeepsEveryRequest()
    {
        const QByteArray token
            = m_fixture.mintToken(QString::fromLatin1(testsupport::BackendFixture::acmeUser.login))
                  .toLatin1();
        // The switch fails just one GET on this path with 500; after that it is spent and the real
        // service answers.
        QVERIFY(m_fixture.setSwitch(QJsonObject {{QStringLiteral("method"), QStringLiteral("GET")},
                                                 {QStringLiteral("path"), QStringLiteral("/api/v1/partners")},
                                                 {QStringLiteral("status"), 500},
                                                 {QStringLiteral("times"), 1}}));
        const QUrl url(m_fixture.apiUrl() + QLatin1String(partnersPath));
        QCOMPARE(exchange(m_network, "GET", url, {}, {}, token).status, 500);
        const Answer real = exchange(m_network, "GET", url, {}, {}, token);
        QCOMPARE(real.status, 200);
        // The reset fixture answers with exactly two partners.
        QCOMPARE(real.json().value(QLatin1String("content")).toArray().size(), 2);

        const QJsonArray log = m_fixture.requests();
        // The log holds the failed request as well as the real one, so switched answers are
        // recorded too.
        QCOMPARE(log.size(), 2);
        for (const QJsonValue &entry : log) {
            const QJsonObject request = entry.toObject();
            QCOMPARE(request.value(QLatin1String("method")).toString(), QStringLiteral("GET"));
            QCOMPARE(request.value(QLatin1String("path")).toString(), QStringLiteral("/api/v1/partners"));
            QCOMPARE(request.value(QLatin1String("query")).toString(),
                     QStringLiteral("search=&page=0&size=20"));
            // The header is looked up under its lower-case name and must carry the exact bearer
            // that was sent.
            QCOMPARE(request.value(QLatin1String("headers"))
                         .toObject()
                         .value(QLatin1String("authorization"))
                         .toString(),
                     QString::fromLatin1("Bearer " + token));
        }
        // After clearing, the log must be empty, which proves clearRequests takes effect at once.
        QVERIFY(m_fixture.clearRequests());
        QVERIFY(m_fixture.requests().isEmpty());
    }

    void authorizationCodeFlowWithPkce_givesJwtTokensThatTheRestServiceAccepts_andRefreshes()
    {
        using Login = testsupport::BackendFixture;
        // Every endpoint is taken from discovery, so the test follows the provider's own published
        // URLs.
        const Answer discovery = exchange(
            m_network, "GET", QUrl(m_fixture.issuer() + QLatin1String("/.well-known/openid-configuration")));
        QCOMPARE(discovery.status, 200);
        const QJsonObject config = discovery.json();
        QCOMPARE(config.value(QLatin1String("issuer")).toString(), m_fixture.issuer());
        const QUrl tokenEndpoint(config.value(QLatin1String("token_endpoint")).toString());
        QVERIFY(
            config.value(QLatin1String("end_session_endpoint")).toString().startsWith(m_fixture.issuer()));

        const QByteArray verifier = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
        // The S256 challenge is the unpadded Base64url of the SHA-256 of the verifier; the 32-byte
        // hash gives 43 characters.
        const QByteArray challenge
            = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        // The state must come back unchanged on the callback, checked below.
        const QString state = QStringLiteral("st4t3st4t3st4t3st4t3");
        const QString redirectUri = QStringLiteral("http://localhost:4200/");
        QUrl authorize(config.value(QLatin1String("authorization_endpoint")).toString());
        authorize.setQuery(
            QString::fromLatin1(form({{QStringLiteral("response_type"), QStringLiteral("code")},
                                      {QStringLiteral("scope"), QStringLiteral("openid profile email")},
                                      {QStringLiteral("client_id"), QString::fromLatin1(Login::clientId)},
                                      {QStringLiteral("redirect_uri"), redirectUri},
                                      {QStringLiteral("state"), state},
                                      {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                                      {QStringLiteral("code_challenge"), QString::fromLatin1(challenge)}})));

        // The authorization request ends on the fixture's login form.
        Answer answer = exchange(m_network, "GET", authorize);
        // Any 3xx status is accepted; only the Location matters.
        QCOMPARE(answer.status / 100, 3);
        const QUrl formPage = answer.location;
        answer = exchange(m_network, "GET", formPage);
        QCOMPARE(answer.status, 200);
        // The pattern needs method before action inside the form tag, so a page that reorders the
        // attributes fails here.
        const QRegularExpression actionPattern(QStringLiteral("<form method=\"post\" action=\"([^\"]+)\""));
        const QRegularExpressionMatch action = actionPattern.match(QString::fromUtf8(answer.body));
        QVERIFY2(action.hasMatch(), answer.body.constData());
        QVERIFY(answer.body.contains("name=\"login\"") && answer.body.contains("name=\"password\""));
        // Resolving against the form page lets the action be relative.
        const QUrl loginUrl = formPage.resolved(QUrl(action.captured(1)));

        // A wrong password shows the form again with an error.
        answer = exchange(m_network, "POST", loginUrl,
                          form({{QStringLiteral("login"), QString::fromLatin1(Login::acmeUser.login)},
                                {QStringLiteral("password"), QStringLiteral("wrong")}}),
                          "application/x-www-form-urlencoded");
        QCOMPARE(answer.status, 200);
        QVERIFY(answer.body.contains("Wrong e-mail or password."));
        QVERIFY(answer.body.contains("name=\"password\""));

        // The seeded password finishes the login; the redirects end at the app's redirect URI.
        answer = exchange(m_network, "POST", loginUrl,
                          form({{QStringLiteral("login"), QString::fromLatin1(Login::acmeUser.login)},
                                {QStringLiteral("password"), QString::fromLatin1(Login::acmeUser.password)}}),
                          "application/x-www-form-urlencoded");
        // Follows at most 5 redirects and stops at the first one pointing to the redirect URI,
        // which is never requested because nothing listens there.
        for (int hop = 0;
             hop < 5 && answer.status / 100 == 3 && !answer.location.toString().startsWith(redirectUri);
             ++hop) {
            answer = exchange(m_network, "GET", answer.location);
        }
        // A login that ends on a non-redirect page or needs more than 5 hops fails here.
        QCOMPARE(answer.status / 100, 3);
        const QUrl callback = answer.location;
        QVERIFY2(callback.toString().startsWith(redirectUri), qPrintable(callback.toString()));
        const QUrlQuery callbackQuery(callback);
        QCOMPARE(callbackQuery.queryItemValue(QStringLiteral("state")), state);
        const QString code = callbackQuery.queryItemValue(QStringLiteral("code"));
        QVERIFY(!code.isEmpty());

        // The code is redeemed with the plain verifier and the same redirect URI; the provider
        // must hash the verifier to the challenge sent earlier.
        answer = exchange(m_network, "POST", tokenEndpoint,
                          form({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                {QStringLiteral("code"), code},
                                {QStringLiteral("redirect_uri"), redirectUri},
                                {QStringLiteral("client_id"), QString::fromLatin1(Login::clientId)},
                                {QStringLiteral("code_verifier"), QString::fromLatin1(verifier)}}),
                          "application/x-www-form-urlencoded");
        QCOMPARE(answer.status, 200);
        const QJsonObject tokens = answer.json();
        const QByteArray accessToken = tokens.value(QLatin1String("access_token")).toString().toLatin1();
        const QJsonObject claims = jwtPayload(accessToken);
        QCOMPARE(claims.value(QLatin1String("sub")).toString(), QString::fromLatin1(Login::acmeUser.id));
        // The exp claim is in seconds since the epoch and must lie in the future.
        QVERIFY(claims.value(QLatin1String("exp")).toInteger() > QDateTime::currentSecsSinceEpoch());
        QCOMPARE(jwtPayload(tokens.value(QLatin1String("id_token")).toString().toLatin1())
                     .value(QLatin1String("sub"))
                     .toString(),
                 QString::fromLatin1(Login::acmeUser.id));
        const QString refreshToken = tokens.value(QLatin1String("refresh_token")).toString();
        QVERIFY(!refreshToken.isEmpty());

        // The REST service accepts the provider's access token and maps it to the seeded user,
        // whose e-mail is the login.
        answer = exchange(m_network, "GET", QUrl(m_fixture.apiUrl() + QLatin1String("/api/v1/user-profile")),
                          {}, {}, accessToken);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.json().value(QLatin1String("email")).toString(),
                 QString::fromLatin1(Login::acmeUser.login));

        // Refresh: new tokens for the same user, accepted by the REST service as well.
        answer = exchange(m_network, "POST", tokenEndpoint,
                          form({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                {QStringLiteral("refresh_token"), refreshToken},
                                {QStringLiteral("client_id"), QString::fromLatin1(Login::clientId)}}),
                          "application/x-www-form-urlencoded");
        QCOMPARE(answer.status, 200);
        const QJsonObject refreshed = answer.json();
        const QByteArray renewed = refreshed.value(QLatin1String("access_token")).toString().toLatin1();
        // A refresh must issue a new access token, not hand back the old one.
        QVERIFY(renewed != accessToken);
        QCOMPARE(jwtPayload(renewed).value(QLatin1String("sub")).toString(),
                 QString::fromLatin1(Login::acmeUser.id));
        QVERIFY(refreshed.contains(QLatin1String("id_token")));
        answer = exchange(m_network, "GET", QUrl(m_fixture.apiUrl() + QLatin1String(partnersPath)), {}, {},
                          renewed);
        QCOMPARE(answer.status, 200);
    }

private:
    testsupport::BackendFixture m_fixture;
    QNetworkAccessManager m_network;
};

// No GUI is needed; the core application supplies the event loop the network replies run on.
QTEST_GUILESS_MAIN(TestBackendFixture)
#include "tst_backend_fixture.moc"
