#pragma once

#include "data/model/chart_axis.h"
#include "data/model/measurement.h"
#include "i18n/strings.h"

#include <QColor>
#include <QDateTime>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The numbers behind the log chart of one measurement: value ranges, the right series scaled onto
// the left range, grid lines, axis titles and labels, legend rows, and the hit test and texts of
// the tooltip. Pure values; the view only maps them to pixels and paints them.
namespace LogChart {

inline constexpr double emptyRangeSpan = 10.0;
inline constexpr qint64 oneDayMs = 86'400'000;
inline constexpr int valueIntervals = 10;
inline constexpr int timeIntervals = 16;
// How far (in pixels) the pointer may be from a point for it to count as touched.
inline constexpr double touchThreshold = 10.0;
// A time label closer than this (in pixels) to an end of the axis is left out, unless it lies
// exactly at that end.
inline constexpr double timeLabelEndMargin = 10.0;

// The colour of an axis' line, dots and legend dot.
QColor axisColor(ChartAxis axis);
// "Temperature", "Moisture", ... in the given language.
QString axisName(ChartAxis axis, AppLocale locale);
// The unit of the axis' quantity on one log; none where the log has no unit for it.
std::optional<Unit> axisUnit(const MeasurementLog &log, ChartAxis axis);

// A number rounded to one decimal and written with exactly one decimal ("20.0").
QString oneDecimal(double value);

// The most decimals an axis label gets, however close its neighbours lie.
inline constexpr int maxLabelDecimals = 6;
// The value labels of one axis ("20.3 °C"): one decimal, unless two neighbouring values would
// read the same with it; then every label of the axis gets the fewest decimals with which no
// two neighbours read the same.
QStringList axisLabels(const std::vector<double> &values, const QString &unit);

struct Series
{
    ChartAxis axis = ChartAxis::temperature;
    QString name;
    // The label of the one unit the axis has over all logs, or "?" for none or several.
    QString unit;
    QColor color;
    // Its own value range [min, max] (never empty).
    double min = 0;
    double max = emptyRangeSpan;
    // (time in ms, stored value), in log order.
    std::vector<QPointF> values;
    // Where the points are drawn: (time in ms, height on the left range). Equal to values for the
    // left series.
    std::vector<QPointF> points;

    // "Temperature (°C)".
    QString title() const { return name + QStringLiteral(" (") + unit + QLatin1Char(')'); }
};

struct GridLine
{
    double value = 0;
    double width = 0.4;
};

struct TimeTick
{
    double x = 0;
    QString label;
};

struct LegendRow
{
    QString name;
    QColor color;
};

// One touched point: which series (0 left, 1 right) and the index of the point in it.
struct Hit
{
    int series = 0;
    int index = 0;
    bool operator==(const Hit &) const = default;
};

class Model
{
public:
    // The chart of `measurement` with the given axes; texts in `locale`.
    static Model build(const Measurement &measurement, ChartAxis leftAxis, std::optional<ChartAxis> rightAxis,
                       AppLocale locale);

    double minX() const { return m_minX; }
    double maxX() const { return m_maxX; }
    // The chart's Y range is the left range.
    double minY() const { return m_left.min; }
    double maxY() const { return m_left.max; }

    const Series &left() const { return m_left; }
    const std::optional<Series> &right() const { return m_right; }

    // The heights of the value labels: minY to maxY in ten steps, both ends included.
    const std::vector<double> &valueTicks() const { return m_valueTicks; }
    // "20.0 °C" at each value tick.
    const QStringList &leftLabels() const { return m_leftLabels; }
    // The right value at each value tick ("10.0 %"); empty without a right axis.
    const QStringList &rightLabels() const { return m_rightLabels; }

    // Dashed grid lines (the ends included; the frame is drawn over them).
    const std::vector<GridLine> &horizontalGridLines() const { return m_horizontalGrid; }
    const std::vector<double> &verticalGridLines() const { return m_verticalGrid; }

    // minX to maxX in sixteen steps, both ends included, with their date-time labels.
    const std::vector<TimeTick> &timeTicks() const { return m_timeTicks; }
    // The ticks whose labels are shown on an axis `axisLength` pixels long.
    std::vector<TimeTick> visibleTimeTicks(double axisLength) const;

    const std::vector<LegendRow> &legendRows() const { return m_legendRows; }

    // The right value at a drawn height: (h - minL) / (maxL - minL) * (maxR - minR) + minR.
    double rightValueAt(double height) const;

    // Pixel position of a chart value inside `plot`.
    QPointF toPixel(QPointF value, const QRectF &plot) const;

    // The touched points for a pointer at `pointer` over `plot`: per series (left first) the point
    // horizontally nearest to the pointer, when it lies within the touch threshold.
    std::vector<Hit> hitTest(QPointF pointer, const QRectF &plot) const;
    // The tooltip of the touched points: the moment of the first, a blank line, then one line per
    // point ("Temperature 20.5 °C").
    QString tooltipText(const std::vector<Hit> &hits) const;
    // The chart value of a touched point as drawn.
    QPointF pointOf(const Hit &hit) const;

    // A frame between `from` (t = 0) and this model (t = 1): ranges and the heights of series whose
    // point counts agree move linearly; everything else is already this model's.
    Model interpolatedFrom(const Model &from, double t) const;

private:
    QString formatMoment(double ms) const;
    const Series *series(int index) const;

    double m_minX = 0;
    double m_maxX = oneDayMs;
    Series m_left;
    std::optional<Series> m_right;
    std::vector<double> m_valueTicks;
    QStringList m_leftLabels;
    QStringList m_rightLabels;
    std::vector<GridLine> m_horizontalGrid;
    std::vector<double> m_verticalGrid;
    std::vector<TimeTick> m_timeTicks;
    std::vector<LegendRow> m_legendRows;
    AppLocale m_locale = AppLocale::en;
    // The times are shown in the zone the measurement's own times carry (UTC for device values),
    // so the labels show the stored fields.
    QDateTime m_timeReference;
};

} // namespace LogChart
