#pragma once

#include <QCoroTask>
#include <QString>

#include <stdexcept>

// Opening a URL with the platform's default handler (the system browser for web URLs).
class UrlUtil
{
public:
    UrlUtil() = delete;

    // Parses `url` and opens it through the registered UrlLauncher. Fails with
    // std::runtime_error "Could not launch <url>" when the URL cannot be opened.
    static QCoro::Task<> launchUrl(QString url);
};
