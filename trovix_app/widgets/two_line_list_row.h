#pragma once

#include <QGlyphRun>
#include <QList>
#include <QPoint>

class QColor;
class QFont;
class QIcon;
class QPainter;
class QPixmap;
class QRect;
class QString;

// The look of a row of the administration lists, painted by the list rather than built from
// widgets: a title in 16 px type, below it a grey subtitle in 14 px, both cut with "…" where
// they are too long, and an icon at the right end; a row chosen with the keyboard is shaded.
namespace TwoLineListRow {

inline constexpr int height = 64;
inline constexpr int horizontalPadding = 16;

void paint(QPainter &painter, const QRect &rect, const QString &title, const QColor &titleColor,
           const QString &subtitle, const QIcon &icon, int iconSize, const QFont &font, bool focused);

// A row's texts cut and shaped for one row width and font, so that a list that keeps it paints
// the row again (scrolling, a repaint) without measuring, cutting or shaping the texts anew.
struct Layout
{
    QList<QGlyphRun> title;
    QList<QGlyphRun> subtitle;
    // Where the texts' lines start, relative to the row's top left corner.
    QPoint titleOffset;
    QPoint subtitleOffset;
};

// The layout of a row `height` high and `rowWidth` wide, with an icon `iconSize` wide: the same
// texts, cuts and places as paint() above.
Layout layout(const QString &title, const QString &subtitle, int rowWidth, int iconSize, const QFont &font);

// Paints a row laid out by layout() for `rect`'s width into `rect`; `icon` is drawn at its
// own size.
void paint(QPainter &painter, const QRect &rect, const Layout &layout, const QColor &titleColor,
           const QPixmap &icon, bool focused);

} // namespace TwoLineListRow
