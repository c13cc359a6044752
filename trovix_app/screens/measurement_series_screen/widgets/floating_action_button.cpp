#include "screens/measurement_series_screen/widgets/floating_action_button.h"

#include "config/theme/theme_config.h"
#include "screens/measurement_series_screen/widgets/busy_indicator.h"
#include "widgets/app_bar.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>

FloatingActionButton::FloatingActionButton(Size size, const QIcon &icon, const QColor &background,
                                           const QString &toolTip, QWidget *parent)
    : QAbstractButton(parent)
    , m_size(size)
    , m_background(background)
{
    setIcon(icon);
    setToolTip(toolTip);
    AppBar::nameAfterToolTip(this);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    const int d = size == Size::small ? smallDiameter : regularDiameter;
    // Room for the shadow below the disc.
    setFixedSize(d + 4, d + 6);
    m_spinTimer.setInterval(16);
    connect(&m_spinTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

void FloatingActionButton::setIconInset(int inset)
{
    m_inset = inset;
    update();
}

void FloatingActionButton::setBusy(bool busy, const QColor &spinnerColor)
{
    if (spinnerColor.isValid()) {
        m_spinnerColor = spinnerColor;
    }
    if (busy == m_busy) {
        return;
    }
    m_busy = busy;
    if (m_busy) {
        m_spinTimer.start();
    } else {
        m_spinTimer.stop();
    }
    update();
}

QSize FloatingActionButton::sizeHint() const
{
    return size();
}

namespace {

// The disc with its soft shadow below it and, with focus, its ring: 2 px in the theme's focus
// colour for the disc's colour, 2 px inside the disc's edge, so the disc's own colour lies on
// both sides of it (white on the dark main disc, dark on the light and yellow ones).
void paintDisc(QPainter &painter, const QRectF &disc, const QColor &fill, bool focused)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int i = 3; i >= 1; --i) {
        painter.setBrush(QColor(0, 0, 0, 14 * (4 - i)));
        painter.drawEllipse(disc.translated(0, i).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0));
    }
    painter.setBrush(fill);
    painter.drawEllipse(disc);
    if (focused) {
        painter.setPen(QPen(ThemeConfig::lightTheme().focusOn(fill), FloatingActionButton::focusRingWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal inset = FloatingActionButton::focusRingInset + FloatingActionButton::focusRingWidth / 2.0;
        painter.drawEllipse(disc.adjusted(inset, inset, -inset, -inset));
    }
}

} // namespace

QPixmap FloatingActionButton::discPixmap(const QRectF &disc, const QColor &fill, bool focused) const
{
    // Qt fills an antialiased shape of this height in pieces on its thread pool, and painting
    // waits for them; on a busy machine that wait can take longer than a frame. Each look is
    // therefore drawn once and then copied, which stays on this thread.
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringLiteral("trovix-fab-%1x%2-%3-%4-%5")
                            .arg(width())
                            .arg(height())
                            .arg(fill.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(focused ? 1 : 0)
                            .arg(ratio);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    QImage image((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        paintDisc(painter, disc, fill, focused);
    }
    pixmap = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void FloatingActionButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int d = m_size == Size::small ? smallDiameter : regularDiameter;
    const QRectF disc(2, 1, d, d);

    QColor fill = m_background;
    if (isDown()) {
        fill = fill.darker(115);
    } else if (m_hovered) {
        fill = fill.darker(106);
    }
    painter.drawPixmap(0, 0, discPixmap(disc, fill, hasFocus()));

    if (m_busy) {
        const QRectF spinner(disc.center().x() - spinnerDiameter / 2.0,
                             disc.center().y() - spinnerDiameter / 2.0, spinnerDiameter, spinnerDiameter);
        BusyIndicator::paintSpinner(painter, spinner, m_spinnerColor.isValid() ? m_spinnerColor : Qt::black,
                                    2.0, BusyIndicator::currentAngle());
        return;
    }
    const int inset = m_inset >= 0 ? m_inset : (d - 24) / 2;
    const QRect iconRect = disc.toRect().adjusted(inset, inset, -inset, -inset);
    icon().paint(&painter, iconRect);
}

void FloatingActionButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FloatingActionButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
