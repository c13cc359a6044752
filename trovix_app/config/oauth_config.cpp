/*
 * Builds the production sign-in settings from the build's identity provider host, with trailing
 * slashes trimmed so the realm path joins with exactly one slash.
 */
#include "config/oauth_config.h"

#include "build_config.h"

OAuthConfig OAuthConfig::production()
{
    QString host = QString::fromUtf8(BuildConfig::identityProviderHost);
    while (host.endsWith(QLatin1Char('/'))) {
        host.chop(1);
    }
    return OAuthConfig {QStringLiteral("trovix-app"), QUrl(host + QStringLiteral("/realms/prod-trovix")),
                        4200};
}
