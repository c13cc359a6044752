#pragma once

#include "screens/partner_screen/widgets/partner_dialog.h"

#include <QCoroTask>

#include <optional>

class AddPartnerCubit;

// Asks for a new partner and creates it; answers the created partner, nothing on "Cancel" or
// when dismissed. Stays open with the values entered when the creation fails.
class AddPartnerDialog : public PartnerDialog
{
    Q_OBJECT
public:
    // Takes over `cubit` (closed with the dialog) and `form`.
    AddPartnerDialog(AddPartnerCubit *cubit, FormState *form, QWidget *parent = nullptr);

    AddPartnerCubit *cubit() const { return m_cubit; }
    QPushButton *addPartnerButton() const { return m_add; }
    std::optional<Partner> result() const { return m_result; }

    // Opens the dialog with a new cubit over `parent` and yields its answer.
    static QCoro::Task<std::optional<Partner>> ask(QWidget *parent);

private:
    void add();
    void render();

    AddPartnerCubit *m_cubit;
    QPushButton *m_add = nullptr;
    std::optional<Partner> m_result;
};
