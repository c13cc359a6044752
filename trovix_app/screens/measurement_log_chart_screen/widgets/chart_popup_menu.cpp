#include "screens/measurement_log_chart_screen/widgets/chart_popup_menu.h"

#include "i18n/strings.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace {

QIcon threeVerticalDots()
{
    constexpr int size = 24;
    constexpr int dpr = 2;
    QPixmap pixmap(size * dpr, size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x49454F));
    for (int i = 0; i < 3; ++i) {
        painter.drawEllipse(QPointF(size / 2.0, 6 + i * 6), 2, 2);
    }
    return QIcon(pixmap);
}

} // namespace

ChartPopupMenu::ChartPopupMenu(bool showLegend, QWidget *parent)
    : QToolButton(parent)
    , m_showLegend(showLegend)
{
    setIcon(threeVerticalDots());
    setIconSize(QSize(24, 24));
    setAutoRaise(true);
    setStyleSheet(QStringLiteral("QToolButton { padding: 8px; border: none; }"));
    setFixedSize(40, 40);
    connect(this, &QToolButton::clicked, this, [this] { openMenu(); });
}

QPoint ChartPopupMenu::menuPosition(QSize menuSize) const
{
    // Below the button, its right edge on the button's right edge (the button sits at the
    // window's right), then moved inside the window where it would leave it.
    const QRect area(window()->mapToGlobal(QPoint(0, 0)), window()->size());
    QPoint position = mapToGlobal(QPoint(width() - menuSize.width(), height()));
    position.setX(
        std::clamp(position.x(), area.left(), std::max(area.left(), area.right() + 1 - menuSize.width())));
    position.setY(
        std::clamp(position.y(), area.top(), std::max(area.top(), area.bottom() + 1 - menuSize.height())));
    return position;
}

QMenu *ChartPopupMenu::openMenu()
{
    if (m_menu) {
        m_menu->close();
        m_menu->deleteLater();
    }
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 48px; padding: 0px 16px; }"));
    QAction *configure = menu->addAction(i18n::t(u"screens.chartScreen.configureAxes"));
    connect(configure, &QAction::triggered, this,
            [this] { Q_EMIT selected(ChartPopupMenuAction::configureAxes); });
    QAction *legend = menu->addAction(
        i18n::t(m_showLegend ? u"screens.chartScreen.hideLegend" : u"screens.chartScreen.showLegend"));
    connect(legend, &QAction::triggered, this,
            [this] { Q_EMIT selected(ChartPopupMenuAction::toggleLegend); });
    m_menu = menu;
    menu->popup(menuPosition(menu->sizeHint()));
    return menu;
}
