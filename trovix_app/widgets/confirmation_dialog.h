#pragma once

// The shared look (DialogLook::open for a question answered through its finished signal).
#include "widgets/dialog_look.h"

#include <QCoroTask>
#include <QDialog>
#include <QString>

#include <optional>

class QPushButton;

// What the confirm button of a ConfirmationDialog does. A deletion (of the meter's memory,
// measurements, a cloud series, a partner, a user, the account) cannot be undone: its dialog
// makes "Cancel" the default button, so that Enter never deletes.
enum class ConfirmationKind { plain, deletion };

// A yes/no question before a destructive action: the title, the question and two buttons,
// "Cancel" (answer false) and the confirm button (answer true), labelled `confirmText` or "Ok".
// Enter presses the default button: the confirm button, or "Cancel" for a deletion.
// Closing the dialog in any other way (Escape, the window's close button) gives no answer.
class ConfirmationDialog : public QDialog
{
    Q_OBJECT
public:
    ConfirmationDialog(const QString &title, const QString &content,
                       const std::optional<QString> &confirmText = std::nullopt, QWidget *parent = nullptr,
                       ConfirmationKind kind = ConfirmationKind::plain);

    // The answer once the dialog has finished: true, false, or none.
    std::optional<bool> answer() const { return m_answer; }

    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *confirmButton() const { return m_confirm; }

    // Opens the dialog modally over `parent` and yields its answer; the dialog is deleted
    // afterwards. Callers go on only with the answer true.
    static QCoro::Task<std::optional<bool>> ask(QWidget *parent, QString title, QString content,
                                                std::optional<QString> confirmText = std::nullopt,
                                                ConfirmationKind kind = ConfirmationKind::plain);

private:
    std::optional<bool> m_answer;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirm = nullptr;
};
