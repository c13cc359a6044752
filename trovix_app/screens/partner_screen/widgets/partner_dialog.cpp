/*
 * Lays out the frame shared by the add and edit dialogs: a title, a scrollable column holding the
 * partner form and a hidden error line, and a button row that starts with Cancel. Subclasses
 * append their own buttons through addButton and toggle the error line with showError. The dialog
 * owns the form state it is given, or a new one when none is given.
 */
#include "screens/partner_screen/widgets/partner_dialog.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/partner_screen/widgets/partner_form.h"
#include "widgets/dialog_await.h"
#include "widgets/form/form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

PartnerDialog::PartnerDialog(const QString &title, FormState *form, const std::optional<Partner> &partner,
                             QWidget *parent)
    : QDialog(parent)
{
    setModal(true);
    setWindowTitle(title);
    // A null form gets a fresh FormState, and in both cases the dialog becomes its parent.
    if (!form) {
        form = new FormState;
    }
    form->setParent(this);

    auto *layout = new QVBoxLayout(this);
    DialogLook::frame(layout);

    m_title = new QLabel(title, this);
    DialogLook::title(m_title);
    layout->addWidget(m_title);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dialogContent"));
    content->setFixedWidth(contentWidth);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // A present partner fills the form; the add dialog passes none, so its form starts empty.
    m_partnerForm = new PartnerForm(form, partner, content);
    column->addWidget(m_partnerForm);
    // One generic text serves every failure; showError only switches its visibility.
    m_error = new QLabel(i18n::t(u"common.anErrorOccurred"), content);
    m_error->setObjectName(QStringLiteral("partnerDialogError"));
    m_error->setWordWrap(true);
    QPalette palette = m_error->palette();
    palette.setColor(QPalette::WindowText, ThemeConfig::lightTheme().error);
    m_error->setPalette(palette);
    m_error->hide();
    column->addWidget(m_error);
    column->addStretch(1);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("dialogScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // As tall as the form needs, up to what fits on the screen; the rest scrolls.
    scroll->setFixedWidth(contentWidth + scroll->verticalScrollBar()->sizeHint().width());
    // The width adds the scroll bar's width to the content's, so a vertical bar never narrows the
    // content. Height example: a content hint of 300 px gives 340, while one of 600 px is capped
    // at 420 and the rest scrolls.
    scroll->setMinimumHeight(std::min(content->sizeHint().height() + 40, 420));
    layout->addWidget(scroll, 1);

    m_buttons = new QHBoxLayout;
    // The stretch comes first, so every button added later lines up at the right edge.
    m_buttons->addStretch(1);
    m_cancel = addButton(i18n::t(u"common.cancel"), QStringLiteral("cancelButton"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(m_buttons);
}

QPushButton *PartnerDialog::addButton(const QString &text, const QString &objectName)
{
    // Each button is appended at the end of the row, so the order of addButton calls sets the
    // order on screen.
    QPushButton *button = DialogLook::textButton(text, objectName, this);
    m_buttons->addWidget(button);
    return button;
}

void PartnerDialog::showError(bool shown)
{
    m_error->setVisible(shown);
}
