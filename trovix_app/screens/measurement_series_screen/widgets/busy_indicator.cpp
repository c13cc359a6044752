/*
 * Draws a 270-degree arc that turns once every 1.2 s, repainted about every 16 ms while the widget
 * is visible. Every spinner reads its angle from the one static clock in currentAngle(), so all
 * spinners in the application stay in step. paintSpinner() is static, so other widgets can draw
 * the same arc into a rect of their own.
 */
#include "screens/measurement_series_screen/widgets/busy_indicator.h"

#include "config/theme/theme_config.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>

BusyIndicator::BusyIndicator(QWidget *parent, int diameter, double strokeWidth, int verticalMargin,
                             QColor color)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_stroke(strokeWidth)
    , m_color(color.isValid() ? color : ThemeConfig::lightTheme().primary)
{
    setObjectName(QStringLiteral("busyIndicator"));
    // The widget is taller than the circle by the margin on each side, so with the defaults it is
    // 20 x 36.
    setFixedSize(diameter, diameter + 2 * verticalMargin);
    // 16 ms gives roughly 60 repaints a second. The timer only starts in showEvent.
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

int BusyIndicator::currentAngle()
{
    // The clock starts at the first call from any spinner and is then shared, so 600 ms later
    // every spinner gets 600 * 360 / 1200 = 180 degrees.
    static QElapsedTimer clock;
    if (!clock.isValid()) {
        clock.start();
    }
    // One turn in 1.2 s.
    return int((clock.elapsed() % 1200) * 360 / 1200);
}

void BusyIndicator::paintSpinner(QPainter &painter, const QRectF &rect, const QColor &color,
                                 double strokeWidth, int angle)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Insetting by half the stroke keeps the whole pen inside rect. With a stroke of 3, a 20 px
    // rect gives a 17 px arc box.
    const QRectF arcRect
        = rect.adjusted(strokeWidth / 2, strokeWidth / 2, -strokeWidth / 2, -strokeWidth / 2);
    // Qt arc angles are in sixteenths of a degree and positive runs counterclockwise. Negating the
    // angle makes the 270-degree arc turn clockwise as time passes.
    painter.drawArc(arcRect, -angle * 16, 270 * 16);
    painter.restore();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF rect((width() - m_diameter) / 2.0, (height() - m_diameter) / 2.0, m_diameter, m_diameter);
    paintSpinner(painter, rect, m_color, m_stroke, currentAngle());
}

void BusyIndicator::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void BusyIndicator::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}
