#pragma once

#include "auth/auth_manager.h"
#include "auth/openid_client.h"
#include "config/oauth_config.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

// The browser sign-in with OpenID Connect: authorization code with PKCE, the system browser
// and a redirect to a listener on the loopback interface.
class OpenIdIOAuthManager : public AuthManager
{
public:
    struct Options
    {
        OAuthConfig oAuthConfig;
        // Asset name of the logo on the success page.
        QString logoAsset;
        // How long a sign-in waits for the browser's redirect; an abandoned sign-in (browser
        // closed) then ends as a failed try.
        std::chrono::milliseconds redirectWait {std::chrono::minutes(5)};
        HttpTimeouts timeouts {};
    };

    explicit OpenIdIOAuthManager(Options options);

    // The instance of the application (configuration of the Environment), made on first use.
    static std::shared_ptr<OpenIdIOAuthManager> shared();

    QCoro::Task<std::optional<TokenResponse>> authenticate() override;

    // The redirect URI registered with the provider for `port`.
    static QString redirectUri(int port);
    // The page every request to the listener gets.
    static QByteArray successPage(const QByteArray &logo, const QString &logoMediaType,
                                  const QString &firstText, const QString &secondText);

private:
    Options m_options;
    OpenIdClient m_client;
};
