#pragma once

#include <QPixmap>
#include <QString>

// A picture asset drawn `logicalHeight` high (its width following its aspect ratio) for a screen
// of `devicePixelRatio`, so that it stays sharp at every scale: an SVG of the same name beside a
// raster asset ("x.png" -> "x.svg") is drawn at the screen's resolution; a raster asset alone is
// scaled to it. A missing asset gives a null pixmap.
QPixmap assetPixmap(const QString &asset, int logicalHeight, qreal devicePixelRatio);
