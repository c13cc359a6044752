/*
 * AppBar is a fixed-height row: a title label and a stretch, with leading widgets inserted before
 * the title and trailing ones appended after the stretch at the right edge. Icon buttons get a
 * tinted 24-pixel icon, a 40-pixel size, the theme's icon-button look, and an accessible name that
 * follows their tooltip. AppBarMenu flags destructive actions with a dynamic property and colours
 * their text with the theme's error colour. It pops up right-aligned under its button, clamped
 * into that button's window.
 */
#include "widgets/app_bar.h"

#include "config/theme/theme_config.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyleOptionMenuItem>
#include <QToolButton>

#include <algorithm>

namespace {
const QColor iconColor(0x44, 0x47, 0x4E);
const char destructiveProperty[] = "trovixDestructive";
// Flag on the button, so repeated nameAfterToolTip calls install only one filter.
const char namedProperty[] = "trovixNamedAfterToolTip";

// Copies a button's tooltip into its accessible name whenever the tooltip changes.
class ToolTipNamer : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTipChange) {
            if (auto *button = qobject_cast<QAbstractButton *>(watched)) {
                button->setAccessibleName(button->toolTip());
            }
        }
        // The event is passed on, never consumed, so the tooltip change still reaches the button.
        return QObject::eventFilter(watched, event);
    }
};
} // namespace

AppBar::AppBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("appBar"));
    setFixedHeight(barHeight);
    m_row = new QHBoxLayout(this);
    // The 16-pixel left margin applies only until addLeading sets it to 8.
    m_row->setContentsMargins(16, 0, 8, 0);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("screenTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(22);
    m_title->setFont(titleFont);
    m_row->addWidget(m_title);
    m_row->addStretch(1);
}

void AppBar::addLeading(QWidget *widget, int gap)
{
    // Index 0 puts each new leading widget before the earlier ones; the spacing at index 1 lands
    // directly after it.
    m_row->insertWidget(0, widget);
    if (gap > 0) {
        m_row->insertSpacing(1, gap);
    }
    QMargins margins = m_row->contentsMargins();
    margins.setLeft(8);
    m_row->setContentsMargins(margins);
}

void AppBar::addTrailing(QWidget *widget)
{
    m_row->addWidget(widget);
}

void AppBar::setUpIconButton(QToolButton *button, const QString &asset)
{
    button->setIcon(WorkspaceIcons::icon(asset, iconColor));
    button->setIconSize({24, 24});
    button->setFixedSize(40, 40);
    button->setAutoRaise(true);
    ThemeConfig::setLook(button, ThemeConfig::iconButtonLook);
    nameAfterToolTip(button);
}

void AppBar::nameAfterToolTip(QAbstractButton *button)
{
    if (!button->property(namedProperty).toBool()) {
        button->setProperty(namedProperty, true);
        // The filter is parented to the button and is deleted with it.
        button->installEventFilter(new ToolTipNamer(button));
    }
    // Set now as well, since the filter only sees later tooltip changes.
    button->setAccessibleName(button->toolTip());
}

AppBarMenu::AppBarMenu(QWidget *parent)
    : QMenu(parent)
{
    setObjectName(QStringLiteral("appBarMenu"));
}

void AppBarMenu::markDestructive(QAction *action)
{
    action->setProperty(destructiveProperty, true);
}

QPoint AppBarMenu::positionBelow(const QWidget *button, QSize menuSize)
{
    const QWidget *window = button->window();
    const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    // The menu's right edge lines up with the button's right edge, directly below the button.
    QPoint position = button->mapToGlobal(QPoint(button->width() - menuSize.width(), button->height()));
    position.setX(
        std::clamp(position.x(), area.left(), std::max(area.left(), area.right() + 1 - menuSize.width())));
    position.setY(
        std::clamp(position.y(), area.top(), std::max(area.top(), area.bottom() + 1 - menuSize.height())));
    return position;
}

void AppBarMenu::popupBelow(const QWidget *button)
{
    // Polishing first applies the style, so sizeHint gives the size the menu will really have.
    ensurePolished();
    popup(positionBelow(button, sizeHint()));
}

void AppBarMenu::initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const
{
    QMenu::initStyleOption(option, action);
    const Theme &theme = ThemeConfig::lightTheme();
    // Disabled actions keep the style's disabled colours.
    if (!action || !action->isEnabled()) {
        return;
    }
    const QColor text = action->property(destructiveProperty).toBool() ? theme.error : theme.onSurface;
    // Styles read item text from different roles, including the highlighted item's, so all four
    // are set.
    for (const QPalette::ColorRole role :
         {QPalette::ButtonText, QPalette::WindowText, QPalette::Text, QPalette::HighlightedText}) {
        option->palette.setColor(role, text);
    }
}
