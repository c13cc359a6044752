#pragma once

#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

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
// The same, marked as the dialog's main button (see setMainButton).
QPushButton *mainButton(const QString &text, const QString &name, QWidget *parent);
// Fits `dialog` to its screen, opens it window-modally (QDialog::open) and gives the focus to
// its first input: what openAndWait does before it waits, for a dialog that is answered through
// its finished signal instead.
void open(QDialog *dialog);
} // namespace DialogLook

// Keeps a dialog on its screen: when it is taller than the screen's available area, the part
// between its title (the layout's first row) and its buttons (the last row) scrolls, and a
// scroll view that the dialog has itself gives up height, so that the buttons stay on screen at
// any scale. A dialog that fits is left as it is. Run by openAndWait before the dialog shows.
void fitDialogToScreen(QDialog *dialog);

// Gives the focus to the first input of a dialog (text field, number field, choice box,
// list, check box, radio button), in focus order; a dialog without one keeps Qt's choice.
void focusFirstInput(QDialog *dialog);
