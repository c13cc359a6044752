#include "widgets/shown_text.h"

#include <QFontMetrics>
#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace ShownText {

// One character per pixel, a few more for the ellipsis, never more than the line's bound.
qsizetype measuredLength(double width)
{
    if (!(width > 0)) {
        return 16;
    }
    return qsizetype(std::min<double>(double(maxLineLength), std::ceil(width) + 16));
}

QString elided(const QFontMetrics &metrics, const QString &text, int width)
{
    return metrics.elidedText(line(text, measuredLength(width)), Qt::ElideRight, width);
}

QString elided(const QFontMetricsF &metrics, const QString &text, double width)
{
    return metrics.elidedText(line(text, measuredLength(width)), Qt::ElideRight, width);
}

} // namespace ShownText
