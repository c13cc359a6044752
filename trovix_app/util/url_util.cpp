/*
 * launchUrl throws one runtime_error whether the URL fails strict parsing, has no scheme, or the
 * located UrlLauncher cannot or does not open it.
 */
#include "util/url_util.h"

#include "service_locator.h"
#include "services/url_launcher.h"

#include <QUrl>

QCoro::Task<> UrlUtil::launchUrl(QString url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    auto launcher = locator<UrlLauncher>();
    if (!parsed.isValid() || parsed.scheme().isEmpty() || !launcher->canLaunch(parsed)
        || !launcher->launch(parsed)) {
        throw std::runtime_error(("Could not launch " + url).toStdString());
    }
    co_return;
}
