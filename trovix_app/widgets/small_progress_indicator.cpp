/*
 * Spinning 270-degree arc in the theme's primary colour. The timer runs only while the widget is
 * shown. Each 16 ms tick advances the angle 8 degrees and repaints, so a turn takes 45 ticks,
 * about 0.72 s.
 */
#include "widgets/small_progress_indicator.h"

#include "config/theme/theme_config.h"

#include <QPainter>

SmallProgressIndicator::SmallProgressIndicator(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("smallProgressIndicator"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The size is fixed to the hint: 20 by 36 with the margins.
    setFixedSize(sizeHint());
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this]() {
        // The modulo keeps the angle within 0 to 359.
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void SmallProgressIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void SmallProgressIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void SmallProgressIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(ThemeConfig::lightTheme().primary, strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const double inset = strokeWidth / 2;
    // Insetting by half the stroke keeps the pen inside the widget: a 17-pixel square at (1.5,
    // 9.5).
    const QRectF circle(inset, verticalMargin + inset, diameter - strokeWidth, diameter - strokeWidth);
    // Qt angles are in sixteenths of a degree. The negative start turns the arc clockwise, and the
    // 270-degree span leaves a 90-degree gap.
    painter.drawArc(circle, -m_angle * 16, 270 * 16);
}
