/*
 * Turns one measurement log into cell texts and paints them as one row of the expanded
 * measurement. cellText chooses the formatting for each column, and paint draws those texts left
 * to right in the order of columnWidths. Each text is elided to its cell width minus the padding.
 * Cells have the fixed tile height and are vertically centered.
 */
#include "screens/measurement_series_screen/widgets/measurement_log_tile.h"

#include "screens/measurement_series_screen/widgets/measurement_tile.h"
#include "util/text_format.h"
#include "widgets/shown_text.h"

#include <QFontMetricsF>

namespace {

// Shown wherever a log has no value for an optional field or no timestamp.
const QString dash = QStringLiteral("-");

// An optional value with an optional unit: "-" without a value, the number and "?" without a
// unit (a unit label the backend sent that the application does not know).
QString optionalValueText(AppLocale locale, std::optional<double> value, std::optional<Unit> unit)
{
    if (!value) {
        return dash;
    }
    // A value without a unit still shows its number, with " ?" appended in place of the unit.
    if (!unit) {
        return TextFormat::formatNumber(locale, *value) + QStringLiteral(" ?");
    }
    return TextFormat::formatUnit(locale, *unit, *value);
}

} // namespace

QString MeasurementLogTile::cellText(const MeasurementLog &log, MeasurementLogColumn column, AppLocale locale)
{
    switch (column) {
    case MeasurementLogColumn::pos:
        return QString::number(log.logNr);
    case MeasurementLogColumn::time:
        // A log without a timestamp shows the dash; an invalid timestamp is still handed to the
        // formatter.
        return log.timestamp ? TextFormat::formatDateTime(*log.timestamp, locale) : dash;
    case MeasurementLogColumn::moisture:
        return TextFormat::formatUnit(locale, log.moistureUnit, log.moisture);
    case MeasurementLogColumn::temperature:
        return TextFormat::formatUnit(locale, log.temperatureUnit, log.temperature);
    case MeasurementLogColumn::bulk:
        return optionalValueText(locale, log.bulk, log.bulkUnit);
    case MeasurementLogColumn::atro:
        return optionalValueText(locale, log.atro, log.atroUnit);
    }
    return {};
}

void MeasurementLogTile::paint(QPainter &painter, QPointF origin, const MeasurementLog &log,
                               const std::vector<std::pair<MeasurementLogColumn, double>> &columnWidths,
                               AppLocale locale, const QFont &font, const QColor &color)
{
    const QFont cell = MeasurementTile::cellFont(font);
    const QFontMetricsF metrics(cell);
    // Saved and restored so that the cell font and pen set here do not leak into the caller's
    // painting.
    painter.save();
    painter.setFont(cell);
    painter.setPen(color);
    double x = origin.x();
    for (const auto &[column, w] : columnWidths) {
        // Clamped at zero so that a column narrower than the padding gets an empty rectangle, not
        // a negative one. For example, a width of 120 leaves 116 for the text.
        const double room = std::max(0.0, w - cellPadding);
        const QString text = ShownText::elided(metrics, cellText(log, column, locale), room);
        painter.drawText(QRectF(x, origin.y(), room, height),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        // Advancing by the full width leaves the padding as a gap on the right of each cell.
        x += w;
    }
    painter.restore();
}
