#include "app.h"

#include "config/routing/page_stack_view.h"
#include "config/routing/router.h"
#include "config/theme/theme_config.h"
#include "env.h"

#include <QEvent>
#include <QVBoxLayout>

FlavorBanner::FlavorBanner(QWidget *child, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("flavorBanner"));
    // Reading the flavor requires the configuration.
    [[maybe_unused]] const BuildFlavor flavor = env().flavor;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

TrovixApp::TrovixApp(AppRouter *appRouter, QWidget *parent)
    : QWidget(parent)
    , m_appRouter(appRouter)
{
    setObjectName(QStringLiteral("trovixApp"));
    const Theme &theme = ThemeConfig::lightTheme();
    setPalette(theme.palette());
    setAutoFillBackground(true);
    setStyleSheet(theme.styleSheet());
    setWindowTitle(QStringLiteral("Trovix"));

    m_rootView = new PageStackView(appRouter, &appRouter->rootStack());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new FlavorBanner(m_rootView, this));

    if (appRouter->rootStack().isEmpty()) {
        appRouter->navigate(QStringLiteral("/"));
    }
}

AppWindow::AppWindow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("appWindow"));
    setWindowTitle(QStringLiteral("Trovix"));
    setPalette(ThemeConfig::lightTheme().palette());
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    resize(minimumWidth, minimumHeight);
}

void AppWindow::setRootView(QWidget *root)
{
    if (m_root) {
        m_root->deleteLater();
    }
    m_root = root;
    root->setParent(this);
    layout()->addWidget(root);
    root->show();
}

bool AppWindow::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Paint && m_root && !m_reportedFrame) {
        m_reportedFrame = true;
        Q_EMIT firstFramePainted();
    }
    return handled;
}
