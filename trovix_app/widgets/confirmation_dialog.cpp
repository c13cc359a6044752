/*
 * Builds the yes/no confirmation dialog and a coroutine that shows it and yields its answer. The
 * constructor lays out the title, the plain-text question and a Cancel/confirm row, and chooses
 * the default button by kind. It wires both buttons to m_answer through connectAnswerButtons. ask
 * hands a fresh dialog to openAndTake, which waits for it to finish, reads answer() and deletes
 * it.
 */
#include "widgets/confirmation_dialog.h"

#include "i18n/strings.h"
#include "widgets/dialog_await.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ConfirmationDialog::ConfirmationDialog(const QString &title, const QString &content,
                                       const std::optional<QString> &confirmText, QWidget *parent,
                                       ConfirmationKind kind)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("confirmationDialog"));
    setWindowTitle(title);
    setModal(true);

    auto *layout = new QVBoxLayout(this);
    DialogLook::frame(layout);

    // Titles and questions may carry names from outside (devices, partners, files): plain text.
    auto *titleLabel = new QLabel(title, this);
    DialogLook::title(titleLabel);
    layout->addWidget(titleLabel);

    auto *contentLabel = new QLabel(content, this);
    contentLabel->setObjectName(QStringLiteral("dialogContent"));
    // Plain text keeps markup-like characters in outside names from being interpreted.
    contentLabel->setTextFormat(Qt::PlainText);
    contentLabel->setWordWrap(true);
    contentLabel->setMinimumWidth(280);
    layout->addWidget(contentLabel);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = DialogLook::textButton(i18n::t(u"common.cancel"), QStringLiteral("cancelButton"), this);
    m_confirm = DialogLook::textButton(confirmText.value_or(i18n::t(u"common.ok")),
                                       QStringLiteral("confirmButton"), this);
    // For a deletion, Enter presses Cancel and so rejects rather than deletes.
    setMainButton(kind == ConfirmationKind::deletion ? m_cancel : m_confirm);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    layout->addLayout(buttons);

    connectAnswerButtons(this, m_answer, m_cancel, m_confirm);
}

QCoro::Task<std::optional<bool>> ConfirmationDialog::ask(QWidget *parent, QString title, QString content,
                                                         std::optional<QString> confirmText,
                                                         ConfirmationKind kind)
{
    // Escape or the window's close button ends the dialog without either button, leaving m_answer
    // none. A dialog destroyed before finishing gives an empty optional from openAndTake.
    co_return co_await openAndTake(new ConfirmationDialog(title, content, confirmText, parent, kind),
                                   &ConfirmationDialog::answer);
}
