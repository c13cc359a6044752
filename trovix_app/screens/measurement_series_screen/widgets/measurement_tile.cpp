/*
 * Paints one measurement row of the series table without widgets, except for the picture in the
 * image cell. Static helpers give the row colours, the text of each column cell and the row's
 * height, collapsed or expanded, and paint the title strip with its turning arrow. paintTitle and
 * imageCellRect both walk `columnWidths` left to right from `cellsLeft`, so the drawn texts and
 * the one picture widget line up only when both get the same vector. imageSignature and
 * createImageCell check the picture sources in the same order, so a signature always describes the
 * widget that would be built for it.
 */
#include "screens/measurement_series_screen/widgets/measurement_tile.h"

#include "config/theme/color_config.h"
#include "config/theme/theme_config.h"
#include "screens/measurement_series_screen/widgets/custom_network_image.h"
#include "util/text_format.h"
#include "widgets/shown_text.h"
#include "widgets/tapable_image.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QPixmap>

#include <optional>

QColor MeasurementTile::evenRowColor()
{
    return QColor(0xEC, 0xEE, 0xF4);
}

QColor MeasurementTile::oddRowColor()
{
    return ColorConfig::backgroundColor;
}

QColor MeasurementTile::selectedColor()
{
    return ThemeConfig::lightTheme().primary;
}

QColor MeasurementTile::textColor()
{
    return ThemeConfig::lightTheme().onSurface;
}

QColor MeasurementTile::thinDividerColor()
{
    // A 0.1 thick black line drawn one pixel wide.
    return QColor(0, 0, 0, 26);
}

namespace {

// Shown in any cell whose value is missing, so such a cell never looks blank.
const QString dash = QStringLiteral("-");

// An average with the unit of the first log that has one; the number and "?" without a unit.
QString averageText(AppLocale locale, std::optional<double> value, std::optional<Unit> unit)
{
    // A missing average gives the dash before the unit is looked at.
    if (!value) {
        return dash;
    }
    if (!unit) {
        return TextFormat::formatNumber(locale, *value) + QStringLiteral(" ?");
    }
    return TextFormat::formatUnit(locale, *unit, *value);
}

// Scans `logs` in order and returns the first unit that `unitOf` yields. Returns nullopt for an
// empty list or when no log yields one. `unitOf` decides per log, so a log without a value can be
// skipped even if it names a unit.
template<typename UnitOf> std::optional<Unit> firstUnit(const QList<MeasurementLog> &logs, UnitOf unitOf)
{
    for (const MeasurementLog &log : logs) {
        if (const std::optional<Unit> unit = unitOf(log)) {
            return unit;
        }
    }
    return std::nullopt;
}

} // namespace

// Columns without a value fall back to the dash, but serial number, calibration and sensor are
// returned as stored. The final return only runs for a column value outside the enum.
QString MeasurementTile::cellText(const Measurement &m, MeasurementColumn column, AppLocale locale)
{
    switch (column) {
    case MeasurementColumn::serialNumber:
        return m.serialNumber;
    case MeasurementColumn::additionalData:
        // Additional data that is present but empty also gives the dash.
        return m.additionalData && !m.additionalData->isEmpty() ? *m.additionalData : dash;
    case MeasurementColumn::start:
        return TextFormat::formatDateTime(m.startDateTime, locale);
    case MeasurementColumn::end:
        return TextFormat::formatDateTime(m.endDateTime, locale);
    case MeasurementColumn::calibration:
        return m.calibration;
    case MeasurementColumn::sensor:
        return m.sensor;
    case MeasurementColumn::partner:
        return m.partnerName ? *m.partnerName : dash;
    case MeasurementColumn::avgMoisture:
        // A measurement from the cloud may come without logs: no average, no unit.
        if (m.logs.isEmpty()) {
            return dash;
        }
        // The whole average takes the first log's moisture unit; the units of later logs are not
        // read here.
        return TextFormat::formatUnit(locale, m.logs.first().moistureUnit, m.avgMoisture());
    case MeasurementColumn::avgTemperature:
        if (m.logs.isEmpty()) {
            return dash;
        }
        return TextFormat::formatUnit(locale, m.logs.first().temperatureUnit, m.avgTemperature());
    case MeasurementColumn::avgBulk:
        // Bulk and atro are optional per log. Their unit comes from the first log that has a
        // value, so logs without one don't leave the average without a unit.
        return averageText(locale, m.avgBulk(), firstUnit(m.logs, [](const MeasurementLog &l) {
                               return l.bulk ? l.bulkUnit : std::nullopt;
                           }));
    case MeasurementColumn::avgAtro:
        return averageText(locale, m.avgAtro(), firstUnit(m.logs, [](const MeasurementLog &l) {
                               return l.atro ? l.atroUnit : std::nullopt;
                           }));
    case MeasurementColumn::logCount:
        // The log count is passed to the translation as parameter "n".
        return i18n::t(locale, u"screens.measurementSeriesScreen.logs",
                       {{QStringLiteral("n"), int(m.logs.size())}});
    case MeasurementColumn::image:
        return {};
    }
    return {};
}

// Collapsed, a row is just the title (50). Expanded, it is logsTop() (50+8+32+8 = 98), plus 24 per
// log, plus a divider band between logs, plus bottomSpace. For example, 3 logs give 98 + 72 + 16 +
// 8 = 194.
double MeasurementTile::rowHeight(qsizetype logCount, bool expanded)
{
    if (!expanded) {
        return titleHeight;
    }
    // The max keeps a zero count from giving minus one divider band. An expanded row without logs
    // is therefore 98 + 0 + 8 = 106.
    const double logs = double(logCount) * 24.0 + double(std::max<qsizetype>(0, logCount - 1)) * dividerBand;
    return logsTop() + logs + bottomSpace;
}

// Keeps everything from `base` except the size, which is fixed at 16 pixels.
QFont MeasurementTile::cellFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(16);
    return font;
}

// Turn 0 draws the chevron pointing down, and 0.5 rotates it 180 degrees to point up. save/restore
// keep the translation, rotation, pen and antialiasing from leaking into later painting.
void MeasurementTile::paintArrow(QPainter &painter, const QRectF &box, double turn, const QColor &color)
{
    // The toolkit's expand_more chevron, 24 wide, turned about its centre.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center());
    painter.rotate(turn * 360.0);
    QPainterPath path;
    // The 12 by 6 path is centred on the origin, so the rotation turns it in place at the box
    // centre.
    path.moveTo(-6, -3);
    path.lineTo(0, 3);
    path.lineTo(6, -3);
    QPen pen(color, 2.0);
    pen.setCapStyle(Qt::SquareCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

// Only a selected row gets a fill here; otherwise whatever the caller painted below stays visible.
// Text and arrow switch to white on the selected fill.
void MeasurementTile::paintTitle(QPainter &painter, QPointF origin, double width,
                                 const Measurement &measurement,
                                 const std::vector<std::pair<MeasurementColumn, double>> &columnWidths,
                                 const Look &look, AppLocale locale, const QFont &font)
{
    const QRectF title(origin.x(), origin.y(), width, titleHeight);
    if (look.selected) {
        painter.fillRect(title, selectedColor());
    }
    const QColor foreground = look.selected ? QColor(Qt::white) : textColor();
    // The arrow box starts at the 16 inset and is 32 wide, so it ends exactly at `cellsLeft` (48),
    // where the first cell begins.
    paintArrow(painter, QRectF(origin.x() + inset, origin.y(), arrowBox, titleHeight), look.arrowTurn,
               look.selected ? QColor(Qt::white) : QColor(Qt::black));

    const QFont cell = cellFont(font);
    const QFontMetricsF metrics(cell);
    painter.save();
    painter.setFont(cell);
    painter.setPen(foreground);
    double x = origin.x() + cellsLeft;
    // An empty clip rectangle counts as no clip, and every cell is drawn.
    const QRectF clip = painter.clipBoundingRect();
    for (const auto &[column, w] : columnWidths) {
        // A cell wholly outside the clip is skipped. For example, with the clip spanning 300 to
        // 600, a cell at x = 250 with w = 40 ends at 290 and is not drawn.
        if (column != MeasurementColumn::image
            && (clip.isEmpty() || (x < clip.right() && x + w > clip.left()))) {
            // Each cell leaves `cellPadding` free at its right: a 120 wide column gets 116 of
            // text. Narrow columns are floored at zero rather than going negative.
            const double room = std::max(0.0, w - cellPadding);
            // Cells show texts from the device, the store and the backend, of any length: one
            // line, cut to the cell.
            const QString text = ShownText::elided(metrics, cellText(measurement, column, locale), room);
            painter.drawText(QRectF(x, origin.y(), room, titleHeight),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        }
        // x advances for skipped and image columns too, so later columns keep their places.
        x += w;
    }
    painter.restore();
}

// Uses the same left-to-right walk as paintTitle, relative to the row's top left, and stops at the
// first image column. For example, with one 100 wide column before it, x = 148, giving a rectangle
// at (152, 4) that is w - 8 wide and 42 high.
QRectF MeasurementTile::imageCellRect(const std::vector<std::pair<MeasurementColumn, double>> &columnWidths)
{
    double x = cellsLeft;
    for (const auto &[column, w] : columnWidths) {
        if (column == MeasurementColumn::image) {
            return QRectF(x + imagePadding, imagePadding, std::max(0.0, w - 2 * imagePadding),
                          titleHeight - 2 * imagePadding);
        }
        x += w;
    }
    return {};
}

// The in-memory case uses the buffer's address and size, so a different picture buffer gives a
// different text. The order of the checks matches createImageCell.
QString MeasurementTile::imageSignature(const Measurement &m)
{
    if (m.imageInfo) {
        return QStringLiteral("memory:%1:%2")
            .arg(quintptr(m.imageInfo->bytes.constData()))
            .arg(m.imageInfo->bytes.size());
    }
    if (m.imageId) {
        return QStringLiteral("cloud:") + *m.imageId;
    }
    if (m.imagePath) {
        return QStringLiteral("file:") + *m.imagePath;
    }
    return {};
}

// Returns nullptr when the measurement has no picture, the same case in which imageSignature is
// empty.
QWidget *MeasurementTile::createImageCell(const Measurement &m, QWidget *parent)
{
    if (m.imageInfo) {
        return createPicture(m.imageInfo->bytes, parent);
    }
    if (m.imageId) {
        return new CustomNetworkImage(*m.imageId, parent);
    }
    if (m.imagePath) {
        return createPictureFromFile(*m.imagePath, parent);
    }
    return nullptr;
}

QWidget *MeasurementTile::createPicture(const QByteArray &bytes, QWidget *parent)
{
    return TapableImage::memory(bytes, parent);
}

QWidget *MeasurementTile::createPictureFromFile(const QString &path, QWidget *parent)
{
    return TapableImage::file(path, parent);
}
