#include "services/impl/desktop_url_launcher.h"

#include <QDesktopServices>

bool DesktopUrlLauncher::canLaunch(const QUrl &url) const
{
    // The desktop opens web and mail links and local files; other schemes depend on handlers
    // that Qt cannot query, so they are refused rather than handed to an unknown program.
    static const QStringList schemes {QStringLiteral("http"), QStringLiteral("https"),
                                      QStringLiteral("mailto"), QStringLiteral("file")};
    return url.isValid() && schemes.contains(url.scheme().toLower());
}

bool DesktopUrlLauncher::launch(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}
