#include "screens/measurement_log_chart_screen/widgets/log_chart_view.h"

#include "config/theme/theme_config.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr double insetLeft = 16;
constexpr double insetTop = 16;
constexpr double insetRight = 16;
constexpr double insetBottom = 100;
constexpr double titleBand = 24;
constexpr double labelBand = 48;
constexpr double labelGap = 8;
constexpr double timeLabelBand = 22;
constexpr double timeLabelGap = 10;

constexpr double lineWidth = 2;
constexpr double dotRadius = 3;
constexpr double touchedDotRadius = 6;
constexpr double gridDashOn = 8;
constexpr double gridDashOff = 4;
constexpr double frameWidth = 0.4;

constexpr double tooltipPaddingX = 16;
constexpr double tooltipPaddingY = 8;
constexpr double tooltipMaxWidth = 160;
constexpr double tooltipMargin = 16;

// The palette's grey (500) for the grid and the frame.
const QColor gridColor(0x9E9E9E);

QFont labelFont()
{
    QFont font;
    font.setPixelSize(10);
    font.setBold(true);
    return font;
}

QFont titleFont()
{
    QFont font;
    font.setPixelSize(14);
    return font;
}

QFont tooltipFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setBold(true);
    return font;
}

QPen gridPen(double width)
{
    QPen pen(gridColor, width, Qt::CustomDashLine, Qt::FlatCap);
    // Dash lengths are in units of the pen width.
    pen.setDashPattern({gridDashOn / width, gridDashOff / width});
    return pen;
}

// One dot, drawn once per colour and then stamped at every point.
QImage dotImage(const QColor &color, qreal ratio)
{
    const int size = static_cast<int>(std::ceil((dotRadius * 2 + 2) * ratio));
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const double centre = size / ratio / 2;
    painter.drawEllipse(QPointF(centre, centre), dotRadius, dotRadius);
    return image;
}

void drawSeries(QPainter &painter, const LogChart::Model &model, const LogChart::Series &series,
                const QRectF &plot)
{
    if (series.points.empty()) {
        return;
    }
    QPolygonF all;
    all.reserve(static_cast<qsizetype>(series.points.size()));
    for (const QPointF &point : series.points) {
        all.append(model.toPixel(point, plot));
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Thousands of logs on a plot a few hundred pixels wide: what one pixel column shows is its
    // lowest and highest point, so only those are drawn.
    const QPolygonF line = LogChartView::columnExtremes(all, ratio);
    LogChartView::drawLine(painter, line, series.color, ratio);

    const QImage dot = dotImage(series.color, ratio);
    const QPointF offset(dot.width() / ratio / 2, dot.height() / ratio / 2);
    for (const QPointF &point : line) {
        painter.drawImage(point - offset, dot);
    }
}

// Text turned by `angle` degrees about `anchor`; `flags` place it relative to the anchor in the
// turned frame within `box`.
void drawTurnedText(QPainter &painter, QPointF anchor, double angle, const QRectF &box, int flags,
                    const QString &text)
{
    painter.save();
    painter.translate(anchor);
    painter.rotate(angle);
    painter.drawText(box, flags, text);
    painter.restore();
}

} // namespace

LogChartView::LogChartView(QWidget *parent)
    : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

LogChartView::~LogChartView() = default;

void LogChartView::setAnimationDuration(int milliseconds)
{
    m_animationDuration = std::max(0, milliseconds);
}

bool LogChartView::isAnimating() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void LogChartView::setModel(LogChart::Model model, bool animate)
{
    m_target = std::move(model);
    if (m_animation) {
        // A change during an animation moves on from the frame shown now, not from the old target.
        m_animation->disconnect(this);
        m_animation->stop();
        m_animation = nullptr;
    }
    if (!animate || m_animationDuration == 0) {
        setFrame(m_target);
        return;
    }
    m_start = m_frame;
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(m_animationDuration);
    animation->setEasingCurve(QEasingCurve::Linear);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        setFrame(m_target.interpolatedFrom(m_start, value.toDouble()));
    });
    connect(animation, &QVariantAnimation::finished, this, [this] { setFrame(m_target); });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void LogChartView::setFrame(LogChart::Model frame)
{
    m_frame = std::move(frame);
    invalidateCache();
    updateHits();
}

void LogChartView::invalidateCache()
{
    m_cacheValid = false;
    update();
}

QRectF LogChartView::plotRect(const LogChart::Model &model, QSizeF size)
{
    const double left = insetLeft + titleBand + labelBand;
    const double right = size.width() - insetRight - (model.right() ? titleBand + labelBand : 0);
    const double top = insetTop;
    const double bottom = size.height() - insetBottom - timeLabelBand;
    return QRectF(QPointF(left, top), QPointF(std::max(left, right), std::max(top, bottom)));
}

QPolygonF LogChartView::columnExtremes(const QPolygonF &line, qreal ratio)
{
    if (line.size() <= 2) {
        return line;
    }
    const auto columnOf = [ratio](const QPointF &point) { return std::floor(point.x() * ratio); };
    QPolygonF out;
    // A run of points that follow one another in one column (the logs are in their own order,
    // which need not be the order of their times) is drawn as its lowest and highest point, in
    // the order they come; a run of one point stays as it is.
    qsizetype start = 0;
    while (start < line.size()) {
        const double column = columnOf(line[start]);
        qsizetype low = start;
        qsizetype high = start;
        qsizetype end = start + 1;
        for (; end < line.size() && columnOf(line[end]) == column; ++end) {
            // Pixel heights grow downwards: the lowest value has the largest y.
            if (line[end].y() > line[low].y()) {
                low = end;
            }
            if (line[end].y() < line[high].y()) {
                high = end;
            }
        }
        const qsizetype first = std::min(low, high);
        const qsizetype second = std::max(low, high);
        out.append(line[first]);
        if (second != first) {
            out.append(line[second]);
        }
        start = end;
    }
    return out;
}

void LogChartView::drawLine(QPainter &painter, const QPolygonF &line, const QColor &color, qreal ratio)
{
    painter.save();
    // A stroked polyline is filled as one outline, joins and all, which costs time with its
    // number of points. Each segment filled on its own, as a band of the line's width, is the
    // same picture (the chart's dots cover the joins) at a fraction of the cost. The many upright
    // segments, from a column's lowest to its highest log, are filled as rectangles, which is
    // cheaper still.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    constexpr double halfWidth = lineWidth / 2;
    const double upright = 0.25 / ratio;
    for (qsizetype i = 0; i + 1 < line.size(); ++i) {
        const QPointF from = line[i];
        const QPointF to = line[i + 1];
        const QPointF step = to - from;
        if (std::abs(step.x()) < upright) {
            painter.fillRect(
                QRectF(QPointF(std::min(from.x(), to.x()) - halfWidth, std::min(from.y(), to.y())),
                       QPointF(std::max(from.x(), to.x()) + halfWidth, std::max(from.y(), to.y()))),
                color);
            continue;
        }
        const double length = std::hypot(step.x(), step.y());
        const QPointF normal(-step.y() / length * halfWidth, step.x() / length * halfWidth);
        const QPointF quad[4] = {from + normal, to + normal, to - normal, from - normal};
        painter.drawConvexPolygon(quad, 4);
    }
    painter.restore();
}

void LogChartView::paintChart(QPainter &painter, const LogChart::Model &model, QSizeF size)
{
    const QRectF plot = plotRect(model, size);
    if (plot.width() <= 0 || plot.height() <= 0) {
        return;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);

    // Grid.
    for (const LogChart::GridLine &line : model.horizontalGridLines()) {
        const double y = model.toPixel(QPointF(model.minX(), line.value), plot).y();
        painter.setPen(gridPen(line.width));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    painter.setPen(gridPen(0.4));
    for (double value : model.verticalGridLines()) {
        const double x = model.toPixel(QPointF(value, model.minY()), plot).x();
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }

    // Lines, left first.
    painter.save();
    painter.setClipRect(plot.adjusted(-dotRadius - 1, -dotRadius - 1, dotRadius + 1, dotRadius + 1));
    drawSeries(painter, model, model.left(), plot);
    if (model.right()) {
        drawSeries(painter, model, *model.right(), plot);
    }
    painter.restore();

    // Frame over the lines.
    painter.setPen(QPen(gridColor, frameWidth, Qt::SolidLine, Qt::FlatCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.topLeft(), plot.topRight());
    painter.drawLine(plot.topLeft(), plot.bottomLeft());
    painter.drawLine(plot.topRight(), plot.bottomRight());

    // Axis titles, turned to run along their axes.
    painter.setPen(QColor(Qt::black));
    painter.setFont(titleFont());
    const double midY = plot.center().y();
    const QRectF titleBox(-plot.height() / 2, -titleBand / 2, plot.height(), titleBand);
    drawTurnedText(painter, QPointF(insetLeft + titleBand / 2, midY), -90, titleBox, Qt::AlignCenter,
                   model.left().title());
    if (model.right()) {
        drawTurnedText(painter, QPointF(size.width() - insetRight - titleBand / 2, midY), 90, titleBox,
                       Qt::AlignCenter, model.right()->title());
    }

    // Value labels, each side in its own band between the plot and the axis title: a side
    // whose widest label does not fit gets a smaller font, never text over the title.
    const double labelWidth = labelBand - labelGap;
    const QFont leftFont = fittedLabelFont(model.leftLabels(), labelWidth);
    const QFont rightFont = model.right() ? fittedLabelFont(model.rightLabels(), labelWidth) : leftFont;
    const double labelHeight = QFontMetricsF(labelFont()).height();
    const std::vector<double> &ticks = model.valueTicks();
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        const double y = model.toPixel(QPointF(model.minX(), ticks[i]), plot).y();
        if (i < static_cast<std::size_t>(model.leftLabels().size())) {
            const QRectF box(QPointF(plot.left() - labelBand, y - labelHeight / 2),
                             QPointF(plot.left() - labelGap, y + labelHeight / 2));
            painter.setFont(leftFont);
            painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip,
                             model.leftLabels().at(static_cast<qsizetype>(i)));
        }
        if (model.right() && i < static_cast<std::size_t>(model.rightLabels().size())) {
            const QRectF box(QPointF(plot.right() + labelGap, y - labelHeight / 2),
                             QPointF(plot.right() + labelBand, y + labelHeight / 2));
            painter.setFont(rightFont);
            painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                             model.rightLabels().at(static_cast<qsizetype>(i)));
        }
    }

    painter.setFont(labelFont());
    // Time labels, turned by -90 degrees, hanging below the axis and reading upwards.
    const double timeLabelLength = insetBottom + timeLabelBand - timeLabelGap;
    const QRectF timeBox(-timeLabelLength, -labelHeight / 2, timeLabelLength, labelHeight);
    for (const LogChart::TimeTick &tick : model.visibleTimeTicks(plot.width())) {
        const double x = model.toPixel(QPointF(tick.x, model.minY()), plot).x();
        drawTurnedText(painter, QPointF(x, plot.bottom() + timeLabelGap), -90, timeBox,
                       Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, tick.label);
    }
}

QFont LogChartView::fittedLabelFont(const QStringList &labels, double width)
{
    QFont font = labelFont();
    double widest = 0;
    const QFontMetricsF metrics(font);
    for (const QString &label : labels) {
        widest = std::max(widest, metrics.horizontalAdvance(label));
    }
    if (widest > width && widest > 0) {
        // Pixel sizes are whole numbers: step down until the widest label fits (6 px at least).
        for (int pixels = font.pixelSize() - 1; pixels >= 6; --pixels) {
            font.setPixelSize(pixels);
            const QFontMetricsF smaller(font);
            double w = 0;
            for (const QString &label : labels) {
                w = std::max(w, smaller.horizontalAdvance(label));
            }
            if (w <= width) {
                break;
            }
        }
    }
    return font;
}

QString LogChartView::tooltipText() const
{
    return m_frame.tooltipText(m_hits);
}

QRectF LogChartView::tooltipRect() const
{
    if (m_hits.empty()) {
        return {};
    }
    const QRectF plot = plotRect();
    const QFontMetricsF metrics(tooltipFont());
    const double maxTextWidth = tooltipMaxWidth - 2 * tooltipPaddingX;
    const QRectF text = metrics.boundingRect(QRectF(0, 0, maxTextWidth, 10000),
                                             Qt::AlignHCenter | Qt::TextWordWrap, tooltipText());
    const QSizeF box(std::min(tooltipMaxWidth, text.width() + 2 * tooltipPaddingX),
                     text.height() + 2 * tooltipPaddingY);

    double anchorX = 0;
    double topmost = plot.bottom();
    for (std::size_t i = 0; i < m_hits.size(); ++i) {
        const QPointF pixel = m_frame.toPixel(m_frame.pointOf(m_hits[i]), plot);
        if (i == 0) {
            anchorX = pixel.x();
        }
        topmost = std::min(topmost, pixel.y());
    }
    QRectF rect(QPointF(anchorX - box.width() / 2, topmost - tooltipMargin - box.height()), box);
    // Kept inside the chart, horizontally and vertically.
    const QRectF bounds = QRectF(QPointF(0, 0), QSizeF(size()));
    rect.moveLeft(
        std::clamp(rect.left(), bounds.left(), std::max(bounds.left(), bounds.right() - rect.width())));
    rect.moveTop(
        std::clamp(rect.top(), bounds.top(), std::max(bounds.top(), bounds.bottom() - rect.height())));
    return rect;
}

void LogChartView::pointAt(std::optional<QPointF> position)
{
    m_pointer = position;
    updateHits();
}

void LogChartView::updateHits()
{
    std::vector<LogChart::Hit> hits;
    if (m_pointer) {
        hits = m_frame.hitTest(*m_pointer, plotRect());
    }
    if (hits != m_hits) {
        m_hits = std::move(hits);
        update();
    }
}

void LogChartView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    invalidateCache();
    updateHits();
}

void LogChartView::mouseMoveEvent(QMouseEvent *event)
{
    pointAt(event->position());
    QWidget::mouseMoveEvent(event);
}

void LogChartView::mousePressEvent(QMouseEvent *event)
{
    pointAt(event->position());
    QWidget::mousePressEvent(event);
}

void LogChartView::leaveEvent(QEvent *event)
{
    pointAt(std::nullopt);
    QWidget::leaveEvent(event);
}

void LogChartView::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    if (!m_cacheValid || m_cache.size() != size() * ratio) {
        m_cache = QPixmap(size() * ratio);
        m_cache.setDevicePixelRatio(ratio);
        m_cache.fill(Qt::transparent);
        QPainter cachePainter(&m_cache);
        paintChart(cachePainter, m_frame, QSizeF(size()));
        m_cacheValid = true;
    }

    QPainter painter(this);
    painter.drawPixmap(0, 0, m_cache);
    if (m_hits.empty()) {
        return;
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF plot = plotRect();
    for (const LogChart::Hit &hit : m_hits) {
        const LogChart::Series &series = hit.series == 0 ? m_frame.left() : *m_frame.right();
        const QPointF pixel = m_frame.toPixel(m_frame.pointOf(hit), plot);
        painter.setPen(QPen(series.color, 1));
        painter.drawLine(pixel, QPointF(pixel.x(), plot.bottom()));
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(series.color);
        painter.drawEllipse(pixel, touchedDotRadius, touchedDotRadius);
    }

    const QRectF box = tooltipRect();
    QPainterPath background;
    background.addRoundedRect(box, 4, 4);
    // The theme's primary colour with the text colour on it.
    painter.fillPath(background, ThemeConfig::lightTheme().primary);
    painter.setPen(ThemeConfig::lightTheme().onPrimary);
    painter.setFont(tooltipFont());
    painter.drawText(box.adjusted(tooltipPaddingX, tooltipPaddingY, -tooltipPaddingX, -tooltipPaddingY),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, tooltipText());
}
