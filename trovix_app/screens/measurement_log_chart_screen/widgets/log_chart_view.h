#pragma once

#include "screens/measurement_log_chart_screen/model/log_chart_model.h"

#include <QPixmap>
#include <QPointer>
#include <QPolygonF>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;
class QVariantAnimation;

// Draws a log chart model: the chart area keeps 16 px free at the left, top and right and 100 px
// at the bottom; inside it the left axis takes a title band of 24 and a label band of 48, the
// right axis (when there is one) the same on the right, and the time labels hang below the plot.
// Pointing at the points shows their tooltip. A new model animates in over 150 ms.
class LogChartView : public QWidget
{
    Q_OBJECT
public:
    explicit LogChartView(QWidget *parent = nullptr);
    ~LogChartView() override;

    // Shows `model`; with `animate` the ranges and lines move there from the current frame.
    void setModel(LogChart::Model model, bool animate = true);
    const LogChart::Model &model() const { return m_target; }

    // Tests shorten the animation; 150 ms otherwise.
    void setAnimationDuration(int milliseconds);
    bool isAnimating() const;

    // The plot rectangle for a view of `size` (where the lines are drawn).
    static QRectF plotRect(const LogChart::Model &model, QSizeF size);
    QRectF plotRect() const { return plotRect(m_frame, size()); }

    // Paints the whole chart (without tooltip) of `model` onto `painter` for a view of `size`.
    static void paintChart(QPainter &painter, const LogChart::Model &model, QSizeF size);
    // The points of a line (in pixels) as drawn on a device with `ratio` device pixels per
    // pixel: of each run of points that fall in one device-pixel column, its lowest and its
    // highest point, in their order; so a line draws at most two points per column and keeps
    // every peak.
    static QPolygonF columnExtremes(const QPolygonF &line, qreal ratio);

    // Draws `line` as a solid line of the chart's width, on a device of `ratio` pixels a point.
    static void drawLine(QPainter &painter, const QPolygonF &line, const QColor &color, qreal ratio);
    // The value labels' font (10 px bold), made smaller when the widest of `labels` is wider
    // than `width`, so that a side's labels stay inside their band.
    static QFont fittedLabelFont(const QStringList &labels, double width);

    // What the pointer touches now and the tooltip text shown for it (empty when none).
    const std::vector<LogChart::Hit> &hits() const { return m_hits; }
    QString tooltipText() const;
    // The tooltip box for the current hits, kept inside the view; empty when none.
    QRectF tooltipRect() const;

    // Moves the pointer to `position` (view coordinates), as a hover does; none clears it.
    void pointAt(std::optional<QPointF> position);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setFrame(LogChart::Model frame);
    void invalidateCache();
    void updateHits();

    LogChart::Model m_target;
    LogChart::Model m_start;
    LogChart::Model m_frame;
    QPointer<QVariantAnimation> m_animation;
    int m_animationDuration = 150;
    QPixmap m_cache;
    bool m_cacheValid = false;
    std::optional<QPointF> m_pointer;
    std::vector<LogChart::Hit> m_hits;
};
