/*
 * Focus and default-button helpers for dialogs opened through the awaiters. setMainButton marks
 * the button Enter presses, and focusFirstInput gives keyboard focus to the dialog's first usable
 * input after it opens. isInput decides which widget kinds count as inputs.
 */
#include "widgets/dialog_await.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>

namespace {

bool isInput(const QWidget *widget)
{
    return qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget)
        || qobject_cast<const QComboBox *>(widget) || qobject_cast<const QPlainTextEdit *>(widget)
        || qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QAbstractItemView *>(widget)
        || qobject_cast<const QCheckBox *>(widget) || qobject_cast<const QRadioButton *>(widget);
}

} // namespace

void setMainButton(QPushButton *button)
{
    // QDialog presses its default button when Enter reaches it.
    button->setDefault(true);
}

void focusFirstInput(QDialog *dialog)
{
    if (!dialog) {
        return;
    }
    // Qt's own dialogs (the save dialog focuses its file name) and a dialog that already chose
    // its input keep their choice.
    if (qobject_cast<QFileDialog *>(dialog)) {
        return;
    }
    // Focus already on an input is kept.
    if (const QWidget *current = dialog->focusWidget(); current && isInput(current)) {
        return;
    }
    // Walks the focus chain from the widget after the dialog until it wraps back to the dialog.
    for (QWidget *widget = dialog->nextInFocusChain(); widget && widget != dialog;
         widget = widget->nextInFocusChain()) {
        // Skips widgets in other windows, hidden or disabled ones, and those Tab cannot reach.
        if (widget->window() != dialog || !isInput(widget) || !widget->isVisibleTo(dialog)
            || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus)) {
            continue;
        }
        // A read-only text is no input.
        if (const auto *edit = qobject_cast<const QLineEdit *>(widget); edit && edit->isReadOnly()) {
            continue;
        }
        // Only the first match gets focus; with no match, focus stays where it was.
        widget->setFocus(Qt::PopupFocusReason);
        return;
    }
}
