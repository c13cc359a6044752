#pragma once

#include <QColor>
#include <QPainterPath>
#include <QSizeF>

class QPainter;

// The dashed frame around the image pick field's box: dashes of 5 every 8 along each side,
// 1 outside the box, stroked once in grey #9E9E9E with width 2.0. The last dash of a side may
// run past the corner.
class DottedBorderPainter
{
public:
    static constexpr double gap = 1.0;
    static constexpr double dashLength = 5.0;
    static constexpr double dashSpace = 3.0;
    static constexpr double strokeWidth = 2.0;
    static QColor color() { return QColor(0x9E, 0x9E, 0x9E); }

    // The frame of a box of `size` whose top left corner is at (0, 0).
    static QPainterPath path(QSizeF size);
    // Strokes path(size) with the grey pen.
    static void paint(QPainter &painter, QSizeF size);
};
