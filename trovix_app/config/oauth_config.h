#pragma once

#include <QString>
#include <QUrl>

// The identity provider the application signs in with (fixed in the build).
struct OAuthConfig
{
    QString clientId;
    // The realm of the identity provider: its host (a build setting) with "/realms/prod-trovix".
    QUrl issuerUrl;
    // Loopback port of the browser sign-in's redirect.
    int redirectPort = 0;

    static OAuthConfig production();

    friend bool operator==(const OAuthConfig &, const OAuthConfig &) = default;
};
