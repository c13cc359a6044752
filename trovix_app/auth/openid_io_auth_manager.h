#pragma once

#include "auth/auth_manager.h"
#include "auth/loopback_redirect_listener.h"
#include "auth/openid_client.h"
#include "config/oauth_config.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

// The browser sign-in with OpenID Connect: authorization code with PKCE, the system browser
// and a redirect to a listener on the loopback interface. The ID token of a sign-in is checked
// (issuer, audience, expiry, nonce) before its tokens are handed on. The sign-out ends the
// provider's session in the same browser and comes back to the listener as well.
class OpenIdIOAuthManager : public AuthManager
{
public:
    struct Options
    {
        OAuthConfig oAuthConfig;
        // Asset name of the logo on the success page.
        QString logoAsset;
        // How long a sign-in waits for the browser's redirect; an abandoned sign-in (browser
        // closed) then ends as a failed try. A sign-out keeps the listener open as long for the
        // browser's way back.
        std::chrono::milliseconds redirectWait {std::chrono::minutes(5)};
        HttpTimeouts timeouts {};
    };

    explicit OpenIdIOAuthManager(Options options);

    // The instance of the application (configuration of the Environment), made on first use.
    static std::shared_ptr<OpenIdIOAuthManager> shared();

    QCoro::Task<std::optional<TokenResponse>> authenticate() override;
    bool reopen() override;
    std::optional<ProviderMetadata> lastProviderMetadata() const override { return m_metadata; }
    void cancel() override;
    QCoro::Task<> endSession(QUrl endSessionEndpoint, QString idToken) override;

    // The redirect URI registered with the provider for `port`.
    static QString redirectUri(int port);
    // The page the browser shows when it comes back (after a sign-in, a failed sign-in or a
    // sign-out): the logo and two texts.
    static QByteArray successPage(const QByteArray &logo, const QString &logoMediaType,
                                  const QString &firstText, const QString &secondText);

private:
    struct Pages
    {
        QByteArray success;
        QByteArray failure;
        QByteArray signedOut;
    };
    // The pages in the device's language.
    Pages pages() const;
    // Gives the tokens of a cancelled sign-in back where the provider offers revocation: the
    // refresh token, and with it the grant (its access token too). A failure is only logged:
    // the tokens are dropped here either way.
    QCoro::Task<> revokeCancelled(ProviderMetadata metadata, TokenResponse response);

    Options m_options;
    OpenIdClient m_client;
    // The sign-ins that wait for the browser, with the page each opened.
    struct Waiting
    {
        std::weak_ptr<PendingRedirect> pending;
        QUrl url;
    };
    QList<Waiting> m_waiting;
    // Every sign-in under way, from the reading of the configuration to the end of its code
    // exchange: cancel() marks each, so that one whose exchange is in flight throws its tokens
    // away (revoked at the provider) instead of handing them on.
    QList<std::weak_ptr<bool>> m_running;
    // cancel() came while a sign-in had not opened the browser yet.
    bool m_cancelRequested = false;
    std::optional<ProviderMetadata> m_metadata;
};
