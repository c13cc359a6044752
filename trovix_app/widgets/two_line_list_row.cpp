/*
 * Paints two-line list rows, a title above a grey subtitle with an icon at the right, in one of
 * two ways. The first paint() measures and elides the texts on every call. The second path does
 * that work once: layout() cuts and shapes the texts into glyph runs, and the second paint() only
 * draws them. Both paths place everything through geometry() and iconRect(), so a row looks the
 * same either way. A cached Layout holds only for the width, icon size and font it was built with,
 * and its offsets assume a row `height` high.
 */
#include "widgets/two_line_list_row.h"

#include "widgets/shown_text.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTextLayout>

namespace TwoLineListRow {

namespace {
const QColor subtitleColor(0x75, 0x77, 0x7F);
// Between the texts and the icon.
constexpr int iconGap = 16;

// Where the parts of a row `rowWidth` wide go, relative to its top left corner.
struct Geometry
{
    int iconLeft;
    int textLeft;
    int textWidth;
    int titleTop;
    int titleHeight;
    int subtitleTop;
    int subtitleHeight;
};

Geometry geometry(int rowWidth, int rowHeight, int iconSize, const QFontMetrics &titleMetrics,
                  const QFontMetrics &subtitleMetrics)
{
    Geometry g {};
    // The "- 1" matches QRect::right(), which is left + width - 1, so this agrees with iconRect().
    // With rowWidth 360 and iconSize 24: iconLeft = 319 and textWidth = 319 - 16 - 16 = 287. A row
    // too narrow for the icon gives a textWidth of 0, not a negative one.
    g.iconLeft = rowWidth - 1 - horizontalPadding - iconSize;
    g.textLeft = horizontalPadding;
    g.textWidth = std::max(0, g.iconLeft - iconGap - g.textLeft);
    g.titleHeight = titleMetrics.height();
    g.subtitleHeight = subtitleMetrics.height();
    const int textHeight = g.titleHeight + 2 + g.subtitleHeight;
    // The two lines, with 2 pixels between them, are centred vertically as a block. For example,
    // heights 19 and 17 give a block 38 high, so titleTop = (64 - 38) / 2 = 13 and subtitleTop =
    // 34.
    g.titleTop = (rowHeight - textHeight) / 2;
    g.subtitleTop = g.titleTop + g.titleHeight + 2;
    return g;
}

QFont sized(const QFont &font, int pixels)
{
    QFont sizedFont = font;
    sizedFont.setPixelSize(pixels);
    return sizedFont;
}

void shade(QPainter &painter, const QRect &rect, bool focused)
{
    if (focused) {
        painter.fillRect(rect, QColor(0, 0, 0, 14));
    }
}

QRect iconRect(const QRect &rect, int iconSize)
{
    const int iconLeft = rect.right() - horizontalPadding - iconSize;
    // The icon is centred vertically and assumed square, so iconSize serves as both its width and
    // its height.
    return QRect(iconLeft, rect.top() + (rect.height() - iconSize) / 2, iconSize, iconSize);
}

// The glyphs of `text` as one line cut with "…" to `width` pixels, as paint() draws it: laid out
// once when it fits, which most texts do, and cut and laid out again when it does not.
QList<QGlyphRun> shapedLine(const QString &text, const QFont &font, const QFontMetrics &metrics, int width)
{
    // Lays the text out as one unwrapped left-to-right line at the origin. The glyph runs are
    // placed relative to that origin, which is why the cached offsets can simply be added to a
    // row's corner when painting.
    const auto shape = [&font](const QString &shown, qreal *advance) {
        QTextLayout layout(shown, font);
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setPosition(QPointF(0, 0));
        layout.endLayout();
        if (advance) {
            *advance = line.horizontalAdvance();
        }
        return layout.glyphRuns();
    };
    const QString candidate = ShownText::line(text, ShownText::measuredLength(width));
    qreal advance = 0;
    QList<QGlyphRun> runs = shape(candidate, &advance);
    if (advance <= width) {
        return runs;
    }
    // Only the ShownText candidate that still overflows is elided to the width with the font's own
    // metrics, and then it is shaped a second time.
    return shape(metrics.elidedText(candidate, Qt::ElideRight, width), nullptr);
}

} // namespace

void paint(QPainter &painter, const QRect &rect, const QString &title, const QColor &titleColor,
           const QString &subtitle, const QIcon &icon, int iconSize, const QFont &font, bool focused)
{
    shade(painter, rect, focused);
    icon.paint(&painter, iconRect(rect, iconSize));

    const QFont titleFont = sized(font, 16);
    const QFont subtitleFont = sized(font, 14);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const Geometry g = geometry(rect.width(), rect.height(), iconSize, titleMetrics, subtitleMetrics);
    const int textLeft = rect.left() + g.textLeft;

    painter.setFont(titleFont);
    painter.setPen(titleColor);
    // Titles and subtitles carry names from outside, of any length: one line each, cut to fit.
    painter.drawText(QRect(textLeft, rect.top() + g.titleTop, g.textWidth, g.titleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ShownText::elided(titleMetrics, title, g.textWidth));
    painter.setFont(subtitleFont);
    painter.setPen(subtitleColor);
    painter.drawText(QRect(textLeft, rect.top() + g.subtitleTop, g.textWidth, g.subtitleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ShownText::elided(subtitleMetrics, subtitle, g.textWidth));
}

Layout layout(const QString &title, const QString &subtitle, int rowWidth, int iconSize, const QFont &font)
{
    const QFont titleFont = sized(font, 16);
    const QFont subtitleFont = sized(font, 14);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    // Uses the fixed row height, not a caller's height, so the offsets are right only for rows of
    // that height.
    const Geometry g = geometry(rowWidth, height, iconSize, titleMetrics, subtitleMetrics);
    Layout result;
    result.title = shapedLine(title, titleFont, titleMetrics, g.textWidth);
    result.subtitle = shapedLine(subtitle, subtitleFont, subtitleMetrics, g.textWidth);
    result.titleOffset = QPoint(g.textLeft, g.titleTop);
    result.subtitleOffset = QPoint(g.textLeft, g.subtitleTop);
    return result;
}

void paint(QPainter &painter, const QRect &rect, const Layout &layout, const QColor &titleColor,
           const QPixmap &icon, bool focused)
{
    shade(painter, rect, focused);
    // deviceIndependentSize() keeps a high-DPI pixmap at its logical size. Only its width is
    // passed to iconRect(), so a pixmap that is not square is centred as if it were.
    const QSize iconSize = icon.deviceIndependentSize().toSize();
    painter.drawPixmap(iconRect(rect, iconSize.width()).topLeft(), icon);
    painter.setPen(titleColor);
    for (const QGlyphRun &run : layout.title) {
        painter.drawGlyphRun(rect.topLeft() + layout.titleOffset, run);
    }
    painter.setPen(subtitleColor);
    for (const QGlyphRun &run : layout.subtitle) {
        painter.drawGlyphRun(rect.topLeft() + layout.subtitleOffset, run);
    }
}

} // namespace TwoLineListRow
