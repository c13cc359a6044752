#pragma once

#include "data/model/measurement.h"
#include "i18n/strings.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QWidget>

#include <utility>
#include <vector>

// One measurement row of the table: its title cells, its look, and the geometry of its
// expanded part. Rows are painted by MeasurementList; nothing here is a widget, so a series
// of any length costs only the rows on screen.
class MeasurementTile
{
public:
    MeasurementTile() = delete;

    static constexpr double titleHeight = 50;
    static constexpr double inset = 16;
    static constexpr double arrowBox = 32;
    static constexpr double cellsLeft = inset + arrowBox; // 48: the header's left indent
    static constexpr double cellPadding = 4;
    static constexpr double imagePadding = 4;

    // The expanded part: divider band, log header, divider band, logs with divider bands
    // between them, space below the last.
    static constexpr double dividerBand = 8;
    static constexpr double logHeaderHeight = 32;
    static constexpr double bottomSpace = 8;

    static QColor evenRowColor(); // 0xECEEF4
    static QColor oddRowColor(); // 0xFAFAFA, the application background
    static QColor selectedColor(); // the theme's primary colour
    static QColor textColor(); // body text
    static QColor thinDividerColor(); // black, a tenth of a pixel thick

    // The text of a measurement cell in the interface language `locale`. The image column has
    // no text (it shows a picture).
    static QString cellText(const Measurement &measurement, MeasurementColumn column, AppLocale locale);

    // Height of the row without the divider that follows it.
    static double rowHeight(qsizetype logCount, bool expanded);
    // Top of the log header, relative to the row's top.
    static constexpr double logHeaderTop() { return titleHeight + dividerBand; }
    // Top of the first log, relative to the row's top.
    static constexpr double logsTop() { return titleHeight + dividerBand + logHeaderHeight + dividerBand; }

    static QFont cellFont(const QFont &base);

    struct Look
    {
        bool oddRow = false;
        bool selected = false;
        double arrowTurn = 0; // 0 collapsed, 0.5 expanded
    };

    // Paints the title area: background, arrow, one cell per column (`columnWidths` in order),
    // starting at `origin` (the row's top left corner, the 16 inset included).
    static void paintTitle(QPainter &painter, QPointF origin, double width, const Measurement &measurement,
                           const std::vector<std::pair<MeasurementColumn, double>> &columnWidths,
                           const Look &look, AppLocale locale, const QFont &font);

    // The image cell's rectangle relative to the row's top left, or an empty rectangle when the
    // image column is not shown.
    static QRectF imageCellRect(const std::vector<std::pair<MeasurementColumn, double>> &columnWidths);

    // The picture of the image cell, first match wins: the picked picture in memory, the cloud
    // picture by id, the local file. Empty when the measurement has none; otherwise a text that
    // changes when the picture changes.
    static QString imageSignature(const Measurement &measurement);
    // The widget of the image cell (for a measurement with a non-empty signature).
    static QWidget *createImageCell(const Measurement &measurement, QWidget *parent);
    // A tappable picture of bytes or of a file.
    static QWidget *createPicture(const QByteArray &bytes, QWidget *parent);
    static QWidget *createPictureFromFile(const QString &path, QWidget *parent);

    // Paints the drop-down arrow turned by `turn` (a fraction of a full turn).
    static void paintArrow(QPainter &painter, const QRectF &box, double turn, const QColor &color);
};
