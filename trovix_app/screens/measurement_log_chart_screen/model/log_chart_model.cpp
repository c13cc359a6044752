/*
 * Turns a measurement's logs into a chart model: a left series drawn on its own value range and an
 * optional right series rescaled into that same range, together with value ticks, grid lines, axis
 * labels, time ticks and legend rows. The view maps values to pixels with toPixel, finds the
 * nearest points under a pointer with hitTest, writes tooltips from those hits and animates
 * between two models with interpolatedFrom. rightValueAt turns a drawn height back into a
 * right-axis value, the inverse of the rescaling done in build. Time labels are formatted in the
 * same kind of zone as the measurement's start.
 */
#include "screens/measurement_log_chart_screen/model/log_chart_model.h"

#include "extensions/double_extension.h"
#include "util/text_format.h"

#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace LogChart {

namespace {

// Used as the unit when the logs name no unit or more than one.
const QString unknownUnit = QStringLiteral("?");

// The main shades of the palette's red, blue, green and purple.
constexpr QRgb red = 0xF44336;
constexpr QRgb blue = 0x2196F3;
constexpr QRgb green = 0x4CAF50;
constexpr QRgb purple = 0x9C27B0;

// A linear blend where t of 0 gives from and t of 1 gives to, e.g. lerp(10, 20, 0.25) = 12.5.
double lerp(double from, double to, double t)
{
    return from + (to - from) * t;
}

// A moment in the same kind of zone as `reference`, so that its fields are read as stored.
QDateTime momentLike(qint64 ms, const QDateTime &reference)
{
    switch (reference.timeSpec()) {
    case Qt::TimeZone:
        return QDateTime::fromMSecsSinceEpoch(ms, reference.timeZone());
    case Qt::OffsetFromUTC:
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, reference.offsetFromUtc());
    case Qt::LocalTime:
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    case Qt::UTC:
        break;
    }
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

// `count` equal steps from `min` to `max`, both ends included; the last one is `max` exactly.
std::vector<double> steps(double min, double max, int count)
{
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(count) + 1);
    // With count 4 from 0 to 10 the step is 2.5, giving 0, 2.5, 5 and 7.5; 10 is then pushed as it
    // is rather than computed, so rounding cannot miss max.
    const double step = (max - min) / count;
    for (int i = 0; i < count; ++i) {
        values.push_back(min + i * step);
    }
    values.push_back(max);
    return values;
}

Series makeSeries(const Measurement &measurement, ChartAxis axis, AppLocale locale)
{
    Series series;
    series.axis = axis;
    series.name = axisName(axis, locale);
    series.color = axisColor(axis);

    // Collects the units of all logs that name one; the unit label is used only when exactly one
    // distinct unit appears.
    std::set<Unit> units;
    series.values.reserve(static_cast<std::size_t>(measurement.logs.size()));
    for (const MeasurementLog &log : measurement.logs) {
        if (const std::optional<Unit> unit = axisUnit(log, axis)) {
            units.insert(*unit);
        }
        const auto [x, y] = log.getChartAxisValue(axis);
        // A value that is not a finite number has no place on the axis (it would void the range).
        if (x && y && std::isfinite(*y)) {
            series.values.emplace_back(static_cast<double>(*x), *y);
        }
    }
    series.unit = units.size() == 1 ? label(*units.begin()) : unknownUnit;

    if (!series.values.empty()) {
        const auto [lowest, highest] = std::minmax_element(
            series.values.begin(), series.values.end(), [](QPointF a, QPointF b) { return a.y() < b.y(); });
        series.min = lowest->y();
        series.max = highest->y();
        // A flat series would have a zero span, and both the rescaling in build and rightValueAt
        // divide by the span, so max is widened by emptyRangeSpan.
        if (series.min == series.max) {
            series.max = series.min + emptyRangeSpan;
        }
    }
    // points start equal to values; build later rescales the right series' points, while values
    // keep the raw readings for the tooltip.
    series.points = series.values;
    return series;
}

} // namespace

QColor axisColor(ChartAxis axis)
{
    switch (axis) {
    case ChartAxis::temperature:
        return QColor(red);
    case ChartAxis::moisture:
        return QColor(blue);
    case ChartAxis::bulk:
        return QColor(green);
    case ChartAxis::atro:
        return QColor(purple);
    }
    // Reached only for a value outside the enum's named cases.
    return QColor(red);
}

QString axisName(ChartAxis axis, AppLocale locale)
{
    return i18n::t(locale, translationKey(axis));
}

std::optional<Unit> axisUnit(const MeasurementLog &log, ChartAxis axis)
{
    switch (axis) {
    case ChartAxis::temperature:
        return log.temperatureUnit;
    case ChartAxis::moisture:
        return log.moistureUnit;
    case ChartAxis::bulk:
        return log.bulkUnit;
    case ChartAxis::atro:
        return log.atroUnit;
    }
    return std::nullopt;
}

QString oneDecimal(double value)
{
    const double rounded = DoubleExtension::toPrecision(value);
    if (!std::isfinite(rounded)) {
        return DoubleExtension::toShortestString(rounded);
    }
    // -0.04 rounds to -0.0; the label reads "0.0".
    return QString::number(rounded == 0.0 ? 0.0 : rounded, 'f', 1);
}

namespace {
// `value` rounded to `decimals` (ties away from zero, as with one decimal) and written with
// exactly that many; zero never carries a minus.
QString withDecimals(double value, int decimals)
{
    if (decimals <= 1) {
        return oneDecimal(value);
    }
    // E.g. 0.125 with 2 decimals: 12.5 rounds away from zero to 13, giving "0.13".
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (!std::isfinite(rounded)) {
        return DoubleExtension::toShortestString(value);
    }
    // Assigning a plain zero drops the sign of -0.0, which compares equal to 0.0.
    if (rounded == 0.0) {
        rounded = 0.0;
    }
    return QString::number(rounded, 'f', decimals);
}
} // namespace

QStringList axisLabels(const std::vector<double> &values, const QString &unit)
{
    QStringList texts;
    // Tries 1, 2 and more decimals until no two neighbouring labels read the same, e.g. ticks
    // 1.00, 1.02, 1.04 all read 1.0 with one decimal but differ with two; if they still clash at
    // maxLabelDecimals, that last attempt is kept.
    for (int decimals = 1; decimals <= maxLabelDecimals; ++decimals) {
        texts.clear();
        bool apart = true;
        for (double value : values) {
            texts.append(withDecimals(value, decimals));
            // Each new label is compared only with the one just before it.
            apart = apart && (texts.size() < 2 || texts.at(texts.size() - 2) != texts.constLast());
        }
        if (apart) {
            break;
        }
    }
    for (QString &text : texts) {
        text += QLatin1Char(' ') + unit;
    }
    return texts;
}

Model Model::build(const Measurement &measurement, ChartAxis leftAxis, std::optional<ChartAxis> rightAxis,
                   AppLocale locale)
{
    Model model;
    model.m_locale = locale;
    model.m_timeReference = measurement.startDateTime;

    // An end before the start would mirror the time axis: the axis runs from the earlier to the
    // later of the two.
    qint64 start = measurement.startDateTime.toMSecsSinceEpoch();
    qint64 end = measurement.endDateTime.toMSecsSinceEpoch();
    if (end < start) {
        std::swap(start, end);
    }
    // A zero-length measurement would give a zero time span, which toPixel and hitTest divide by,
    // so one day is added.
    if (start == end) {
        end = start + oneDayMs;
    }
    model.m_minX = static_cast<double>(start);
    model.m_maxX = static_cast<double>(end);

    model.m_left = makeSeries(measurement, leftAxis, locale);
    const double minL = model.m_left.min;
    const double maxL = model.m_left.max;

    if (rightAxis) {
        Series right = makeSeries(measurement, *rightAxis, locale);
        const double spanR = right.max - right.min;
        for (QPointF &point : right.points) {
            // Maps the right range onto the left one, e.g. a right range of 0 to 100 drawn on a
            // left range of 10 to 30 puts 50 at (50 - 0) / 100 * 20 + 10 = 20.
            point.setY((point.y() - right.min) / spanR * (maxL - minL) + minL);
        }
        model.m_right = std::move(right);
    }

    model.m_valueTicks = steps(minL, maxL, valueIntervals);
    std::vector<double> rightValues;
    for (double height : model.m_valueTicks) {
        if (model.m_right) {
            // The right labels are the right-axis values at the heights of the left ticks, so both
            // axes share one grid.
            rightValues.push_back(model.rightValueAt(height));
        }
        const bool atZero = DoubleExtension::toPrecision(height) == 0.0;
        // Heights that round to zero get the stronger value, so the zero line stands out from the
        // other grid lines.
        model.m_horizontalGrid.push_back(GridLine {height, atZero ? 1.0 : 0.4});
    }
    model.m_leftLabels = axisLabels(model.m_valueTicks, model.m_left.unit);
    if (model.m_right) {
        model.m_rightLabels = axisLabels(rightValues, model.m_right->unit);
    }

    model.m_verticalGrid = steps(model.m_minX, model.m_maxX, timeIntervals);
    for (double x : model.m_verticalGrid) {
        model.m_timeTicks.push_back(TimeTick {x, model.formatMoment(x)});
    }

    model.m_legendRows.push_back(LegendRow {model.m_left.name, model.m_left.color});
    // The same quantity on both axes gives only one legend row.
    if (model.m_right && model.m_right->axis != leftAxis) {
        model.m_legendRows.push_back(LegendRow {model.m_right->name, model.m_right->color});
    }
    return model;
}

std::vector<TimeTick> Model::visibleTimeTicks(double axisLength) const
{
    std::vector<TimeTick> visible;
    const double span = m_maxX - m_minX;
    for (const TimeTick &tick : m_timeTicks) {
        const double position = (tick.x - m_minX) / span * axisLength;
        const bool atAnEnd = tick.x == m_minX || tick.x == m_maxX;
        // The ticks at either end are always kept; an inner tick is dropped when its position is
        // closer than timeLabelEndMargin to either end of the axis.
        if (atAnEnd || (position >= timeLabelEndMargin && axisLength - position >= timeLabelEndMargin)) {
            visible.push_back(tick);
        }
    }
    return visible;
}

double Model::rightValueAt(double height) const
{
    if (!m_right) {
        return height;
    }
    // Inverse of the rescaling in build: with a drawn range of 10 to 30 and a right range of 0 to
    // 100, height 20 gives (20 - 10) / 20 * 100 + 0 = 50.
    return (height - minY()) / (maxY() - minY()) * (m_right->max - m_right->min) + m_right->min;
}

QPointF Model::toPixel(QPointF value, const QRectF &plot) const
{
    const double x = plot.left() + (value.x() - m_minX) / (m_maxX - m_minX) * plot.width();
    // Pixel y grows downward, so minY lands on the plot's bottom edge.
    const double y = plot.bottom() - (value.y() - minY()) / (maxY() - minY()) * plot.height();
    return {x, y};
}

const Series *Model::series(int index) const
{
    if (index == 0) {
        return &m_left;
    }
    if (index == 1 && m_right) {
        return &*m_right;
    }
    return nullptr;
}

std::vector<Hit> Model::hitTest(QPointF pointer, const QRectF &plot) const
{
    std::vector<Hit> hits;
    // A pointer up to touchThreshold outside the plot still counts; an empty plot gives no hits.
    if (plot.isEmpty()
        || !plot.adjusted(-touchThreshold, -touchThreshold, touchThreshold, touchThreshold)
                .contains(pointer)) {
        return hits;
    }
    const double scale = plot.width() / (m_maxX - m_minX);
    for (int s = 0; s < 2; ++s) {
        const Series *current = series(s);
        if (!current) {
            continue;
        }
        int best = -1;
        double bestDistance = touchThreshold;
        const std::vector<QPointF> &points = current->points;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double distance = std::abs(plot.left() + (points[i].x() - m_minX) * scale - pointer.x());
            // Only the horizontal distance counts; on a tie the earlier point stays, and a point
            // exactly at the threshold is taken only while no point has been found yet.
            if (distance < bestDistance || (best < 0 && distance == bestDistance)) {
                best = static_cast<int>(i);
                bestDistance = distance;
            }
        }
        if (best >= 0) {
            hits.push_back(Hit {s, best});
        }
    }
    return hits;
}

QPointF Model::pointOf(const Hit &hit) const
{
    const Series *current = series(hit.series);
    if (!current || hit.index < 0 || static_cast<std::size_t>(hit.index) >= current->points.size()) {
        return {};
    }
    return current->points[static_cast<std::size_t>(hit.index)];
}

QString Model::tooltipText(const std::vector<Hit> &hits) const
{
    QStringList items;
    for (const Hit &hit : hits) {
        const Series *current = series(hit.series);
        if (!current || hit.index < 0 || static_cast<std::size_t>(hit.index) >= current->points.size()) {
            continue;
        }
        const auto index = static_cast<std::size_t>(hit.index);
        QString item;
        if (items.isEmpty()) {
            // The moment is written once, from the first valid hit, followed by a blank line.
            item = formatMoment(current->points[index].x()) + QStringLiteral("\n\n");
        }
        // The left series shows its raw reading, while the right one is converted back from its
        // drawn height and so is rounded to one decimal.
        const QString value = hit.series == 0 ? DoubleExtension::toShortestString(current->values[index].y())
                                              : oneDecimal(rightValueAt(current->points[index].y()));
        item += current->name + QLatin1Char(' ') + value + QLatin1Char(' ') + current->unit;
        items.append(item);
    }
    return items.join(QLatin1Char('\n'));
}

Model Model::interpolatedFrom(const Model &from, double t) const
{
    // A t of 1 or more ends the animation on this model itself.
    if (t >= 1.0) {
        return *this;
    }
    Model frame = *this;
    frame.m_left.min = lerp(from.m_left.min, m_left.min, t);
    frame.m_left.max = lerp(from.m_left.max, m_left.max, t);
    const auto movePoints = [t](std::vector<QPointF> &points, const std::vector<QPointF> &start) {
        // When the point counts differ, the points are left at their end positions.
        if (start.size() != points.size()) {
            return;
        }
        for (std::size_t i = 0; i < points.size(); ++i) {
            points[i] = QPointF(lerp(start[i].x(), points[i].x(), t), lerp(start[i].y(), points[i].y(), t));
        }
    };
    movePoints(frame.m_left.points, from.m_left.points);
    if (frame.m_right && from.m_right) {
        movePoints(frame.m_right->points, from.m_right->points);
    }
    // Ticks are recomputed from the blended range, while the grid lines keep their strengths from
    // the end model.
    frame.m_valueTicks = steps(frame.minY(), frame.maxY(), valueIntervals);
    for (std::size_t i = 0; i < frame.m_horizontalGrid.size() && i < frame.m_valueTicks.size(); ++i) {
        frame.m_horizontalGrid[i].value = frame.m_valueTicks[i];
    }
    return frame;
}

QString Model::formatMoment(double ms) const
{
    // llround turns the double back into whole milliseconds.
    return TextFormat::formatDateTime(momentLike(std::llround(ms), m_timeReference), m_locale);
}

} // namespace LogChart
