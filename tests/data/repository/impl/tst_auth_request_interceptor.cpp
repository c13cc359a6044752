// The REST client's requests carry the session's token and language, or neither.
#include "data/repository/auth_repository.h"
#include "data/repository/impl/auth_request_interceptor.h"
#include "service_locator.h"

#include <QTest>

namespace {

class TokenSession : public AuthRepository
{
public:
    std::optional<QString> token;
    std::optional<UserProfile> userProfile() const override { return std::nullopt; }
    // A copy: QCoro's co_return moves from what it is given.
    QCoro::Task<std::optional<QString>> getAccessTokenAndRefreshIfNecessary() override
    {
        co_return std::optional<QString>(token);
    }
};

} // namespace

class AuthRequestInterceptorTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { ServiceLocator::instance().reset(); }

    void headers_data()
    {
        QTest::addColumn<std::optional<QString>>("token");
        QTest::newRow("signed in") << std::optional<QString>(QStringLiteral("abc.def"));
        QTest::newRow("no token") << std::optional<QString>();
    }
    void headers()
    {
        QFETCH(std::optional<QString>, token);
        auto session = std::make_shared<TokenSession>();
        session->token = token;
        ServiceLocator::instance().registerSingleton<AuthRepository>(session);
        AuthRequestInterceptor interceptor;
        trovix::api::RequestOptions request;
        request.path = QStringLiteral("/api/v1/partners");
        const trovix::api::RequestOptions sent = QCoro::waitFor(interceptor.onRequest(request));
        const auto authorization = trovix::api::headerValue(sent.headers, "Authorization");
        QCOMPARE(authorization.has_value(), token.has_value());
        QCOMPARE(trovix::api::headerValue(sent.headers, "Accept-Language").has_value(), token.has_value());
        if (token) {
            QCOMPARE(*authorization, QByteArray("Bearer abc.def"));
        }
        QCOMPARE(sent.path, request.path);
    }
};

QTEST_MAIN(AuthRequestInterceptorTest)
#include "tst_auth_request_interceptor.moc"
