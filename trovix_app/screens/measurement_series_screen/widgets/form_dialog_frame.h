#pragma once

#include <QList>
#include <QString>

class QDialog;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The frame the workspace's form dialogs share (the look of DialogLook): the window title in
// large type, under it a column 300 px wide for the dialog's own rows, and under that a row of flat text
// buttons at the right end.
//
//     auto *layout = new QVBoxLayout(this);
//     const FormDialogColumn column = addFormDialogColumn(this, layout, 8);
//     ... rows into column.layout ...
//     m_cancel = DialogLook::textButton(i18n::t(u"common.cancel"), QStringLiteral("cancel"), this);
//     m_apply = DialogLook::textButton(i18n::t(u"common.apply"), QStringLiteral("apply"), this);
//     addFormDialogButtons(layout, {m_cancel, m_apply}, m_apply);
struct FormDialogColumn
{
    QWidget *widget = nullptr;
    // No margins; `spacing` between the rows.
    QVBoxLayout *layout = nullptr;
};

// Adds the title (the dialog's window title) and under it the content column to `layout`.
FormDialogColumn addFormDialogColumn(QDialog *dialog, QVBoxLayout *layout, int spacing);

// Adds the row of `buttons`, in this order, at the right end under the column. Enter presses
// `main` wherever the focus is (see setMainButton); Escape rejects the dialog as always.
void addFormDialogButtons(QVBoxLayout *layout, const QList<QPushButton *> &buttons, QPushButton *main);
