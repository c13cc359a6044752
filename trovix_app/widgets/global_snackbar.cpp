/*
 * Shows short messages over a window. GlobalSnackBar finds or creates the window's SnackBarHost, a
 * child widget that queues messages and shows them one at a time. Each shown message starts a
 * single-shot timer; its timeout hides the message and shows the next. The host watches its window
 * to keep the bar in place.
 */
#include "widgets/global_snackbar.h"

#include "util/logger.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {
// Shared by every host and read each time a message is shown.
std::chrono::milliseconds g_displayDuration = SnackBarHost::defaultDisplayDuration;

constexpr int kOuterMargin = 16;
constexpr int kObstacleGap = 8;
constexpr int kMaxWidth = 640;
constexpr int kMinWidth = 288;
} // namespace

void GlobalSnackBar::show(QWidget *context, const QString &message)
{
    if (!context) {
        logWarning() << "Snack bar without a window, message dropped:" << message;
        return;
    }
    SnackBarHost::of(context->window())->enqueue(message);
}

SnackBarHost *SnackBarHost::of(QWidget *window, bool create)
{
    if (!window) {
        return nullptr;
    }
    // Only direct children are searched, so a host is found only on the window it was made for.
    if (auto *existing = window->findChild<SnackBarHost *>(QString(), Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    return create ? new SnackBarHost(window) : nullptr;
}

void SnackBarHost::setDisplayDuration(std::chrono::milliseconds duration)
{
    g_displayDuration = duration;
}

SnackBarHost::SnackBarHost(QWidget *window)
    : QWidget(window)
{
    setObjectName(QStringLiteral("globalSnackBar"));
    // Only the rounded shape from paintEvent is drawn; the rest of the rectangle stays
    // see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("snackBarMessage"));
    // Messages carry device and port names and error texts: never read as markup.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xF4, 0xEF, 0xF4));
    m_label->setPalette(palette);
    layout->addWidget(m_label);

    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SnackBarHost::hideCurrent);

    window->installEventFilter(this);
    hide();
}

void SnackBarHost::enqueue(const QString &message)
{
    m_queue.enqueue(message);
    // A null m_current means nothing is on screen; otherwise the message waits for the timer.
    if (m_current.isNull()) {
        showNext();
    }
}

QString SnackBarHost::currentMessage() const
{
    return m_current.isNull() ? QString() : m_current;
}

void SnackBarHost::showNext()
{
    if (m_queue.isEmpty()) {
        m_current = QString();
        hide();
        return;
    }
    m_current = m_queue.dequeue();
    m_label->setText(m_current);
    placeOverWindow();
    show();
    raise();
    m_timer.start(g_displayDuration);
    Q_EMIT messageShown(m_current);
}

void SnackBarHost::hideCurrent()
{
    const QString done = m_current;
    m_current = QString();
    hide();
    Q_EMIT messageHidden(done);
    showNext();
}

void SnackBarHost::placeOverWindow()
{
    QWidget *window = parentWidget();
    if (!window) {
        return;
    }
    const int available = std::max(0, window->width() - 2 * kOuterMargin);
    // The 32 is the layout's side margins of 16 each. A label hint of 700 gives 732, clamped to
    // 640; in a window 500 wide only 468 is available, so the bar is 468 wide.
    const int wanted = std::clamp(m_label->sizeHint().width() + 32, kMinWidth, kMaxWidth);
    const int width = std::min(available, wanted);
    // The label wraps, so the height depends on the width.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    // Above a bottom navigation bar, so that its destinations stay visible and can be clicked.
    int bottom = window->height() - kOuterMargin;
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (const QWidget *obstacle : widgets) {
        if (!obstacle->property(keepClearProperty).toBool() || !obstacle->isVisibleTo(window)) {
            continue;
        }
        const int top = obstacle->mapTo(window, QPoint(0, 0)).y();
        // Only widgets reaching the window's bottom edge push the bar up. A widget 80 high at y
        // 720 in a window 800 high puts the bar's bottom at 712 instead of 784.
        if (top + obstacle->height() >= window->height()) {
            bottom = std::min(bottom, top - kObstacleGap);
        }
    }
    setGeometry((window->width() - width) / 2, bottom - height, width, height);
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()
        && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) {
        if (isVisible()) {
            placeOverWindow();
            raise();
        }
    }
    // The event is never consumed; the window still handles it.
    return QWidget::eventFilter(watched, event);
}

void SnackBarHost::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    painter.fillPath(path, QColor(0x32, 0x2F, 0x35));
}
