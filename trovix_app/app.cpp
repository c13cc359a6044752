/*
 * Top-level widgets of the application. TrovixApp shows the router's root page stack inside a
 * FlavorBanner. It turns Escape, Alt+Left, the Back key and the mouse back button into a router
 * pop, and only while the router can pop. AppWindow holds the root view, keeps its minimum size
 * and size within the screen's available area, and follows changes of screen and of available
 * area. It emits firstFramePainted once, and on close it asks about unsaved work in any
 * MeasurementSeriesScreen, offering to save again while the question stays open.
 */
#include "app.h"

#include "config/routing/page_stack_view.h"
#include "config/routing/router.h"
#include "config/theme/theme_config.h"
#include "env.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/measurement_series_screen.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/dialog_await.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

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
    setPalette(ThemeConfig::lightTheme().palette());
    setAutoFillBackground(true);
    setWindowTitle(QStringLiteral("Trovix"));

    // The view is built over the router's root stack and placed in the banner below, which also
    // parents it.
    m_rootView = new PageStackView(appRouter, &appRouter->rootStack());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new FlavorBanner(m_rootView, this));

    // (Each sequence once: two shortcuts with the same keys would block each other.)
    for (const QKeySequence &keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Back)}) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this]() {
            if (m_appRouter) {
                m_appRouter->pop();
            }
        });
        m_backShortcuts.push_back(shortcut);
    }
    // Shortcut states are refreshed when the stacks or the active tab change, and once now for the
    // starting state.
    connect(appRouter, &AppRouter::stacksChanged, this, &TrovixApp::updateBackShortcuts);
    connect(appRouter, &AppRouter::activeTabChanged, this, &TrovixApp::updateBackShortcuts);
    updateBackShortcuts();
    // An application-wide filter sees back-button presses on every child widget, not only on this
    // one.
    qApp->installEventFilter(this);

    // A router that already holds pages keeps them; only an empty root stack is sent to "/".
    if (appRouter->rootStack().isEmpty()) {
        appRouter->navigate(QStringLiteral("/"));
    }
}

void TrovixApp::updateBackShortcuts()
{
    const bool enabled = m_appRouter && m_appRouter->canPop();
    for (QShortcut *shortcut : m_backShortcuts) {
        shortcut->setEnabled(enabled);
    }
}

// A back press that pops is consumed by returning true; every other event goes on to the base
// filter.
bool TrovixApp::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::BackButton && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        // Only presses inside this window, and not while a dialog or menu is in front of it.
        if (widget->window() == window() && !QApplication::activeModalWidget()
            && !QApplication::activePopupWidget() && m_appRouter && m_appRouter->canPop()) {
            m_appRouter->pop();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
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

// The old root is deleted later, not at once, so this can be called from within the old root's own
// handlers; root must not be null.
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

// With available 800x600 and frame 10x40, the room is 790x560 and the minimum is cut down to it in
// each dimension; the 1x1 floor keeps the result positive when the frame exceeds the screen.
QSize AppWindow::cappedMinimumSize(const QSize &available, const QSize &frameExtra)
{
    const QSize room = (available - frameExtra).expandedTo(QSize(1, 1));
    return QSize(minimumWidth, minimumHeight).boundedTo(room);
}

QSize AppWindow::frameExtra() const
{
    // Until the window manager has framed the window the frame is unknown (zero); a platform
    // that clamps the native window to the screen reports a "frame" smaller than the window.
    const QSize reported = (frameGeometry().size() - geometry().size()).expandedTo(QSize(0, 0));
    // isEmpty is true when either dimension is zero, so 8x0 becomes the larger of 8 and
    // assumedFrame's width by assumedFrame's height.
    return reported.isEmpty() ? reported.expandedTo(assumedFrame) : reported;
}

void AppWindow::fitToScreen()
{
    // Before the window has a screen, the primary screen is used; with no screen at all, the full
    // minimum applies.
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        setMinimumSize(minimumWidth, minimumHeight);
        return;
    }
    const QSize frame = frameExtra();
    const QSize room = screen->availableGeometry().size() - frame;
    setMinimumSize(cappedMinimumSize(screen->availableGeometry().size(), frame));
    // The window shrinks only when it is larger than the room, and never below the minimum just
    // set.
    if (width() > room.width() || height() > room.height()) {
        resize(size().boundedTo(room.expandedTo(minimumSize())));
    }
    // Calling this from every fit is harmless because watchScreen connects only once and retries
    // until the native window exists.
    watchScreen();
}

void AppWindow::centreOnScreen()
{
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QRect area = screen->availableGeometry();
    // move() places the frame (title bar and borders included); while it is not known yet,
    // the window is centred with room for it.
    const QSize reported = (frameGeometry().size() - geometry().size()).expandedTo(QSize(0, 0));
    // When the frame is known, the real frame geometry replaces this guess of the window size plus
    // the assumed frame.
    QRect frame(QPoint(0, 0), size() + frameExtra());
    if (!reported.isEmpty()) {
        frame = frameGeometry();
    }
    frame.moveCenter(area.center());
    // When the frame is larger than the area, clamping the left and top keeps the title bar on
    // screen.
    frame.moveLeft(std::max(frame.left(), area.left()));
    frame.moveTop(std::max(frame.top(), area.top()));
    move(frame.topLeft());
}

void AppWindow::watchScreen()
{
    QWindow *handle = windowHandle();
    // There is no native handle before the window is shown, so this returns early then and a later
    // fit tries again.
    if (!handle || m_watchingScreen) {
        return;
    }
    m_watchingScreen = true;
    const auto followArea = [this](QScreen *screen) {
        // Dropping the previous screen's connection first means only the current screen's area
        // changes trigger a refit.
        disconnect(m_screenArea);
        if (screen) {
            m_screenArea = connect(screen, &QScreen::availableGeometryChanged, this, &AppWindow::fitToScreen);
        }
    };
    connect(handle, &QWindow::screenChanged, this, [this, followArea](QScreen *screen) {
        followArea(screen);
        fitToScreen();
    });
    followArea(handle->screen());
}

bool AppWindow::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // Emitted after the base class has painted, only once, and only after a root view is set.
    if (event->type() == QEvent::Paint && m_root && !m_reportedFrame) {
        m_reportedFrame = true;
        Q_EMIT firstFramePainted();
    }
    return handled;
}

std::optional<QString> AppWindow::unsavedReason() const
{
    // Returns the first reason found among the descendant screens, in findChildren order.
    for (const MeasurementSeriesScreen *screen : findChildren<MeasurementSeriesScreen *>()) {
        if (std::optional<QString> reason = screen->unsavedReason()) {
            return reason;
        }
    }
    return std::nullopt;
}

bool AppWindow::isSavingAgain() const
{
    const QList<MeasurementSeriesScreen *> screens = findChildren<MeasurementSeriesScreen *>();
    return std::any_of(screens.cbegin(), screens.cend(),
                       [](const MeasurementSeriesScreen *screen) { return screen->isSavingAgain(); });
}

void AppWindow::closeEvent(QCloseEvent *event)
{
    // After the quit is confirmed, the close goes ahead without asking again.
    const std::optional<QString> reason = m_quitConfirmed ? std::nullopt : unsavedReason();
    if (!reason) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    // A second close attempt brings the open question forward instead of opening another one.
    if (m_quitQuestion) {
        m_quitQuestion->raise();
        m_quitQuestion->activateWindow();
        return;
    }
    const TextParams params {{QStringLiteral("reason"), *reason}};
    const QString content = i18n::t(u"screens.measurementSeriesScreen.quitUnsavedContent", params);
    // Quitting loses what is not stored, so "Stay" is the default button, as before a deletion.
    auto *question = new ConfirmationDialog(
        i18n::t(u"screens.measurementSeriesScreen.quitUnsavedTitle"), content,
        i18n::t(u"screens.measurementSeriesScreen.quitWithoutSaving"), this, ConfirmationKind::deletion);
    question->setObjectName(QStringLiteral("quitUnsavedQuestion"));
    question->cancelButton()->setText(i18n::t(u"screens.measurementSeriesScreen.stay"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    m_quitQuestion = question;
    m_quitQuestionContent = nullptr;
    // The label that shows the content is found by its text so followUnsavedReason can update it;
    // if none matches it stays null and updates are skipped.
    for (QLabel *label : question->findChildren<QLabel *>()) {
        if (label->text() == content) {
            m_quitQuestionContent = label;
        }
    }
    // "Save again" stands between the two answers and answers nothing: the question stays
    // until the save has worked.
    QPushButton *saveAgain = DialogLook::textButton(i18n::t(u"screens.measurementSeriesScreen.saveAgain"),
                                                    QStringLiteral("saveAgainButton"), question);
    // The button is placed just before the confirm button, in whichever layout holds it.
    for (QBoxLayout *row : question->findChildren<QBoxLayout *>()) {
        if (const int at = row->indexOf(question->confirmButton()); at >= 0) {
            row->insertWidget(at, saveAgain);
            break;
        }
    }
    m_quitQuestionSaveAgain = saveAgain;
    // Every screen is asked to save, and the question is then checked again at once.
    connect(saveAgain, &QPushButton::clicked, this, [this]() {
        for (MeasurementSeriesScreen *screen : findChildren<MeasurementSeriesScreen *>()) {
            screen->saveAgain();
        }
        followUnsavedReason();
    });
    // The question is the context of these connections, so they end when the dialog is deleted on
    // close.
    for (MeasurementSeriesScreen *screen : findChildren<MeasurementSeriesScreen *>()) {
        connect(screen, &MeasurementSeriesScreen::unsavedReasonChanged, question,
                [this]() { followUnsavedReason(); });
    }
    // The close is queued so it runs after the dialog has finished; closeEvent then sees
    // m_quitConfirmed and lets the window close.
    connect(question, &QDialog::finished, this, [this, question]() {
        if (question->answer().value_or(false)) {
            m_quitConfirmed = true;
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
    });
    DialogLook::open(question);
}

void AppWindow::followUnsavedReason()
{
    if (!m_quitQuestion) {
        return;
    }
    const std::optional<QString> reason = unsavedReason();
    if (!reason) {
        // Everything is saved now: nothing is lost by quitting, which is what was asked for.
        ConfirmationDialog *question = m_quitQuestion;
        m_quitQuestion = nullptr;
        question->reject();
        m_quitConfirmed = true;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    if (m_quitQuestionContent) {
        m_quitQuestionContent->setText(i18n::t(u"screens.measurementSeriesScreen.quitUnsavedContent",
                                               {{QStringLiteral("reason"), *reason}}));
    }
    if (m_quitQuestionSaveAgain) {
        // Save again stays disabled while any screen is still saving.
        m_quitQuestionSaveAgain->setEnabled(!isSavingAgain());
    }
}
