#pragma once

#include "data/model/measurement_log.h"
#include "data/model/measurement_log_column.h"
#include "i18n/strings.h"

#include <QFont>
#include <QPainter>

#include <utility>
#include <vector>

// One log row inside an expanded measurement row. Painted, not a widget.
class MeasurementLogTile
{
public:
    MeasurementLogTile() = delete;

    static constexpr double height = 24;
    static constexpr double cellPadding = 4;

    // The text of a log cell in the interface language `locale`.
    static QString cellText(const MeasurementLog &log, MeasurementLogColumn column, AppLocale locale);

    // Paints the cells from `origin` (the first cell's left edge) in `columnWidths` order.
    static void paint(QPainter &painter, QPointF origin, const MeasurementLog &log,
                      const std::vector<std::pair<MeasurementLogColumn, double>> &columnWidths,
                      AppLocale locale, const QFont &font, const QColor &color);
};
