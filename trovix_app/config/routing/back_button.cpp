/*
 * Provides the app bar's back arrow. addTo() adds one only for an entry that has another entry
 * below it on its stack, and a click pops the router's innermost page. The router is held through
 * a QPointer, so a click after the router is gone does nothing. The tooltip is set again on each
 * language change.
 */
#include "config/routing/back_button.h"

#include "config/assets.h"
#include "config/routing/router.h"
#include "config/theme/theme_config.h"
#include "widgets/app_bar.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>

BackButton::BackButton(AppRouter *router, QWidget *parent)
    : QToolButton(parent)
    , m_router(router)
{
    setObjectName(QStringLiteral("backButton"));
    setIcon(QIcon(assetResourcePath(QStringLiteral("assets/icons/arrow_back.svg"))));
    setIconSize({24, 24});
    setFixedSize(40, 40);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    ThemeConfig::setLook(this, ThemeConfig::iconButtonLook);
    AppBar::nameAfterToolTip(this);
    retranslate();
    connect(this, &QToolButton::clicked, this, [this]() {
        if (m_router) {
            m_router->pop();
        }
    });
}

BackButton *BackButton::addTo(QBoxLayout *appBarLayout, AppRouter *router, quint64 entryId)
{
    // A null router, an entry at the bottom of its stack, or an id on no stack gets no button, and
    // the caller receives null.
    if (!router || !router->isPoppable(entryId)) {
        return nullptr;
    }
    auto *button = new BackButton(router);
    appBarLayout->insertWidget(0, button);
    appBarLayout->insertSpacing(1, 8);
    return button;
}

void BackButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void BackButton::retranslate()
{
    // The toolkit's own word for it, translated with its own texts.
    setToolTip(QCoreApplication::translate("QFileDialog", "Back"));
}
