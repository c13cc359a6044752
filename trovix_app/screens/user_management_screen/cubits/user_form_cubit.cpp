#include "screens/user_management_screen/cubits/user_form_cubit.h"

#include "data/repository/auth_repository.h"
#include "data/repository/user_management_repository.h"
#include "service_locator.h"
#include "util/logger.h"
#include "util/uncaught_error.h"

#include <QPointer>

#include <stdexcept>

using trovix::api::User;

namespace {

QString tenantIdOf(const AuthRepository &auth)
{
    const std::optional<QString> tenantId = auth.tenantIdOfUser();
    if (!tenantId) {
        throw std::runtime_error("The signed-in user belongs to no tenant");
    }
    return *tenantId;
}

} // namespace

UserFormCubit::UserFormCubit(QObject *parent)
    : UserFormCubit(locator<UserManagementRepository>(), locator<AuthRepository>(), parent)
{ }

UserFormCubit::UserFormCubit(std::shared_ptr<UserManagementRepository> repository,
                             std::shared_ptr<AuthRepository> auth, QObject *parent)
    : Cubit(UserFormState {}, parent)
    , m_repository(std::move(repository))
    , m_auth(std::move(auth))
{ }

QCoro::Task<> UserFormCubit::createUser(QVariantMap values)
{
    if (m_busy) {
        co_return;
    }
    m_busy = true;
    QPointer<UserFormCubit> self(this);
    const std::shared_ptr<UserManagementRepository> repository = m_repository;
    std::exception_ptr failure;
    std::optional<User> created;
    try {
        QString role = values.value(QStringLiteral("role")).toString();
        QString email = values.value(QStringLiteral("email")).toString();
        QString tenantId = tenantIdOf(*m_auth);
        // The task is named: GCC 12 may destroy a temporary inside a co_await expression twice.
        QCoro::Task<User> task
            = repository->createUser(std::move(email), std::move(role), std::move(tenantId));
        created = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logError() << QStringLiteral("Error while creating user, error: ") + UncaughtError::describe(failure);
    }
    if (self) {
        self->m_busy = false;
        self->emitState(failure ? self->state().copyWith(UserFormStatus::error)
                                : self->state().copyWith(UserFormStatus::created, created));
    }
}

QCoro::Task<> UserFormCubit::updateUser(QString id, QVariantMap values)
{
    if (m_busy) {
        co_return;
    }
    m_busy = true;
    QPointer<UserFormCubit> self(this);
    const std::shared_ptr<UserManagementRepository> repository = m_repository;
    std::exception_ptr failure;
    std::optional<User> updated;
    try {
        QString role = values.value(QStringLiteral("role")).toString();
        const bool active = values.value(QStringLiteral("status")).toBool();
        QString tenantId = tenantIdOf(*m_auth);
        QCoro::Task<User> task = repository->updateUser(active, id, std::move(role), std::move(tenantId));
        updated = co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logError() << QStringLiteral("Error while updating user, error: ") + UncaughtError::describe(failure);
    }
    if (self) {
        self->m_busy = false;
        self->emitState(failure ? self->state().copyWith(UserFormStatus::error)
                                : self->state().copyWith(UserFormStatus::updated, updated));
    }
}

QCoro::Task<> UserFormCubit::deleteUser(QString id)
{
    if (m_busy) {
        co_return;
    }
    m_busy = true;
    QPointer<UserFormCubit> self(this);
    const std::shared_ptr<UserManagementRepository> repository = m_repository;
    std::exception_ptr failure;
    try {
        co_await repository->deleteUser(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logError() << QStringLiteral("Error while deleting user, error: ") + UncaughtError::describe(failure);
    }
    if (self) {
        self->m_busy = false;
        self->emitState(self->state().copyWith(failure ? UserFormStatus::error : UserFormStatus::deleted));
    }
}
