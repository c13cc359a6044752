#pragma once

#include "auth/auth_test_support.h"
#include "auth/openid_io_auth_manager.h"
#include "data/repository/impl/auth_repository_impl.h"
#include "service_locator.h"
#include "services/url_launcher.h"
#include "support/backend_fixture.h"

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

inline void useLauncher(std::shared_ptr<UrlLauncher> launcher)
{
    ServiceLocator::instance().registerSingleton<UrlLauncher>(std::move(launcher));
}

} // namespace authtest
