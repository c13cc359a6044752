/*
 * Loads each SVG icon file from the compiled-in resources once, keeps its text in a function-local
 * cache shared by every icon, and recolours it by swapping the black colour text for the requested
 * colour before rendering. ColoredSvgIconEngine stores only an asset name and a colour and renders
 * the SVG again on every paint, so an icon stays sharp at any size. Its pixmap requests go through
 * scaledPixmap, which paints into a transparent picture sized in device pixels. The WorkspaceIcons
 * functions wrap this engine: exists checks that the text parses, icon hands a new engine to a
 * QIcon, and pixmap renders that icon once.
 */
#include "screens/measurement_series_screen/widgets/workspace_icons.h"

#include "config/assets.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// The file's text with its drawing colour (black) replaced.
QByteArray coloredSvg(const QString &asset, const QColor &color)
{
    // Keyed by asset name only. A file that cannot be opened is cached as an empty array, so it is
    // not read again and it never renders.
    static QHash<QString, QByteArray> cache;
    auto it = cache.find(asset);
    if (it == cache.end()) {
        QFile file(assetResourcePath(asset));
        it = cache.insert(asset, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    QByteArray svg = *it;
    // Black needs no replacement, because its hex name is the same text that is being replaced.
    if (color != QColor(Qt::black)) {
        svg.replace("#000000", color.name(QColor::HexRgb).toLatin1());
    }
    return svg;
}

class ColoredSvgIconEngine : public QIconEngine
{
public:
    ColoredSvgIconEngine(QString asset, QColor color)
        : m_asset(std::move(asset))
        , m_color(color)
    { }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = m_color;
        if (mode == QIcon::Disabled) {
            // A disabled icon is painted at 0.38 opacity; the alpha is applied through the painter
            // below, not written into the SVG.
            color.setAlphaF(0.38f);
        }
        // rgb() gives the colour fully opaque, so the SVG text always carries a plain six-digit
        // colour; any transparency comes only from the painter's opacity.
        QSvgRenderer renderer(coloredSvg(m_asset, QColor(color.rgb())));
        if (!renderer.isValid()) {
            return;
        }
        painter->save();
        if (color.alpha() < 255) {
            painter->setOpacity(color.alphaF());
        }
        renderer.render(painter, QRectF(rect));
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // Sized in device pixels: a 24×24 request at scale 2 gives a 48×48 picture, and the ratio
        // set below brings it back to 24×24 logical pixels.
        QPixmap picture(size * scale);
        picture.fill(Qt::transparent);
        {
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            paint(&painter, QRect(QPoint(0, 0), picture.size()), mode, state);
        }
        picture.setDevicePixelRatio(scale);
        return picture;
    }

    QIconEngine *clone() const override { return new ColoredSvgIconEngine(m_asset, m_color); }
    QString key() const override { return QStringLiteral("ColoredSvgIconEngine"); }

private:
    QString m_asset;
    QColor m_color;
};

} // namespace

namespace WorkspaceIcons {

bool exists(const QString &asset)
{
    // Black keeps the file's text as it is, so this only tests whether the cached text parses as
    // SVG.
    QSvgRenderer renderer(coloredSvg(asset, Qt::black));
    return renderer.isValid();
}

QIcon icon(const QString &asset, const QColor &color)
{
    return QIcon(new ColoredSvgIconEngine(asset, color));
}

QPixmap pixmap(const QString &asset, const QColor &color, QSize size, qreal devicePixelRatio)
{
    return icon(asset, color).pixmap(size, devicePixelRatio);
}

} // namespace WorkspaceIcons
