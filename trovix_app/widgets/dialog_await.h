#pragma once

#include <QCoreApplication>
#include <QCoroTask>
#include <QDialog>
#include <QMetaObject>
#include <QPointer>

#include <coroutine>
#include <optional>

// Opens a dialog window-modally (QDialog::open, never exec) and waits for it to finish.
//
//     const std::optional<int> result = co_await openAndWait(dialog);
//
// The result is the dialog's result code, or none when the dialog was destroyed before it
// finished (for example together with its parent). The waiting coroutine is resumed from the
// event loop after the dialog has finished, never from inside the dialog's own signal, so it
// may delete the dialog right away.
class DialogFinishedAwaiter
{
public:
    explicit DialogFinishedAwaiter(QDialog *dialog)
        : m_dialog(dialog)
    { }

    bool await_ready() const noexcept { return m_dialog.isNull(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        m_finished = QObject::connect(m_dialog.data(), &QDialog::finished, m_dialog.data(),
                                      [this](int result) { resumeLater(result); });
        m_destroyed = QObject::connect(m_dialog.data(), &QObject::destroyed, qApp,
                                       [this]() { resumeLater(std::nullopt); });
        m_dialog->open();
    }

    std::optional<int> await_resume() const noexcept { return m_result; }

private:
    void resumeLater(std::optional<int> result)
    {
        QObject::disconnect(m_finished);
        QObject::disconnect(m_destroyed);
        m_result = result;
        const std::coroutine_handle<> handle = m_handle;
        QMetaObject::invokeMethod(
            qApp, [handle]() { handle.resume(); }, Qt::QueuedConnection);
    }

    QPointer<QDialog> m_dialog;
    std::coroutine_handle<> m_handle;
    std::optional<int> m_result;
    QMetaObject::Connection m_finished;
    QMetaObject::Connection m_destroyed;
};

inline DialogFinishedAwaiter openAndWait(QDialog *dialog)
{
    return DialogFinishedAwaiter(dialog);
}
