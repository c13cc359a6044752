/*
 * Paints a row of header cells and maps a pointer x back to a cell. Each cell gets bold elided
 * text, an optional sort arrow and, except the last, a grey divider. paintCells and hitTest both
 * lay cells left to right by adding widths, so they agree on each cell's span whenever they get
 * the same widths. The resize handle is the rightmost handleWidth pixels of every cell except the
 * last.
 */
#include "widgets/resizable_list_header.h"

#include <QFontMetricsF>
#include <QPainterPath>

namespace {
const QColor handleColor(0x9E, 0x9E, 0x9E);

void paintArrow(QPainter &painter, const QRectF &box, bool up)
{
    // An arrow in the style of the toolkit's arrow_upward / arrow_downward icons.
    const double s = box.width();
    const double cx = box.center().x();
    const double top = box.top() + s * 0.17;
    const double bottom = box.bottom() - s * 0.17;
    const double head = s * 0.33;
    QPainterPath path;
    if (up) {
        path.moveTo(cx, bottom);
        path.lineTo(cx, top);
        path.moveTo(cx - head, top + head);
        path.lineTo(cx, top);
        path.lineTo(cx + head, top + head);
    } else {
        path.moveTo(cx, top);
        path.lineTo(cx, bottom);
        path.moveTo(cx - head, bottom - head);
        path.lineTo(cx, bottom);
        path.lineTo(cx + head, bottom - head);
    }
    QPen pen(painter.pen().color(), s / 8.0);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}
} // namespace

QFont ResizableListHeaderBase::headerFont(const QFont &base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

void ResizableListHeaderBase::paintCells(QPainter &painter, QPointF origin, const std::vector<Cell> &cells,
                                         const QFont &font)
{
    const QFont bold = headerFont(font);
    const QFontMetricsF metrics(bold);
    painter.save();
    painter.setFont(bold);
    double x = origin.x();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Cell &cell = cells[i];
        const bool last = i + 1 == cells.size();
        const QRectF rect(x, origin.y(), cell.width, height);
        const double handle = last ? 0.0 : handleWidth;
        const double arrow = cell.arrow == Arrow::none ? 0.0 : arrowSize;
        // Text gives up room to the handle and the arrow. A 100-pixel cell with an arrow that is
        // not last keeps 100 - 12 - 16 = 72 pixels; a narrow cell clamps at 0.
        const double textRoom = std::max(0.0, cell.width - handle - arrow);
        const QString text = metrics.elidedText(cell.text, Qt::ElideRight, textRoom);
        // The arrow follows the drawn text rather than sitting at the cell's right edge.
        const double textWidth = std::min(metrics.horizontalAdvance(text), textRoom);
        painter.drawText(QRectF(rect.left(), rect.top(), textRoom, height), Qt::AlignLeft | Qt::AlignVCenter,
                         text);
        if (cell.arrow != Arrow::none) {
            const QRectF box(rect.left() + textWidth, rect.center().y() - arrowSize / 2, arrowSize,
                             arrowSize);
            paintArrow(painter, box, cell.arrow == Arrow::up);
        }
        if (!last) {
            // The divider is centred in the handle zone. For a cell spanning 0–100 it is at x 94,
            // from 4 pixels below the top to 4 above the bottom.
            const double mid = rect.right() - handleWidth / 2;
            painter.save();
            painter.setPen(QPen(handleColor, 1.0));
            painter.drawLine(QPointF(mid, rect.top() + 4), QPointF(mid, rect.bottom() - 4));
            painter.restore();
        }
        x += cell.width;
    }
    painter.restore();
}

std::optional<ResizableListHeaderBase::Hit>
ResizableListHeaderBase::hitTest(const std::vector<double> &widths, double x)
{
    // With widths {100, 100}: x 87 is cell 0 off its handle, and x 90 is cell 0 on its handle. x
    // 150 is cell 1, never on a handle because it is last. x 200 and beyond is nullopt, since each
    // right edge is exclusive.
    if (x < 0) {
        return std::nullopt;
    }
    double left = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const double right = left + widths[i];
        if (x < right) {
            const bool last = i + 1 == widths.size();
            return Hit {i, !last && x >= right - handleWidth};
        }
        left = right;
    }
    return std::nullopt;
}
