/*
 * Adds the Add button to the shared partner dialog and wires it to an AddPartnerCubit. Pressing it
 * validates the form and starts the creation in the background. Every cubit state is rendered by
 * toggling the error line or, once the partner is created, by storing it and accepting. ask builds
 * the dialog with its own cubit and form, opens it, and yields result when it ends.
 */
#include "screens/partner_screen/widgets/add_partner_dialog.h"

#include "i18n/strings.h"
#include "screens/partner_screen/cubits/add_partner_cubit.h"
#include "screens/partner_screen/widgets/partner_form.h"
#include "util/detached_task.h"
#include "widgets/dialog_await.h"
#include "widgets/form/form.h"

#include <QPushButton>

AddPartnerDialog::AddPartnerDialog(AddPartnerCubit *cubit, FormState *form, QWidget *parent)
    : PartnerDialog(i18n::t(u"dialogs.addPartnerDialog.title"), form, std::nullopt, parent)
    , m_cubit(cubit)
{
    setObjectName(QStringLiteral("addPartnerDialog"));
    m_cubit->setParent(this);
    m_add = addButton(i18n::t(u"common.add"), QStringLiteral("addButton"));
    setMainButton(m_add);
    connect(m_add, &QPushButton::clicked, this, &AddPartnerDialog::add);
    connect(m_cubit, &StateHolder::stateChanged, this, &AddPartnerDialog::render);
    // The cubit is closed as soon as the dialog finishes, whatever the answer was.
    connect(this, &QDialog::finished, m_cubit, &StateHolder::close);
}

void AddPartnerDialog::add()
{
    // read yields nothing when the form does not validate; then no request is sent and the dialog
    // stays open.
    const std::optional<PartnerValues> values = partnerForm()->read();
    if (!values) {
        return;
    }
    runDetached(m_cubit->createPartner(*values), QStringLiteral("partner creation"));
}

void AddPartnerDialog::render()
{
    const AddPartnerState &state = m_cubit->state();
    showError(state.status == AddPartnerStatus::error);
    // The partner is stored before accept, because the answer that ask yields is read through
    // result after the dialog has finished.
    if (state.status == AddPartnerStatus::created && state.addedPartner) {
        m_result = state.addedPartner;
        accept();
    }
}

QCoro::Task<std::optional<Partner>> AddPartnerDialog::ask(QWidget *parent)
{
    co_return co_await openAndTake(new AddPartnerDialog(new AddPartnerCubit, new FormState, parent),
                                   &AddPartnerDialog::result);
}
