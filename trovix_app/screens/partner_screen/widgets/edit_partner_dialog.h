#pragma once

#include "screens/partner_screen/widgets/partner_dialog.h"

#include <QCoroTask>

#include <optional>

class EditPartnerCubit;

// The answer of the edit dialog: exactly one of the two is set.
struct EditPartnerDialogResult
{
    std::optional<Partner> editedPartner;
    std::optional<Partner> deletedPartner;
};

// Changes or deletes one partner; answers what was done, nothing on "Cancel" or when
// dismissed. Stays open with the values entered when the change or deletion fails.
class EditPartnerDialog : public PartnerDialog
{
    Q_OBJECT
public:
    // Takes over `cubit` (closed with the dialog) and `form`.
    EditPartnerDialog(EditPartnerCubit *cubit, FormState *form, Partner partner, QWidget *parent = nullptr);

    EditPartnerCubit *cubit() const { return m_cubit; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *editButton() const { return m_edit; }
    std::optional<EditPartnerDialogResult> result() const { return m_result; }

    static QCoro::Task<std::optional<EditPartnerDialogResult>> ask(QWidget *parent, Partner partner);

private:
    void edit();
    QCoro::Task<> confirmDelete();
    void render();

    EditPartnerCubit *m_cubit;
    Partner m_partner;
    QPushButton *m_delete = nullptr;
    QPushButton *m_edit = nullptr;
    std::optional<EditPartnerDialogResult> m_result;
};
