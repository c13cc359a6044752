#pragma once

#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>

class QLabel;

// Short floating messages at the bottom of the window. A message stays for three seconds and
// then disappears by itself; messages shown while another is visible wait in a queue.
class GlobalSnackBar
{
public:
    GlobalSnackBar() = delete;

    // Shows `message` in the window of `context`.
    static void show(QWidget *context, const QString &message);
};

// The snack bar of one window: a floating bar drawn over the window's content. Created on
// the first message for that window and kept as a child of it.
class SnackBarHost : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDisplayDuration {3000};
    // A widget of the window with this property set to true (a bottom navigation bar) is kept
    // clear: while it is shown at the window's bottom edge, the bar floats above it.
    static constexpr const char *keepClearProperty = "snackBarKeepsClear";

    // The host of `window`, created when `create` is set and none exists yet.
    static SnackBarHost *of(QWidget *window, bool create = true);

    void enqueue(const QString &message);

    // The message on screen, or an empty text when none is shown.
    QString currentMessage() const;
    // Messages waiting behind the current one.
    qsizetype pendingCount() const { return m_queue.size(); }

    // Tests shorten the display time; applies to messages shown afterwards.
    static void setDisplayDuration(std::chrono::milliseconds duration);

Q_SIGNALS:
    void messageShown(const QString &message);
    void messageHidden(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit SnackBarHost(QWidget *window);
    void showNext();
    void hideCurrent();
    void placeOverWindow();

    QLabel *m_label = nullptr;
    QQueue<QString> m_queue;
    QString m_current;
    QTimer m_timer;
};
