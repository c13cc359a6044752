#pragma once

#include "config/routing/router.h"

#include <QPointer>
#include <QWidget>

class PageStackView;

// Wraps the application view for the build's flavor; the production flavor (the only one)
// shows its child unchanged.
class FlavorBanner : public QWidget
{
    Q_OBJECT
public:
    explicit FlavorBanner(QWidget *child, QWidget *parent = nullptr);
};

// The root of the view tree: the theme, the title "Trovix", and the routed view of the
// router's root page stack (opened at "/").
class TrovixApp : public QWidget
{
    Q_OBJECT
public:
    // `appRouter` is not owned; it lives for the life of the process.
    explicit TrovixApp(AppRouter *appRouter, QWidget *parent = nullptr);

    AppRouter *appRouter() const { return m_appRouter; }
    PageStackView *rootView() const { return m_rootView; }

private:
    QPointer<AppRouter> m_appRouter;
    PageStackView *m_rootView = nullptr;
};

// The application's native window. Until the root view is set it shows an empty page in the
// theme's background (the launch splash).
class AppWindow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int minimumWidth = 1280;
    static constexpr int minimumHeight = 720;

    explicit AppWindow(QWidget *parent = nullptr);

    void setRootView(QWidget *root);
    QWidget *rootView() const { return m_root; }

Q_SIGNALS:
    // The first frame with content has been drawn.
    void firstFramePainted();

protected:
    bool event(QEvent *event) override;

private:
    QPointer<QWidget> m_root;
    bool m_reportedFrame = false;
};
