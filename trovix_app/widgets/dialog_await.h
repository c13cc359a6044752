#pragma once

// Awaiting a dialog's answer. The look every dialog shares (frame, title, buttons, fitting to
// the screen, first focus) is in dialog_look.h, included here for every dialog's use.
#include "widgets/dialog_look.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDialog>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>

#include <coroutine>
#include <functional>
#include <optional>
#include <type_traits>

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
        fitDialogToScreen(m_dialog.data());
        m_dialog->open();
        focusFirstInput(m_dialog.data());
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

// Opens `dialog`, waits for it to finish, takes its answer with `take` (a member such as
// &MyDialog::result, or any callable on the dialog) and deletes the dialog. The answer is
// empty when the dialog was destroyed before it finished.
//
//     co_return co_await openAndTake(new MyDialog(parent), &MyDialog::result);
template<typename Dialog, typename Take>
auto openAndTake(Dialog *dialog, Take take)
    -> QCoro::Task<std::decay_t<std::invoke_result_t<Take, const Dialog &>>>
{
    using Answer = std::decay_t<std::invoke_result_t<Take, const Dialog &>>;
    QPointer<Dialog> guard(dialog);
    co_await openAndWait(dialog);
    if (!guard) {
        co_return Answer {};
    }
    Answer answer = std::invoke(take, std::as_const(*guard));
    delete guard.data();
    co_return answer;
}

// The same for a dialog over a state holder made for it alone: once the answer is taken and the
// dialog deleted, `holder` is closed and deleted as well.
//
//     auto *cubit = new MyCubit;
//     co_return co_await openAndTake(new MyDialog(cubit, parent), &MyDialog::result, cubit);
template<typename Dialog, typename Take, typename Holder>
auto openAndTake(Dialog *dialog, Take take, Holder *holder)
    -> QCoro::Task<std::decay_t<std::invoke_result_t<Take, const Dialog &>>>
{
    using Answer = std::decay_t<std::invoke_result_t<Take, const Dialog &>>;
    QPointer<Holder> guard(holder);
    Answer answer = co_await openAndTake(dialog, take);
    if (guard) {
        guard->close();
        delete guard.data();
    }
    co_return answer;
}

// A yes/no pair of buttons: `no` sets `answer` to false and rejects `dialog`, `yes` sets it to
// true and accepts it. `answer` must live as long as the dialog (normally a member of it).
inline void connectAnswerButtons(QDialog *dialog, std::optional<bool> &answer, QPushButton *no,
                                 QPushButton *yes)
{
    QObject::connect(no, &QPushButton::clicked, dialog, [dialog, &answer]() {
        answer = false;
        dialog->done(QDialog::Rejected);
    });
    QObject::connect(yes, &QPushButton::clicked, dialog, [dialog, &answer]() {
        answer = true;
        dialog->done(QDialog::Accepted);
    });
}
