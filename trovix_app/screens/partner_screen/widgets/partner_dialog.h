#pragma once

#include "data/model/partner.h"

#include <QDialog>
#include <QString>

#include <optional>

class FormState;
class PartnerForm;
class QHBoxLayout;
class QLabel;
class QPushButton;

// The frame shared by the add and edit dialogs: the title, a scrollable content column 300
// wide holding the partner form and, while the last operation failed, "An error occurred."
// in the error colour; the buttons below, "Cancel" first.
class PartnerDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int contentWidth = 300;

    PartnerForm *partnerForm() const { return m_partnerForm; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    // `form` is a new form for this opening (taken over); null makes one.
    PartnerDialog(const QString &title, FormState *form, const std::optional<Partner> &partner,
                  QWidget *parent);

    QPushButton *addButton(const QString &text, const QString &objectName);
    void showError(bool shown);

private:
    QLabel *m_title = nullptr;
    PartnerForm *m_partnerForm = nullptr;
    QLabel *m_error = nullptr;
    QHBoxLayout *m_buttons = nullptr;
    QPushButton *m_cancel = nullptr;
};
