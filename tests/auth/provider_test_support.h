#pragma once

#include "auth/auth_test_support.h"
#include "auth/openid_io_auth_manager.h"
#include "data/repository/impl/auth_repository_impl.h"
#include "service_locator.h"
#include "services/url_launcher.h"
#include "support/backend_fixture.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <memory>

namespace authtest {

// Seeded logins of the local identity provider (tools/backend_fixture).
inline const QString userLogin = QStringLiteral("user@acme.test");
inline const QString userPassword = QStringLiteral("user-pass");

// A session repository against the fixture's identity provider and backend, with the browser
// sign-in of the application (real listener on port 4200) and whatever URL launcher the test
// registered.
struct ProviderSession
{
    ProviderSession() = default;
    ProviderSession(testsupport::BackendFixture *fixture, Storage *storage)
        : fixture(fixture)
        , storage(storage)
    { }

    testsupport::BackendFixture *fixture = nullptr;
    Storage *storage = nullptr;
    std::chrono::milliseconds redirectWait {std::chrono::seconds(30)};
    std::function<QDateTime()> now;
    std::function<QCoro::Task<>()> deleteUserProfile;
    // Another issuer than the fixture's (a provider that is down).
    std::optional<QString> issuer;

    OAuthConfig oAuthConfig() const
    {
        return OAuthConfig {QStringLiteral("trovix-app"), QUrl(issuer.value_or(fixture->issuer())), 4200};
    }

    std::shared_ptr<AuthRepositoryImpl> repository() const
    {
        OpenIdIOAuthManager::Options managerOptions {oAuthConfig(),
                                                     QStringLiteral("assets/orvane_logo_text.jpg")};
        managerOptions.redirectWait = redirectWait;
        AuthRepositoryImpl::Options options;
        options.storage = storage->provider;
        options.authManager = std::make_shared<OpenIdIOAuthManager>(managerOptions);
        options.oAuthConfig = oAuthConfig();
        options.apiBaseUrl = fixture->apiUrl();
        options.retryDelay = std::chrono::milliseconds(200);
        options.now = now;
        options.deleteUserProfile = deleteUserProfile;
        return std::make_shared<AuthRepositoryImpl>(options);
    }
};

// A backend request that needs the session, started at once; the event loop runs it to its end.
class SessionRequest
{
public:
    explicit SessionRequest(std::shared_ptr<AuthRepository> repository)
        : m_task(run(std::move(repository), m_outcome))
    { }

    bool done() const { return m_outcome->done; }
    // The token the request would carry.
    std::optional<QString> token() const { return m_outcome->token; }
    void finish() { QCoro::waitFor(std::move(m_task)); }

private:
    struct Outcome
    {
        std::optional<QString> token = QStringLiteral("none yet");
        bool done = false;
    };
    static QCoro::Task<> run(std::shared_ptr<AuthRepository> repository, std::shared_ptr<Outcome> outcome)
    {
        outcome->token = co_await repository->getAccessTokenAndRefreshIfNecessary();
        outcome->done = true;
    }

    std::shared_ptr<Outcome> m_outcome = std::make_shared<Outcome>();
    QCoro::Task<> m_task;
};

// The identity provider's request log of the fixture (oldest first), or cleared.
inline QJsonArray idpRequests(testsupport::BackendFixture &fixture, bool clear = false)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(fixture.apiUrl()
                                 + (clear ? QStringLiteral("/__fixture/idp-requests/clear")
                                          : QStringLiteral("/__fixture/idp-requests"))));
    request.setTransferTimeout(10000);
    std::unique_ptr<QNetworkReply> reply(clear ? network.post(request, QByteArray()) : network.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) {
        loop.exec();
    }
    return QJsonDocument::fromJson(reply->readAll()).array();
}

// The form fields of the provider's requests to `path` with the field "grant_type" (or
// "token_type_hint" for the revocation) equal to `kind`, in order of arrival.
inline QList<QUrlQuery> idpForms(testsupport::BackendFixture &fixture, const QString &path,
                                 const QString &kind)
{
    QList<QUrlQuery> forms;
    for (const QJsonValue &entry : idpRequests(fixture)) {
        const QJsonObject request = entry.toObject();
        if (request.value(QLatin1String("path")).toString() != path) {
            continue;
        }
        const QUrlQuery form(request.value(QLatin1String("body")).toString());
        if (form.queryItemValue(QStringLiteral("grant_type")) == kind
            || form.queryItemValue(QStringLiteral("token_type_hint")) == kind) {
            forms.append(form);
        }
    }
    return forms;
}

inline const QString tokenPath = QStringLiteral("/realms/prod-trovix/token");
inline const QString revocationPath = QStringLiteral("/realms/prod-trovix/token/revocation");

// The refresh tokens sent to the token endpoint, in order.
inline QStringList refreshTokensSent(testsupport::BackendFixture &fixture)
{
    QStringList sent;
    for (const QUrlQuery &form : idpForms(fixture, tokenPath, QStringLiteral("refresh_token"))) {
        sent.append(form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded));
    }
    return sent;
}

inline void useLauncher(std::shared_ptr<UrlLauncher> launcher)
{
    ServiceLocator::instance().registerSingleton<UrlLauncher>(std::move(launcher));
}

} // namespace authtest
