/*
 * Builds the frame shared by form dialogs. addFormDialogColumn styles the outer layout and adds
 * the title and a fixed-width content column. addFormDialogButtons then appends the right-aligned
 * button row, so calling them in this order puts the buttons under the column.
 */
#include "screens/measurement_series_screen/widgets/form_dialog_frame.h"

#include "widgets/dialog_await.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int columnWidth = 300;

} // namespace

FormDialogColumn addFormDialogColumn(QDialog *dialog, QVBoxLayout *layout, int spacing)
{
    DialogLook::frame(layout);
    // The title is read once, here, so the dialog's window title must be set before this call.
    auto *title = new QLabel(dialog->windowTitle(), dialog);
    DialogLook::title(title);
    layout->addWidget(title);

    FormDialogColumn column;
    column.widget = new QWidget(dialog);
    column.widget->setFixedWidth(columnWidth);
    column.layout = new QVBoxLayout(column.widget);
    column.layout->setContentsMargins(0, 0, 0, 0);
    column.layout->setSpacing(spacing);
    layout->addWidget(column.widget);
    return column;
}

void addFormDialogButtons(QVBoxLayout *layout, const QList<QPushButton *> &buttons, QPushButton *main)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton *button : buttons) {
        row->addWidget(button);
    }
    // The main button is set before the row is added to the layout.
    setMainButton(main);
    layout->addLayout(row);
}
