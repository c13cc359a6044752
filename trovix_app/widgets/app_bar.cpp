#include "widgets/app_bar.h"

#include "screens/measurement_series_screen/widgets/workspace_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace {
const QColor iconColor(0x44, 0x47, 0x4E);
} // namespace

AppBar::AppBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("appBar"));
    setFixedHeight(barHeight);
    m_row = new QHBoxLayout(this);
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
}
