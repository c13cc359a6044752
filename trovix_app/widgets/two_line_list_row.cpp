#include "widgets/two_line_list_row.h"

#include "widgets/shown_text.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>

namespace TwoLineListRow {

namespace {
const QColor subtitleColor(0x75, 0x77, 0x7F);
// Between the texts and the icon.
constexpr int iconGap = 16;
} // namespace

void paint(QPainter &painter, const QRect &rect, const QString &title, const QColor &titleColor,
           const QString &subtitle, const QIcon &icon, int iconSize, const QFont &font, bool focused)
{
    if (focused) {
        painter.fillRect(rect, QColor(0, 0, 0, 14));
    }
    const int iconLeft = rect.right() - horizontalPadding - iconSize;
    icon.paint(&painter, QRect(iconLeft, rect.top() + (rect.height() - iconSize) / 2, iconSize, iconSize));

    const int textLeft = rect.left() + horizontalPadding;
    const int textWidth = std::max(0, iconLeft - iconGap - textLeft);
    QFont titleFont = font;
    titleFont.setPixelSize(16);
    QFont subtitleFont = font;
    subtitleFont.setPixelSize(14);
    const QFontMetrics titleMetrics(titleFont);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const int textHeight = titleMetrics.height() + 2 + subtitleMetrics.height();
    const int top = rect.top() + (rect.height() - textHeight) / 2;

    painter.setFont(titleFont);
    painter.setPen(titleColor);
    // Titles and subtitles carry names from outside, of any length: one line each, cut to fit.
    painter.drawText(QRect(textLeft, top, textWidth, titleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ShownText::elided(titleMetrics, title, textWidth));
    painter.setFont(subtitleFont);
    painter.setPen(subtitleColor);
    painter.drawText(QRect(textLeft, top + titleMetrics.height() + 2, textWidth, subtitleMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     ShownText::elided(subtitleMetrics, subtitle, textWidth));
}

} // namespace TwoLineListRow
