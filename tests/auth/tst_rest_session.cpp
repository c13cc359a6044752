// ctest: lock=port4200
// ctest: timeout=300
//
// The REST client signed by the session as the application wires them: TrovixApi with the
// request interceptor, the AuthRepositoryImpl registered after it, against the fixture's backend
// and real identity provider, with the test browser in place of the system's.

#include "auth/loopback_redirect_listener.h"
#include "auth/provider_test_support.h"
#include "data/repository/impl/auth_request_interceptor.h"
#include "i18n/strings.h"
#include "support/task_failure.h"
#include "support/test_browser.h"
#include "trovix_api/trovix_api.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

using namespace authtest;
using testsupport::BackendFixture;
using testsupport::TestBrowser;
using trovix::api::HttpClientException;
using trovix::api::TrovixApi;

namespace {

QString header(const QJsonValue &request, const char *name)
{
    return request.toObject()
        .value(QLatin1String("headers"))
        .toObject()
        .value(QLatin1String(name))
        .toString();
}

bool hasHeader(const QJsonValue &request, const char *name)
{
    return request.toObject().value(QLatin1String("headers")).toObject().contains(QLatin1String(name));
}

// The header names of a logged request, sorted (the fixture logs them in lower case).
QStringList headerNames(const QJsonValue &request)
{
    QStringList names = request.toObject().value(QLatin1String("headers")).toObject().keys();
    names.sort();
    return names;
}

} // namespace

class TestRestSession : public QObject
{
    Q_OBJECT

    BackendFixture m_fixture;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<LogCapture> m_log;
    ProviderSession m_session;
    std::shared_ptr<TrovixApi> m_api;

    std::shared_ptr<TestBrowser> m_browser;

    std::shared_ptr<TestBrowser> browser()
    {
        m_browser = std::make_shared<TestBrowser>(QString::fromLatin1(BackendFixture::acmeUser.login),
                                                  QString::fromLatin1(BackendFixture::acmeUser.password));
        useLauncher(m_browser);
        return m_browser;
    }

    // The session registered where the interceptor looks for it.
    std::shared_ptr<AuthRepositoryImpl> registerSession(const ProviderSession &session)
    {
        auto repo = session.repository();
        ServiceLocator::instance().registerSingleton<AuthRepository>(repo);
        return repo;
    }

    // The /api/v1 requests of the fixture's log with this path.
    QJsonArray requestsTo(const QString &path)
    {
        QJsonArray matching;
        for (const QJsonValue &request : m_fixture.requests()) {
            if (request.toObject().value(QLatin1String("path")).toString() == path) {
                matching.append(request);
            }
        }
        return matching;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TROVIX_START_BACKEND_FIXTURE(m_fixture);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void init()
    {
        m_fixture.reset();
        m_storage = std::make_unique<Storage>();
        m_log = std::make_unique<LogCapture>();
        m_session = ProviderSession {&m_fixture, m_storage.get()};
        // As at start-up: the REST client first, with the interceptor, the session later.
        m_api = std::make_shared<TrovixApi>(
            QList<std::shared_ptr<trovix::api::Interceptor>> {std::make_shared<AuthRequestInterceptor>()},
            m_fixture.apiUrl());
        m_api->httpClient()->options().receiveTimeout = std::chrono::seconds(30);
        ServiceLocator::instance().registerSingleton<TrovixApi>(m_api);
    }
    void cleanup()
    {
        // A browser on its way back from a sign-out gets there before it goes.
        QTRY_VERIFY(!LoopbackRedirectListener::running(4200));
        if (m_browser) {
            QTRY_VERIFY(m_browser->isIdle());
            m_browser.reset();
        }
        ServiceLocator::instance().reset();
        m_api.reset();
        m_log.reset();
    }

    void concurrentRequests_waitForOneSignIn_andAllCarryTheToken()
    {
        auto b = browser();
        auto repo = registerSession(m_session);
        int succeeded = 0;
        auto partners = [&]() -> QCoro::Task<> {
            const auto answer = co_await m_api->getPartnerApi().getPartners(0, 20);
            succeeded += answer.data ? 1 : 0;
        };
        const QStringList newestFirst {QStringLiteral("createdOn,desc")};
        auto series = [&]() -> QCoro::Task<> {
            const auto answer
                = co_await m_api->getMeasurementSeriesApi().getMeasurementSeries(0, 20, newestFirst);
            succeeded += answer.data ? 1 : 0;
        };
        auto all = [&]() -> QCoro::Task<> {
            auto a = partners();
            auto c = series();
            auto d = partners();
            co_await std::move(a);
            co_await std::move(c);
            co_await std::move(d);
        };
        QCoro::waitFor(all());
        QVERIFY2(b->failure.isEmpty(), qPrintable(b->failure));
        QCOMPARE(b->launched.size(), 1);
        QCOMPARE(succeeded, 3);
        QVERIFY(repo->isAuthenticated());

        const QString bearer = QStringLiteral("Bearer ") + *m_storage->token()->accessToken;
        QJsonArray sent = requestsTo(QStringLiteral("/api/v1/partners"));
        for (const QJsonValue &request : requestsTo(QStringLiteral("/api/v1/measurement-series"))) {
            sent.append(request);
        }
        QCOMPARE(sent.size(), 3);
        for (const QJsonValue &request : sent) {
            QCOMPARE(header(request, "authorization"), bearer);
            QCOMPARE(header(request, "accept-language"), QStringLiteral("de"));
        }
        // The profile request of the sign-in is the repository's own: bearer only.
        const QJsonArray profile = requestsTo(QStringLiteral("/api/v1/user-profile"));
        QCOMPARE(profile.size(), 1);
        QCOMPARE(header(profile.first(), "authorization"), bearer);
        QCOMPARE(headerNames(profile.first()), (QStringList {"authorization", "host"}));
    }

    // A REST request for which no token comes goes out without "Authorization"; the profile
    // read of the sign-in carries the new session's bearer token.
    void headersAsSent_noTokenWithoutSession_profileReadBearer()
    {
        auto b = browser();
        b->mode = TestBrowser::Mode::refuse;
        auto repo = registerSession(m_session);
        QVERIFY(testsupport::failureOf(m_api->getPartnerApi().getPartners(0, 20)));
        QCOMPARE(b->launched.size(), 1);
        const QJsonArray anonymous = requestsTo(QStringLiteral("/api/v1/partners"));
        QCOMPARE(anonymous.size(), 1);
        QVERIFY(!hasHeader(anonymous.first(), "authorization"));
        QVERIFY(!hasHeader(anonymous.first(), "accept-language"));

        b->mode = TestBrowser::Mode::signIn;
        waitOrThrow(repo->authenticate());
        QVERIFY(repo->isAuthenticated());
        const QJsonArray profile = requestsTo(QStringLiteral("/api/v1/user-profile"));
        QCOMPARE(profile.size(), 1);
        QCOMPARE(header(profile.first(), "authorization"),
                 QStringLiteral("Bearer ") + *m_storage->token()->accessToken);
        QCOMPARE(headerNames(profile.first()), (QStringList {"authorization", "host"}));

        // The application's own requests to the provider carry exactly their headers: none
        // has "Accept-Language" or a user agent of the network stack.
        const QHash<QString, QStringList> expected {
            {QStringLiteral("/realms/prod-trovix/.well-known/openid-configuration"), {"accept", "host"}},
            {tokenPath, {"accept", "content-length", "content-type", "host"}},
        };
        QSet<QString> seen;
        for (const QJsonValue &request : idpRequests(m_fixture)) {
            const QString path = request.toObject().value(QLatin1String("path")).toString();
            if (expected.contains(path)) {
                seen.insert(path);
                QCOMPARE(headerNames(request), expected.value(path));
            }
        }
        QCOMPARE(seen.size(), expected.size());
    }

    // The provider cannot be reached when the stored session must be renewed: the start-up goes
    // on, the session stays, and a request is not sent without a token while the user may be
    // shown signed in: it fails with the message that the sign-in service cannot be reached,
    // and the next request tries again.
    void providerDown_startUpGoesOn_requestFailsWithTheMessage()
    {
        TokenData stored;
        stored.accessToken = m_fixture.mintToken(QString::fromLatin1(BackendFixture::acmeUser.login), -60);
        stored.refreshToken = QStringLiteral("refresh");
        stored.tokenType = QStringLiteral("Bearer");
        stored.tokenId = QStringLiteral("id");
        waitOrThrow(m_storage->provider->saveAuthToken(stored));
        ProviderSession down = m_session;
        down.issuer = QStringLiteral("http://127.0.0.1:1/realms/prod-trovix");
        auto b = browser();
        auto repo = registerSession(down);

        waitOrThrow(repo->tryAutoLogin());
        QVERIFY(!repo->isAuthenticated());
        QCOMPARE(m_log->count(QStringLiteral("Error during token refresh ")), 1);

        m_fixture.clearRequests();
        for (int request = 1; request <= 2; ++request) {
            const std::exception_ptr error
                = testsupport::failureOf(m_api->getPartnerApi().getPartners(0, 20));
            QVERIFY(error);
            try {
                std::rethrow_exception(error);
            } catch (const HttpClientException &failure) {
                QVERIFY(!failure.response());
                QCOMPARE(failure.errorText(), i18n::t(u"screens.loginScreen.signInServiceUnreachable"));
            }
            QCOMPARE(m_log->count(QStringLiteral("Error during token refresh ")), 1 + request);
        }
        QCOMPARE(m_log->count(QStringLiteral("Trying to authenticate - try: ")), 0);
        QVERIFY(b->launched.isEmpty());
        QCOMPARE(m_fixture.requests().size(), 0);
        QCOMPARE(m_storage->token(), std::optional<TokenData>(stored));
    }

    // A refresh answer without "id_token": the ID token of the sign-in stays, the new access and
    // (rotated) refresh tokens are stored, and the next request carries the new access token.
    void refreshWithoutIdToken_keepsTheSession()
    {
        m_fixture.setLifetimes(60, 3600, 3600);
        browser();
        auto repo = registerSession(m_session);
        waitOrThrow(repo->authenticate());
        QVERIFY(repo->isAuthenticated());
        const TokenData before = *m_storage->token();
        m_fixture.setLifetimes(3600, 3600, 3600);
        QVERIFY(m_fixture.setIdpSwitch({{"path", "/realms/prod-trovix/token"},
                                        {"json", QJsonObject {{"id_token", QJsonValue::Null}}},
                                        {"times", 1}}));

        // Two minutes later the access token has expired.
        m_session.now = []() { return QDateTime::currentDateTimeUtc().addSecs(120); };
        auto later = registerSession(m_session);
        waitOrThrow(later->tryAutoLogin());
        QVERIFY(later->isAuthenticated());
        const TokenData after = *m_storage->token();
        QVERIFY(*after.accessToken != *before.accessToken);
        QVERIFY(after.refreshToken && *after.refreshToken != *before.refreshToken);
        QCOMPARE(after.tokenId, before.tokenId);

        m_fixture.clearRequests();
        QVERIFY(QCoro::waitFor(m_api->getPartnerApi().getPartners(0, 20)).data);
        const QJsonArray sent = requestsTo(QStringLiteral("/api/v1/partners"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(header(sent.first(), "authorization"), QStringLiteral("Bearer ") + *after.accessToken);
        QCOMPARE(*m_storage->token(), after);

        // The rotated refresh token works for the next renewal.
        m_session.now = []() { return QDateTime::currentDateTimeUtc().addSecs(3700); };
        auto muchLater = registerSession(m_session);
        waitOrThrow(muchLater->tryAutoLogin());
        QVERIFY(muchLater->isAuthenticated());
        QVERIFY(*m_storage->token()->accessToken != *after.accessToken);
    }

    // A token that runs out within half a minute is renewed before the request goes: the request
    // never carries one that expires on its way.
    void tokenAboutToExpire_isRenewedFirst()
    {
        m_fixture.setLifetimes(60, 3600, 3600);
        browser();
        auto repo = registerSession(m_session);
        waitOrThrow(repo->authenticate());
        const TokenData before = *m_storage->token();

        m_session.now = []() { return QDateTime::currentDateTimeUtc().addSecs(45); };
        auto later = registerSession(m_session);
        waitOrThrow(later->tryAutoLogin());
        m_fixture.clearRequests();
        QVERIFY(QCoro::waitFor(m_api->getPartnerApi().getPartners(0, 20)).data);
        const TokenData after = *m_storage->token();
        QVERIFY(*after.accessToken != *before.accessToken);
        const QJsonArray sent = requestsTo(QStringLiteral("/api/v1/partners"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(header(sent.first(), "authorization"), QStringLiteral("Bearer ") + *after.accessToken);
    }

    // A 401 of the backend to a request with a session renews it once and sends the request
    // again; a second 401 ends the session: signed out, with a message.
    void backendRefusesTheToken_data()
    {
        QTest::addColumn<int>("refusals");
        QTest::newRow("once: renewed and sent again") << 1;
        QTest::newRow("twice: the session ends") << 2;
    }
    void backendRefusesTheToken()
    {
        QFETCH(int, refusals);
        browser();
        auto repo = registerSession(m_session);
        waitOrThrow(repo->authenticate());
        QVERIFY(repo->isAuthenticated());
        const TokenData before = *m_storage->token();
        QVERIFY(m_fixture.setSwitch(
            QJsonObject {{"path", "/api/v1/partners"}, {"status", 401}, {"times", refusals}}));
        m_fixture.clearRequests();
        QSignalSpy stream(repo.get(), &AuthRepository::userStream);
        QSignalSpy notices(repo.get(), &AuthRepository::notice);

        const std::exception_ptr error = testsupport::failureOf(m_api->getPartnerApi().getPartners(0, 20));
        const QJsonArray sent = requestsTo(QStringLiteral("/api/v1/partners"));
        QCOMPARE(sent.size(), 2);
        QCOMPARE(header(sent.at(0), "authorization"), QStringLiteral("Bearer ") + *before.accessToken);
        QVERIFY(header(sent.at(1), "authorization") != header(sent.at(0), "authorization"));
        QVERIFY(hasHeader(sent.at(1), "authorization"));
        if (refusals == 1) {
            QVERIFY(!error);
            QVERIFY(repo->isAuthenticated());
            QCOMPARE(QStringLiteral("Bearer ") + *m_storage->token()->accessToken,
                     header(sent.at(1), "authorization"));
            QCOMPARE(notices.count(), 0);
            return;
        }
        QVERIFY(error);
        QVERIFY(!repo->isAuthenticated());
        QVERIFY(!m_storage->token());
        QCOMPARE(stream.count(), 1);
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.first().first().toString(), QStringLiteral("screens.loginScreen.sessionEnded"));
    }

    void deleteAccount_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("deleted") << 0;
        QTest::newRow("backend fails") << 500;
    }
    void deleteAccount()
    {
        QFETCH(int, status);
        browser();
        auto repo = registerSession(m_session);
        waitOrThrow(repo->authenticate());
        QVERIFY(repo->isAuthenticated());
        if (status) {
            QVERIFY(m_fixture.setSwitch(
                QJsonObject {{QStringLiteral("method"), QStringLiteral("DELETE")},
                             {QStringLiteral("path"), QStringLiteral("/api/v1/user-profile")},
                             {QStringLiteral("status"), status}}));
        }
        const QString bearer = QStringLiteral("Bearer ") + *m_storage->token()->accessToken;
        m_fixture.clearRequests();

        waitOrThrow(repo->deleteAccount());

        const QJsonArray sent = m_fixture.requests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().toObject().value(QLatin1String("method")).toString(), QStringLiteral("DELETE"));
        QCOMPARE(sent.first().toObject().value(QLatin1String("path")).toString(),
                 QStringLiteral("/api/v1/user-profile"));
        QCOMPARE(header(sent.first(), "authorization"), bearer);
        QCOMPARE(header(sent.first(), "accept-language"), QStringLiteral("de"));
        QCOMPARE(m_log->count(QStringLiteral("Failed to delete currently authenticated user, error: ")),
                 status ? 1 : 0);
        QCOMPARE(repo->isAuthenticated(), status != 0);
        QCOMPARE(bool(m_storage->token()), status != 0);
        if (!status) {
            // The account is gone at the backend: its token no longer opens anything.
            const QString token = m_fixture.mintToken(QString::fromLatin1(BackendFixture::acmeUser.login));
            QVERIFY(token.isEmpty());
        }
    }

    void profile_isTheWireProfile_withTheSeededTenant()
    {
        browser();
        auto repo = registerSession(m_session);
        QCOMPARE(repo->tenantIdOfUser(), std::nullopt);
        waitOrThrow(repo->authenticate());
        const std::optional<UserProfile> profile = repo->userProfile();
        QVERIFY(profile);
        QCOMPARE(profile->id(), QString::fromLatin1(BackendFixture::acmeUser.id));
        QCOMPARE(profile->email(), QString::fromLatin1(BackendFixture::acmeUser.login));
        QCOMPARE(profile->roleDefinitions().size(), 1);
        QCOMPARE(profile->roleDefinitions().first().userRole(),
                 trovix::api::TenantAuthorityUserRoleEnum::USER);
        QCOMPARE(repo->tenantIdOfUser(),
                 std::optional<QString>(QString::fromLatin1(BackendFixture::acmeUser.tenantId)));
    }
};

QTEST_GUILESS_MAIN(TestRestSession)
#include "tst_rest_session.moc"
