/*
 * Paints a grey box of legend rows, each a coloured dot followed by its name. The size comes from
 * the font metrics in `sizeHint`. `setRows` resizes the widget to that size itself, so it fits its
 * rows even outside a layout.
 */
#include "screens/measurement_log_chart_screen/widgets/chart_legend.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace {

constexpr int padding = 4;
constexpr int dotSize = 12;
constexpr int dotSpacing = 8;
constexpr int rowSpacing = 4;
// The palette's grey 200.
const QColor background(0xEEEEEE);

} // namespace

ChartLegend::ChartLegend(QWidget *parent)
    : QWidget(parent)
{
    // Pointer events go through to the widgets beneath, so the chart under the legend still sees
    // hover and clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChartLegend::setRows(std::vector<LogChart::LegendRow> rows)
{
    m_rows = std::move(rows);
    updateGeometry();
    resize(sizeHint());
    update();
}

QSize ChartLegend::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A row is as tall as the dot or the text, whichever is taller: with text 15 px high, a row is
    // 15 px.
    const int rowHeight = std::max(dotSize, metrics.height());
    int width = 0;
    for (const LogChart::LegendRow &row : m_rows) {
        width = std::max(width, dotSize + dotSpacing + metrics.horizontalAdvance(row.name));
    }
    const int rows = static_cast<int>(m_rows.size());
    // Two rows of 15 px give 15 + 15 + 4 = 34, and with the padding the box is 42 px high. No rows
    // give a height of 0 plus the padding.
    const int height = rows * rowHeight + std::max(0, rows - 1) * rowSpacing;
    return {width + 2 * padding, height + 2 * padding};
}

void ChartLegend::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(rect(), background);

    const QFontMetrics metrics(font());
    const int rowHeight = std::max(dotSize, metrics.height());
    int top = padding;
    for (const LogChart::LegendRow &row : m_rows) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(row.color);
        // The dot is centred vertically in its row: with 15 px rows it starts 1.5 px below the
        // row's top.
        painter.drawEllipse(QRectF(padding, top + (rowHeight - dotSize) / 2.0, dotSize, dotSize));
        painter.setPen(QColor(Qt::black));
        painter.drawText(QRect(padding + dotSize + dotSpacing, top, width(), rowHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, row.name);
        top += rowHeight + rowSpacing;
    }
}
