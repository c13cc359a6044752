#pragma once

#include <QString>

// Asset files are compiled in as Qt resources under their asset names:
// "assets/orvane_logo_text.jpg" is read from ":/assets/orvane_logo_text.jpg".
inline QString assetResourcePath(const QString &asset)
{
    return QStringLiteral(":/") + asset;
}
