/*
 * Draws a picture asset at a logical height for a given device pixel ratio. It prefers an SVG of
 * the same base name and otherwise scales the raster file. The SVG path paints into a transparent
 * image at the physical pixel height. Both paths tag the result with the ratio, so Qt shows it at
 * the logical size.
 */
#include "widgets/asset_pixmap.h"

#include "config/assets.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

QPixmap assetPixmap(const QString &asset, int logicalHeight, qreal devicePixelRatio)
{
    // A ratio below 1 (or 0) is treated as 1, and the pixel height is at least 1. For example, 24
    // logical pixels at ratio 1.5 give 36 pixels.
    const qreal ratio = std::max<qreal>(1.0, devicePixelRatio);
    const int height = std::max(1, int(std::lround(logicalHeight * ratio)));
    const QFileInfo info(asset);
    // QFileInfo reports "." as the path of a bare name, which then gets no directory prefix;
    // "icons/x.png" becomes "icons/x.svg", and completeBaseName keeps inner dots ("a.b.png" gives
    // "a.b.svg").
    const QString vector
        = assetResourcePath((info.path() == QLatin1String(".") ? QString() : info.path() + QLatin1Char('/'))
                            + info.completeBaseName() + QStringLiteral(".svg"));
    if (QFile::exists(vector)) {
        QSvgRenderer renderer(vector);
        const QSizeF natural = renderer.defaultSize();
        if (renderer.isValid() && natural.height() > 0) {
            // The width follows the SVG's own aspect ratio: a natural size of 48 x 24 at a height
            // of 36 gives 72.
            const int width = std::max(1, int(std::lround(natural.width() * height / natural.height())));
            QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setRenderHint(QPainter::TextAntialiasing);
                renderer.render(&painter);
            }
            QPixmap pixmap = QPixmap::fromImage(std::move(image));
            pixmap.setDevicePixelRatio(ratio);
            return pixmap;
        }
    }
    // Also reached when the SVG exists but is invalid or has no height.
    const QPixmap raster(assetResourcePath(asset));
    if (raster.isNull()) {
        return raster;
    }
    QPixmap pixmap = raster.scaledToHeight(height, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}
