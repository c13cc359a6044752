#pragma once

#include "auth/http_exchange.h"
#include "auth/token_response.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>

#include <memory>
#include <optional>
#include <stdexcept>

// What the sign-in needs from the provider's configuration document.
struct ProviderMetadata
{
    // The issuer the document names for itself.
    QString issuer;
    QUrl authorizationEndpoint;
    QUrl tokenEndpoint;
    std::optional<QUrl> endSessionEndpoint;
    std::optional<QUrl> revocationEndpoint;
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

// The provider could not be reached or did not answer as the provider: a server error (5xx), a
// request time-out (408), too many requests (429, "slow_down"), a configuration document that is
// not the provider's JSON (404, an HTML page of a captive portal or a proxy), a token answer that
// is no OAuth answer. Like a failed connection, this says nothing about the session, which stays
// for a later try.
class OpenIdUnavailable : public OpenIdException
{
public:
    using OpenIdException::OpenIdException;
};

// An ID token that fails its checks (issuer, audience, expiry, nonce), or a sign-in's token
// answer without one: the provider's answer is refused, and asking again would not change it.
class IdTokenRejected : public OpenIdException
{
public:
    using OpenIdException::OpenIdException;
};

// The token endpoint refused with an OAuth error answer (status 400 or 401 with an "error":
// "invalid_grant", "invalid_client", ...), or the sign-in's redirect reported one
// ("access_denied"): a refusal, not a provider that could not be reached.
class OpenIdErrorAnswer : public OpenIdException
{
public:
    OpenIdErrorAnswer(QString error, const std::string &text)
        : OpenIdException(text)
        , m_error(std::move(error))
    { }
    const QString &error() const { return m_error; }

private:
    QString m_error;
};

// The requests of an OpenID Connect public client (no secret) to its issuer, on an HTTP client
// of its own. Nothing is cached: every sign-in, refresh and logout reads the configuration
// document afresh.
//
// Only https addresses are used, except on a loopback address of this machine (a local
// provider): an issuer or an endpoint elsewhere over plain http is refused, and so is a document
// that names another issuer than the configured one.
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
    // Reads a configuration document; throws OpenIdUnavailable when it is not a JSON object with
    // an issuer, an authorization and a token endpoint, or when one of its endpoints is plain
    // http away from this machine.
    static ProviderMetadata parseMetadata(const QByteArray &document);
    // Reads a token endpoint answer; throws OpenIdErrorAnswer for an OAuth error answer (400 or
    // 401 with an "error") and OpenIdUnavailable for any other failed answer or one that is not
    // a JSON object.
    static TokenResponse parseTokenAnswer(const HttpAnswer &answer);
    // Whether `url` may be used: https, or http to a loopback address.
    static bool isSecureAddress(const QUrl &url);

    // How far the provider's clock may be off from this machine's in the ID token's time checks.
    static constexpr std::chrono::seconds clockSkew {120};

    // The configured issuer exactly as configured (a trailing "/" is part of it): the provider
    // must name itself the same.
    QString expectedIssuer() const;
    // Checks an ID token of this client: "iss" is the configured issuer, "aud" names the client,
    // "exp" is not more than the clock skew past `now`, and, when one was sent, "nonce" is
    // `nonce`. Throws
    // IdTokenRejected naming the failed check (never a value of the token).
    void checkIdToken(const QString &idToken, const QDateTime &now,
                      const std::optional<QString> &nonce) const;

    // Reads the configuration document; every failure (no connection, a status other than 2xx,
    // a document that is not the configured issuer's) throws OpenIdUnavailable or
    // HttpExchangeException.
    QCoro::Task<ProviderMetadata> discover();
    // The authorization-code grant with the PKCE verifier.
    QCoro::Task<TokenResponse> exchangeCode(ProviderMetadata metadata, QString code, QString redirectUri,
                                            QString codeVerifier);
    // The refresh grant. A refresh token missing from the answer is kept from `refreshToken`.
    QCoro::Task<TokenResponse> refresh(ProviderMetadata metadata, QString refreshToken);
    // Revokes a refresh token at the revocation endpoint (and with it the provider's grant);
    // nothing when the provider offers no revocation. Throws for a transport failure or an
    // answer other than 200.
    QCoro::Task<> revokeRefreshToken(ProviderMetadata metadata, QString refreshToken);
    // Revokes a token of the kind `tokenTypeHint` ("refresh_token", "access_token") the same way.
    QCoro::Task<> revokeToken(ProviderMetadata metadata, QString token, QString tokenTypeHint);

private:
    QCoro::Task<TokenResponse> postToken(QUrl tokenEndpoint, QByteArray form);

    QString m_clientId;
    QUrl m_issuer;
    HttpTimeouts m_timeouts;
};

// Form encoding of one value (everything but unreserved characters percent-encoded).
QByteArray formValue(const QString &value);
