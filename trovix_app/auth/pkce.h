#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The secrets of one authorization-code flow with PKCE (S256).
struct PkceFlow
{
    QString state;
    QString codeVerifier;
    QString codeChallenge;
    // Sent with the request and expected back in the ID token: that token answers this sign-in.
    QString nonce;

    // A fresh flow: a 20-character state, a 50-character verifier and a 32-character nonce,
    // each drawn from the 62 letters and digits by the system's cryptographically secure
    // generator.
    static PkceFlow create();
    // SHA-256 of the verifier, Base64url without "=" padding.
    static QString challengeOf(const QString &verifier);
    // `length` letters and digits from QRandomGenerator::system().
    static QString randomText(int length);
};

// The scopes asked for: "openid", "profile" and "email", in that order, as far as the provider
// lists them. A provider that does not list its scopes gets all three.
QStringList requestedScopes(const std::optional<QStringList> &scopesSupported);

// The provider's authorization endpoint with the query of the authorization request.
QUrl authorizationUrl(const QUrl &authorizationEndpoint, const QString &clientId, const QStringList &scopes,
                      const QString &redirectUri, const PkceFlow &flow);
