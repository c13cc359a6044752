#include "widgets/dialog_look.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QPushButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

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
    button->setDefault(true);
}

void DialogLook::frame(QVBoxLayout *layout)
{
    layout->setContentsMargins(marginSide, marginTop, marginSide, marginBottom);
    layout->setSpacing(spacing);
}

void DialogLook::title(QLabel *title)
{
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * titleScale);
    title->setFont(font);
}

QPushButton *DialogLook::textButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    if (!name.isEmpty()) {
        button->setObjectName(name);
    }
    button->setFlat(true);
    button->setAutoDefault(false);
    return button;
}

QPushButton *DialogLook::mainButton(const QString &text, const QString &name, QWidget *parent)
{
    QPushButton *button = textButton(text, name, parent);
    setMainButton(button);
    return button;
}

void DialogLook::open(QDialog *dialog)
{
    fitDialogToScreen(dialog);
    dialog->open();
    focusFirstInput(dialog);
}

namespace {

// Room kept for the window frame (title bar and borders) around a dialog.
constexpr QSize dialogFrame {8, 40};
// A scroll view never gets lower than this.
constexpr int leastScrollHeight = 48;

int overflow(QDialog *dialog, const QSize &room)
{
    dialog->layout()->activate();
    return dialog->sizeHint().height() - room.height();
}

// Moves the rows between the first and the last of the dialog's outer layout into a scroll
// view that takes their place.
QScrollArea *wrapMiddleRows(QDialog *dialog)
{
    auto *outer = qobject_cast<QBoxLayout *>(dialog->layout());
    if (!outer || outer->count() < 3) {
        return nullptr;
    }
    auto *inner = new QVBoxLayout;
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(outer->spacing());
    while (outer->count() > 2) {
        QLayoutItem *item = outer->takeAt(1);
        if (QLayout *child = item->layout()) {
            child->setParent(nullptr);
        }
        inner->addItem(item);
    }
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dialogScrolledContent"));
    // Reparents the widgets of the moved rows into the content.
    content->setLayout(inner);
    auto *scroll = new QScrollArea(dialog);
    scroll->setObjectName(QStringLiteral("dialogFitScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(content);
    // As wide as the rows with room for the scroll bar, so that nothing is cut off at the side.
    scroll->setMinimumWidth(content->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    outer->insertWidget(1, scroll, 1);
    return scroll;
}

// The outermost scroll views of the dialog (not those inside another scroll view).
QList<QScrollArea *> outerScrollViews(QDialog *dialog)
{
    QList<QScrollArea *> out;
    for (QScrollArea *scroll : dialog->findChildren<QScrollArea *>()) {
        bool nested = false;
        for (QWidget *up = scroll->parentWidget(); up && up != dialog; up = up->parentWidget()) {
            if (qobject_cast<QScrollArea *>(up)) {
                nested = true;
                break;
            }
        }
        if (!nested && !scroll->isHidden()) {
            out.append(scroll);
        }
    }
    return out;
}

} // namespace

void fitDialogToScreen(QDialog *dialog)
{
    if (!dialog || !dialog->layout() || qobject_cast<QFileDialog *>(dialog)) {
        return;
    }
    const QWidget *anchor = dialog->parentWidget() ? dialog->parentWidget()->window() : dialog;
    const QScreen *screen = anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QSize room = (screen->availableGeometry().size() - dialogFrame).expandedTo(QSize(1, 1));
    dialog->ensurePolished();
    if (overflow(dialog, room) <= 0) {
        return;
    }
    QList<QScrollArea *> scrolls = outerScrollViews(dialog);
    if (scrolls.isEmpty()) {
        if (QScrollArea *scroll = wrapMiddleRows(dialog)) {
            scrolls.append(scroll);
        }
    }
    // Each scroll view gives up height until the dialog fits (or it cannot give more).
    for (QScrollArea *scroll : std::as_const(scrolls)) {
        const int excess = overflow(dialog, room);
        if (excess <= 0) {
            break;
        }
        const int height = std::max(leastScrollHeight, scroll->sizeHint().height() - excess);
        scroll->setMinimumHeight(std::min(scroll->minimumHeight(), height));
        scroll->setMaximumHeight(height);
    }
    dialog->layout()->activate();
    dialog->resize(dialog->sizeHint().boundedTo(room).expandedTo(dialog->minimumSizeHint().boundedTo(room)));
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
    if (const QWidget *current = dialog->focusWidget(); current && isInput(current)) {
        return;
    }
    for (QWidget *widget = dialog->nextInFocusChain(); widget && widget != dialog;
         widget = widget->nextInFocusChain()) {
        if (widget->window() != dialog || !isInput(widget) || !widget->isVisibleTo(dialog)
            || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus)) {
            continue;
        }
        // A read-only text is no input.
        if (const auto *edit = qobject_cast<const QLineEdit *>(widget); edit && edit->isReadOnly()) {
            continue;
        }
        widget->setFocus(Qt::PopupFocusReason);
        return;
    }
}
