#pragma once

#include "config/routing/router.h"
#include "widgets/confirmation_dialog.h"

#include <QPointer>
#include <QWidget>

#include <vector>

class PageStackView;
class QLabel;
class QPushButton;
class QShortcut;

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

protected:
    // The mouse's back button anywhere in this window pops the innermost page.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateBackShortcuts();

    QPointer<AppRouter> m_appRouter;
    PageStackView *m_rootView = nullptr;
    // Escape, Alt+Left and the Back key pop the innermost page; enabled only while there is
    // one to pop, so the keys keep their other uses on the first page.
    std::vector<QShortcut *> m_backShortcuts;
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

    // Room kept for the frame (title bar and borders) while the platform reports none: a
    // window manager frames the window only after it is shown, and a window as large as the
    // screen would then have its title bar pushed off the screen.
    static constexpr QSize assumedFrame {8, 40};

    // The minimum size of the window's content: 1280 x 720, but never more than fits on the
    // screen's available area once the frame (title bar, borders) of `frameExtra` is added,
    // so that a small screen or a large scale factor still shows the rail and every action.
    static QSize cappedMinimumSize(const QSize &available, const QSize &frameExtra);
    // The frame counted around the window: the one the platform reports, or assumedFrame
    // while it reports none.
    QSize frameExtra() const;
    // Applies the capped minimum for the window's current screen and shrinks the window to
    // fit that screen when it is larger. Follows changes of the screen and of its area.
    void fitToScreen();
    // Moves the window (its frame included) to the centre of its screen's available area,
    // never with its frame's top or left edge outside that area.
    void centreOnScreen();

    void setRootView(QWidget *root);
    QWidget *rootView() const { return m_root; }

    // The question that closing the window asks while the workspace's measurements are not
    // saved on this computer (none while it is not open).
    ConfirmationDialog *quitQuestion() const { return m_quitQuestion; }

Q_SIGNALS:
    // The first frame with content has been drawn.
    void firstFramePainted();

protected:
    bool event(QEvent *event) override;
    // While the workspace's measurements are not saved on this computer, the window stays and
    // asks first: stay (the default, also for Enter and Escape), save again (and quit once the
    // save worked) or quit without saving. The open question follows the workspace: it names
    // the reason of the latest failed save, and once a save works it closes and the window
    // closes, as it was asked to.
    void closeEvent(QCloseEvent *event) override;

private:
    void watchScreen();
    // Why the workspace's measurements are not saved (none when they are), and whether a save
    // asked for again runs.
    std::optional<QString> unsavedReason() const;
    bool isSavingAgain() const;
    void followUnsavedReason();

    QPointer<ConfirmationDialog> m_quitQuestion;
    QPointer<QLabel> m_quitQuestionContent;
    QPointer<QPushButton> m_quitQuestionSaveAgain;
    bool m_quitConfirmed = false;

    QPointer<QWidget> m_root;
    bool m_reportedFrame = false;
    QMetaObject::Connection m_screenArea;
    bool m_watchingScreen = false;
};
