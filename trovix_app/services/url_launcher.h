#pragma once

#include <QUrl>

// The platform's handler for URLs (the system browser for web URLs).
class UrlLauncher
{
public:
    virtual ~UrlLauncher() = default;
    // Whether the platform has a handler for the URL's scheme.
    virtual bool canLaunch(const QUrl &url) const = 0;
    // Hands the URL to its handler; false when the platform refused it.
    virtual bool launch(const QUrl &url) = 0;
};
