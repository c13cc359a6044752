#pragma once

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

class QLabel;
class QVBoxLayout;

// Marks the dialog's main button: Enter presses it wherever the focus is in the dialog (a
// text field passes Enter on to it). Escape cancels every dialog (QDialog's own reject).
void setMainButton(QPushButton *button);

// The look every dialog shares: margins of 24 (16 under the buttons), 16 between the title, the
// content and the row of buttons, the title 1.4 times the normal text size, flat text buttons.
namespace DialogLook {
inline constexpr int marginSide = 24;
inline constexpr int marginTop = 24;
inline constexpr int marginBottom = 16;
inline constexpr int spacing = 16;
inline constexpr double titleScale = 1.4;

// Gives the dialog's outer layout the shared margins and spacing.
void frame(QVBoxLayout *layout);
// Makes `title` a dialog title (plain text, wrapped, the title size).
void title(QLabel *title);
// A flat text button that Enter does not press merely by having the focus; an empty `name`
// leaves the object name unset.
QPushButton *textButton(const QString &text, const QString &name, QWidget *parent);
} // namespace DialogLook

// Keeps a dialog on its screen: when it is taller than the screen's available area, the part
// between its title (the layout's first row) and its buttons (the last row) scrolls, and a
// scroll view that the dialog has itself gives up height, so that the buttons stay on screen at
// any scale. A dialog that fits is left as it is. Run by openAndWait before the dialog shows.
void fitDialogToScreen(QDialog *dialog);

// Gives the focus to the first input of a dialog (text field, number field, choice box,
// list, check box, radio button), in focus order; a dialog without one keeps Qt's choice.
void focusFirstInput(QDialog *dialog);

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
