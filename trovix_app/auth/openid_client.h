#pragma once

#include "auth/http_exchange.h"
#include "auth/token_response.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

// What the sign-in needs from the provider's configuration document.
struct ProviderMetadata
{
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    std::optional<QUrl> endSessionEndpoint;
    // None when the document does not list its scopes.
    std::optional<QStringList> scopesSupported;
};

// The provider could not be used: its document is unreadable or incomplete, or it refused a
// token request. The text holds the provider's error code and description, never a token.
class OpenIdException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The requests of an OpenID Connect public client (no secret) to its issuer, on an HTTP client
// of its own. Nothing is cached: every sign-in, refresh and logout reads the configuration
// document afresh.
class OpenIdClient
{
public:
    OpenIdClient(QString clientId, QUrl issuer, HttpTimeouts timeouts = {});
    ~OpenIdClient();

    const QString &clientId() const { return m_clientId; }
    const QUrl &issuer() const { return m_issuer; }

    // The issuer with "/.well-known/openid-configuration" appended (a trailing "/" of the
    // issuer's path is dropped first).
    static QUrl discoveryUrl(const QUrl &issuer);
    // Reads a configuration document; throws OpenIdException when it is not a JSON object with
    // an authorization and a token endpoint.
    static ProviderMetadata parseMetadata(const QByteArray &document);
    // Reads a token endpoint answer; throws OpenIdException for an error answer or one that is
    // not JSON.
    static TokenResponse parseTokenAnswer(const HttpAnswer &answer);

    QCoro::Task<ProviderMetadata> discover();
    // The authorization-code grant with the PKCE verifier.
    QCoro::Task<TokenResponse> exchangeCode(ProviderMetadata metadata, QString code, QString redirectUri,
                                            QString codeVerifier);
    // The refresh grant. A refresh token missing from the answer is kept from `refreshToken`.
    QCoro::Task<TokenResponse> refresh(ProviderMetadata metadata, QString refreshToken);
    // A plain GET (the end-session request); throws for a transport failure or a status of 400
    // and above.
    QCoro::Task<> get(QUrl url);

private:
    QCoro::Task<TokenResponse> postToken(QUrl tokenEndpoint, QByteArray form);

    QString m_clientId;
    QUrl m_issuer;
    HttpTimeouts m_timeouts;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

// Form encoding of one value (everything but unreserved characters percent-encoded).
QByteArray formValue(const QString &value);
