/*
 * A 40 px tool button showing three painted dots. A click builds a fresh pop-up menu below it,
 * whose two entries each emit `selected` with their action. The tooltip is set again whenever the
 * locale changes.
 */
#include "screens/measurement_log_chart_screen/widgets/chart_popup_menu.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "widgets/app_bar.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace {

QIcon threeVerticalDots()
{
    constexpr int size = 24;
    // The pixmap is drawn at twice the size with a device pixel ratio of 2, so the 24 px icon
    // stays sharp on high-density screens.
    constexpr int dpr = 2;
    QPixmap pixmap(size * dpr, size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x49454F));
    for (int i = 0; i < 3; ++i) {
        // The dots are centred at x = 12 and y = 6, 12 and 18, each with a radius of 2.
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
    ThemeConfig::setLook(this, ThemeConfig::iconButtonLook);
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    AppBar::nameAfterToolTip(this);
    retranslate();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, &ChartPopupMenu::retranslate);
    connect(this, &QToolButton::clicked, this, [this] { openMenu(); });
}

QPoint ChartPopupMenu::menuPosition(QSize menuSize) const
{
    return AppBarMenu::positionBelow(this, menuSize);
}

void ChartPopupMenu::retranslate()
{
    setToolTip(i18n::t(u"widgets.appBar.moreOptions"));
}

QMenu *ChartPopupMenu::openMenu()
{
    // A menu that is still open is closed and deleted first, so only one is ever open. Because
    // `m_menu` is a `QPointer`, it is already null once a closed menu has deleted itself.
    if (m_menu) {
        m_menu->close();
        m_menu->deleteLater();
    }
    auto *menu = new AppBarMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *configure = menu->addAction(i18n::t(u"screens.chartScreen.configureAxes"));
    connect(configure, &QAction::triggered, this,
            [this] { Q_EMIT selected(ChartPopupMenuAction::configureAxes); });
    QAction *legend = menu->addAction(
        i18n::t(m_showLegend ? u"screens.chartScreen.hideLegend" : u"screens.chartScreen.showLegend"));
    connect(legend, &QAction::triggered, this,
            [this] { Q_EMIT selected(ChartPopupMenuAction::toggleLegend); });
    m_menu = menu;
    menu->popupBelow(this);
    return menu;
}
