/*
 * Builds the dashed frame as separate segments along the top, right, bottom and left sides, `gap`
 * outside the box, and strokes them inside a saved painter state.
 */
#include "util/dotted_border_painter.h"

#include <QPainter>
#include <QPen>

QPainterPath DottedBorderPainter::path(QSizeF size)
{
    const double w = size.width();
    const double h = size.height();
    const double o = gap;
    const double step = dashLength + dashSpace;
    QPainterPath path;
    // Dashes start at 0 and repeat every dashLength + dashSpace = 8. For a width of 20 they start
    // at 0, 8 and 16, and the last runs from 16 to 21, past the corner.
    for (double x = 0; x < w; x += step) {
        path.moveTo(x, -o);
        path.lineTo(x + dashLength, -o);
    }
    for (double y = 0; y < h; y += step) {
        path.moveTo(w + o, y);
        path.lineTo(w + o, y + dashLength);
    }
    for (double x = 0; x < w; x += step) {
        path.moveTo(x, h + o);
        path.lineTo(x + dashLength, h + o);
    }
    for (double y = 0; y < h; y += step) {
        path.moveTo(-o, y);
        path.lineTo(-o, y + dashLength);
    }
    return path;
}

void DottedBorderPainter::paint(QPainter &painter, QSizeF size)
{
    // Saving and restoring keeps the caller's pen, brush and render hints unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(color(), strokeWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path(size));
    painter.restore();
}
