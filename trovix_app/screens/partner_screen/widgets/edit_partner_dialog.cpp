/*
 * Adds Delete and Edit buttons to the shared partner dialog and drives an EditPartnerCubit with
 * them. Edit reads the form and sends the change. Delete first awaits a confirmation dialog and
 * only then sends the deletion. Cubit states come back through render, which shows the error line
 * or, on success, records which of the two happened and accepts. ask opens the dialog for one
 * partner and yields that record.
 */
#include "screens/partner_screen/widgets/edit_partner_dialog.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/partner_screen/cubits/edit_partner_cubit.h"
#include "screens/partner_screen/widgets/partner_form.h"
#include "util/detached_task.h"
#include "util/logger.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/dialog_await.h"
#include "widgets/form/form.h"

#include <QPointer>
#include <QPushButton>

EditPartnerDialog::EditPartnerDialog(EditPartnerCubit *cubit, FormState *form, Partner partner,
                                     QWidget *parent)
    : PartnerDialog(i18n::t(u"dialogs.editPartnerDialog.title"), form, partner, parent)
    , m_cubit(cubit)
    , m_partner(std::move(partner))
{
    setObjectName(QStringLiteral("editPartnerDialog"));
    m_cubit->setParent(this);
    // Buttons are appended after Cancel in call order, so the row reads Cancel, Delete, Edit, with
    // Delete in the error colour.
    m_delete = addButton(i18n::t(u"common.delete"), QStringLiteral("deleteButton"));
    ThemeConfig::useErrorTextColour(m_delete);
    m_edit = addButton(i18n::t(u"common.edit"), QStringLiteral("editButton"));
    setMainButton(m_edit);
    connect(m_edit, &QPushButton::clicked, this, &EditPartnerDialog::edit);
    connect(m_delete, &QPushButton::clicked, this,
            [this]() { runDetached(confirmDelete(), QStringLiteral("partner deletion")); });
    connect(m_cubit, &StateHolder::stateChanged, this, &EditPartnerDialog::render);
    connect(this, &QDialog::finished, m_cubit, &StateHolder::close);
}

void EditPartnerDialog::edit()
{
    const std::optional<PartnerValues> values = partnerForm()->read();
    if (!values) {
        return;
    }
    runDetached(m_cubit->editPartner(m_partner.id, *values), QStringLiteral("partner change"));
}

QCoro::Task<> EditPartnerDialog::confirmDelete()
{
    // The edit dialog stays open while the confirmation is awaited. Only an explicit yes
    // continues; a no or a dismissed confirmation (nullopt) ends here.
    QPointer<EditPartnerDialog> self(this);
    const std::optional<bool> confirmed
        = co_await ConfirmationDialog::ask(this, i18n::t(u"dialogs.editPartnerDialog.deletePartner"),
                                           i18n::t(u"dialogs.editPartnerDialog.deletePartnerConfirmation"),
                                           std::nullopt, ConfirmationKind::deletion);
    if (confirmed != true) {
        co_return;
    }
    // The edit dialog may have been closed or destroyed in the meantime, and then nothing is
    // deleted. After the await the members are reached only through self.
    if (!self || !self->isVisible()) {
        logWarning() << "The partner dialog was closed before the deletion was confirmed";
        co_return;
    }
    co_await self->m_cubit->deletePartner(self->m_partner.id);
}

void EditPartnerDialog::render()
{
    const EditPartnerState &state = m_cubit->state();
    showError(state.status == EditPartnerStatus::error);
    if (state.status == EditPartnerStatus::edited && state.editedPartner) {
        // A change reports the partner the repository returned.
        m_result = EditPartnerDialogResult {state.editedPartner, std::nullopt};
        accept();
    } else if (state.status == EditPartnerStatus::deleted) {
        // The cubit returns no partner for a deletion, so the partner as it was when the dialog
        // opened is reported.
        m_result = EditPartnerDialogResult {std::nullopt, m_partner};
        accept();
    }
}

QCoro::Task<std::optional<EditPartnerDialogResult>> EditPartnerDialog::ask(QWidget *parent, Partner partner)
{
    co_return co_await openAndTake(
        new EditPartnerDialog(new EditPartnerCubit, new FormState, partner, parent),
        &EditPartnerDialog::result);
}
