#pragma once

#include "trovix_api/model/organisation_records.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class FormState;
class FormDropdown;
class FormTextField;
class QCheckBox;
class QLabel;
class QPushButton;
class UserFormCubit;

// What a user form reports to its dialog.
enum class SubmitType { create, update, delete_, noAction };

// The settings of one user: the e-mail address (only when adding), the role and, when editing,
// the active flag; "Cancel", "Delete" (editing) and "Create" or "Save". The requests go through
// the form's own UserFormCubit; a failure keeps the form open with "An error occurred.", or,
// for an address the backend knows already, with a line that says so.
class UserForm : public QWidget
{
    Q_OBJECT
public:
    using OnSubmit = std::function<void(SubmitType, std::optional<trovix::api::User>)>;

    static inline const QString emailField = QStringLiteral("email");
    static inline const QString roleField = QStringLiteral("role");
    static inline const QString statusField = QStringLiteral("status");

    // `user` is the user to edit (none when adding). Takes over `cubit`, or makes one from the
    // ServiceLocator's repositories; it is closed with the form.
    UserForm(std::optional<trovix::api::User> user, OnSubmit onSubmit, UserFormCubit *cubit = nullptr,
             QWidget *parent = nullptr);
    ~UserForm() override;

    // The message of the e-mail check for a text, or none when it passes: an address with a
    // local part, "@" and a domain with a dot; blanks anywhere are refused.
    static std::optional<QString> validateEmail(const QVariant &value);

    UserFormCubit *cubit() const { return m_cubit; }
    FormState *form() const { return m_form; }
    FormTextField *emailView() const { return m_email; }
    FormDropdown *roleView() const { return m_role; }
    QCheckBox *statusSwitch() const { return m_status; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *submitButton() const { return m_submit; }

    void submit();
    QCoro::Task<> confirmDelete();

private:
    void onStateChanged();

    std::optional<trovix::api::User> m_user;
    OnSubmit m_onSubmit;
    UserFormCubit *m_cubit = nullptr;
    FormState *m_form = nullptr;
    FormTextField *m_email = nullptr;
    FormDropdown *m_role = nullptr;
    QCheckBox *m_status = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_submit = nullptr;
};
