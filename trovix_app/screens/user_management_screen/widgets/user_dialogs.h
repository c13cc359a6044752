#pragma once

#include "trovix_api/model/organisation_records.h"

#include <QCoroTask>
#include <QDialog>

#include <optional>

class QLabel;
class UserForm;
class UserFormCubit;

// Adds a user by e-mail address and role; answers the created user, nothing on "Cancel" or
// when dismissed. Stays open with its message when the creation fails.
class AddUserDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int contentWidth = 360;

    // Takes over `cubit` (a new one from the ServiceLocator when null).
    explicit AddUserDialog(UserFormCubit *cubit = nullptr, QWidget *parent = nullptr);

    UserForm *userForm() const { return m_form; }
    std::optional<trovix::api::User> result() const { return m_result; }

    static QCoro::Task<std::optional<trovix::api::User>> ask(QWidget *parent);

private:
    UserForm *m_form = nullptr;
    std::optional<trovix::api::User> m_result;
};

// The answer of the edit dialog: exactly one of the two is set.
struct EditUserDialogResult
{
    std::optional<trovix::api::User> editedUser;
    std::optional<trovix::api::User> deletedUser;
};

// Changes the role and the active flag of one user, or deletes the user; answers what was done,
// nothing on "Cancel" or when dismissed.
class EditUserDialog : public QDialog
{
    Q_OBJECT
public:
    EditUserDialog(trovix::api::User user, UserFormCubit *cubit = nullptr, QWidget *parent = nullptr);

    UserForm *userForm() const { return m_form; }
    std::optional<EditUserDialogResult> result() const { return m_result; }

    static QCoro::Task<std::optional<EditUserDialogResult>> ask(QWidget *parent, trovix::api::User user);

private:
    trovix::api::User m_user;
    UserForm *m_form = nullptr;
    std::optional<EditUserDialogResult> m_result;
};
