// ctest: lock=port4200
// ctest: timeout=300
//
// The REST client signed by the session as the application wires them: TrovixApi with the
// request interceptor, the AuthRepositoryImpl registered after it, against the fixture's backend
// and real identity provider, with the test browser in place of the system's.

#include "auth/loopback_redirect_listener.h"
#include "auth/provider_test_support.h"
#include "data/repository/impl/auth_request_interceptor.h"
#include "support/task_failure.h"
#include "support/test_browser.h"
#include "trovix_api/trovix_api.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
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

// Qt's HTTP stack sends its own "Accept-Language" (the system locale, ending in ",*") on every
// request that has none; the application's is the bare formatting language ("de" here).
bool hasOnlyTheNetworkStacksLanguage(const QJsonValue &request)
{
    const QString language = header(request, "accept-language");
    return language.isEmpty() || language.endsWith(QLatin1String(",*"));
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
        QVERIFY(hasOnlyTheNetworkStacksLanguage(profile.first()));
    }

    void providerDown_startUpGoesOn_requestSentWithoutHeaders()
    {
        // An expired session is stored, and the provider cannot be reached.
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
        const std::exception_ptr error = testsupport::failureOf(m_api->getPartnerApi().getPartners(0, 20));
        QVERIFY(error);
        try {
            std::rethrow_exception(error);
        } catch (const HttpClientException &failure) {
            QVERIFY(failure.response());
            QCOMPARE(failure.response()->statusCode, 401);
        }
        // The request tried the refresh once more; a provider that cannot be reached is no reason
        // to open the browser or to drop the session, which stays for the next request.
        QCOMPARE(m_log->count(QStringLiteral("Error during token refresh ")), 2);
        QCOMPARE(m_log->count(QStringLiteral("Trying to authenticate - try: ")), 0);
        QVERIFY(b->launched.isEmpty());
        const QJsonArray sent = m_fixture.requests();
        QCOMPARE(sent.size(), 1);
        QVERIFY(!hasHeader(sent.first(), "authorization"));
        QVERIFY(hasOnlyTheNetworkStacksLanguage(sent.first()));
        QCOMPARE(m_storage->token(), std::optional<TokenData>(stored));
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
