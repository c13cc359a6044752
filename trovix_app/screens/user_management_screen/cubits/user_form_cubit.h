#pragma once

#include "trovix_api/model/organisation_records.h"
#include "util/state_holder.h"

#include <QCoroTask>
#include <QVariantMap>

#include <memory>
#include <optional>

class AuthRepository;
class UserManagementRepository;

enum class UserFormStatus { initial, created, updated, deleted, error };

// Why the last request failed: the backend already knows the e-mail address of a user to add
// (it answers 409), or anything else.
enum class UserFormFailure { unexpected, emailAlreadyInUse };

struct UserFormState
{
    UserFormStatus status = UserFormStatus::initial;
    // The user answered by the last successful creation or change.
    std::optional<trovix::api::User> user;
    // With the status error: why.
    UserFormFailure failure = UserFormFailure::unexpected;

    // An absent user keeps the old one.
    UserFormState copyWith(UserFormStatus newStatus, std::optional<trovix::api::User> newUser = std::nullopt,
                           UserFormFailure newFailure = UserFormFailure::unexpected) const
    {
        return UserFormState {newStatus, newUser ? std::move(newUser) : user, newFailure};
    }
    bool operator==(const UserFormState &) const = default;
};

// The requests of the add and edit dialogs. The form's values come by field name: "email",
// "role" (the role's wire text) and "status" (the active flag). Failures end in `error`, with
// the reason in `failure`.
class UserFormCubit : public Cubit<UserFormState>
{
    Q_OBJECT
public:
    // Looks up both repositories in the ServiceLocator.
    explicit UserFormCubit(QObject *parent = nullptr);
    UserFormCubit(std::shared_ptr<UserManagementRepository> repository, std::shared_ptr<AuthRepository> auth,
                  QObject *parent = nullptr);

    QCoro::Task<> createUser(QVariantMap values);
    QCoro::Task<> updateUser(QString id, QVariantMap values);
    QCoro::Task<> deleteUser(QString id);

    // Whether a request is on its way (the form sends nothing twice meanwhile).
    bool isBusy() const { return m_busy; }

private:
    // Sends one request of the form, never two at a time: `start` builds and starts it (a
    // failure there counts like a failed request) and yields its task. A failure is logged after
    // `failureText` and ends in `error`; success ends in `done` with the user the request
    // answered, if any.
    template<typename Start> QCoro::Task<> send(Start start, const char *failureText, UserFormStatus done);

    std::shared_ptr<UserManagementRepository> m_repository;
    std::shared_ptr<AuthRepository> m_auth;
    bool m_busy = false;
};
