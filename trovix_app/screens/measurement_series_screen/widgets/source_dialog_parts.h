#pragma once

#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The pieces the cloud and the Bluetooth source dialogs share: the head with its refresh
// button, the box that shows one page at a time (busy, error, message or list) and the
// "Cancel" row.

// A dialog title in large type, as plain text.
QLabel *sourceDialogTitle(const QString &text, QWidget *parent);

struct SourceDialogHead
{
    QVBoxLayout *layout = nullptr;
    QToolButton *refresh = nullptr;
    // The column `width` wide under the title row; it holds the subtitle so far.
    QWidget *content = nullptr;
    QVBoxLayout *column = nullptr;
};

// Lays out `dialog` (fixed to its size) with the title row (title and the round refresh button)
// and the column with the subtitle.
SourceDialogHead addSourceDialogHead(QDialog *dialog, const QString &title, const QString &subtitle,
                                     int width);

// The box of the column, `height` high; the dialog adds its pages.
QStackedWidget *sourceDialogBox(int height, QWidget *parent);

// A page with the busy indicator in its middle.
QWidget *addSourceProgressPage(QStackedWidget *box);

// A page with "An error occurred" in its middle and under it the text button that acts on it.
struct SourceErrorPage
{
    QWidget *page = nullptr;
    QPushButton *action = nullptr;
};
SourceErrorPage addSourceErrorPage(QStackedWidget *box, const QString &actionText, const QString &actionName);

// A page that is one centred, word-wrapped text.
QLabel *addSourceMessagePage(QStackedWidget *box, const QString &name, const QString &text = QString());

// The "Cancel" row at the right end of `layout`; the button rejects `dialog`.
QPushButton *addSourceDialogCancelRow(QDialog *dialog, QVBoxLayout *layout);
