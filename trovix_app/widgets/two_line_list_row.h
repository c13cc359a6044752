#pragma once

class QColor;
class QFont;
class QIcon;
class QPainter;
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

} // namespace TwoLineListRow
