#pragma once

#include "services/url_launcher.h"

// UrlLauncher on QDesktopServices (xdg-open on Linux, the shell on Windows).
class DesktopUrlLauncher : public UrlLauncher
{
public:
    bool canLaunch(const QUrl &url) const override;
    bool launch(const QUrl &url) override;
};
