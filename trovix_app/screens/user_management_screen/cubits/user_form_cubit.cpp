/*
 * Runs the add and edit dialogs' create, update and delete requests against the user-management
 * repository and publishes their outcome as UserFormState. Each public method packs its inputs
 * into a start lambda and hands it to send. send refuses to run while another request is in
 * flight, awaits the task, and emits either the done status with the answered user or error with a
 * reason chosen by failureOf. The tenant id that create and update need is read from the auth
 * repository inside the lambda, so a missing tenant fails the same way the request itself would.
 */
#include "screens/user_management_screen/cubits/user_form_cubit.h"

#include "data/repository/auth_repository.h"
#include "data/repository/user_management_repository.h"
#include "exceptions/http_exception.h"
#include "service_locator.h"
#include "util/logger.h"
#include "util/uncaught_error.h"

#include <QPointer>

#include <stdexcept>
#include <type_traits>

using trovix::api::User;

namespace {

// Throws instead of returning an empty id; because it is called inside a start lambda, send
// catches the throw and ends in the error status.
QString tenantIdOf(const AuthRepository &auth)
{
    const std::optional<QString> tenantId = auth.tenantIdOfUser();
    if (!tenantId) {
        throw std::runtime_error("The signed-in user belongs to no tenant");
    }
    return *tenantId;
}

// A creation that the backend refuses with 409 names an e-mail address it knows already.
UserFormFailure failureOf(const std::exception_ptr &failure, UserFormStatus done)
{
    // The failure is rethrown so its type can be inspected. Only an HttpException with 409 on a
    // creation maps to emailAlreadyInUse; a 409 on an update or a 500 on a creation both give
    // unexpected.
    try {
        std::rethrow_exception(failure);
    } catch (const HttpException &error) {
        if (done == UserFormStatus::created && error.statusCode() == 409) {
            return UserFormFailure::emailAlreadyInUse;
        }
    } catch (...) { }
    return UserFormFailure::unexpected;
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

template<typename Start>
QCoro::Task<> UserFormCubit::send(Start start, const char *failureText, UserFormStatus done)
{
    // A call made while busy returns at once without emitting any state, so a double submit sends
    // one request.
    if (m_busy) {
        co_return;
    }
    m_busy = true;
    // The cubit can be destroyed while the task is suspended; self reads null then, and no state
    // is emitted.
    QPointer<UserFormCubit> self(this);
    std::exception_ptr failure;
    std::optional<User> answered;
    try {
        // start() runs inside the try, so a throw while building the request, such as a missing
        // tenant, is caught like a failed request.
        auto task = start();
        // A task of type QCoro::Task<User> has its user kept for the state. Any other task is only
        // awaited, which leaves answered empty, so copyWith keeps the previous user.
        if constexpr (std::is_same_v<decltype(task), QCoro::Task<User>>) {
            answered = co_await std::move(task);
        } else {
            co_await std::move(task);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logError() << QString::fromUtf8(failureText) + UncaughtError::describe(failure);
    }
    if (self) {
        // m_busy is cleared before emitState, so any listener that reads isBusy() during the emit
        // already finds it false.
        self->m_busy = false;
        self->emitState(
            failure ? self->state().copyWith(UserFormStatus::error, std::nullopt, failureOf(failure, done))
                    : self->state().copyWith(done, answered));
    }
}

// Each request is started by a plain function that copies what it needs; it is named and
// handed over by name, since GCC 12 may destroy a temporary passed straight into a coroutine
// twice.

QCoro::Task<> UserFormCubit::createUser(QVariantMap values)
{
    // values is moved into the lambda, so the start function owns its map after createUser
    // returns.
    auto start = [repository = m_repository, auth = m_auth, values = std::move(values)]() {
        QString role = values.value(QStringLiteral("role")).toString();
        QString email = values.value(QStringLiteral("email")).toString();
        QString tenantId = tenantIdOf(*auth);
        return repository->createUser(std::move(email), std::move(role), std::move(tenantId));
    };
    return send(std::move(start), "Error while creating user, error: ", UserFormStatus::created);
}

QCoro::Task<> UserFormCubit::updateUser(QString id, QVariantMap values)
{
    auto start
        = [repository = m_repository, auth = m_auth, id = std::move(id), values = std::move(values)]() {
              QString role = values.value(QStringLiteral("role")).toString();
              // A missing "status" key reads as false, so the user is then sent as inactive.
              const bool active = values.value(QStringLiteral("status")).toBool();
              QString tenantId = tenantIdOf(*auth);
              return repository->updateUser(active, id, std::move(role), std::move(tenantId));
          };
    return send(std::move(start), "Error while updating user, error: ", UserFormStatus::updated);
}

QCoro::Task<> UserFormCubit::deleteUser(QString id)
{
    // Deletion needs no tenant id, so auth is not captured.
    auto start = [repository = m_repository, id = std::move(id)]() { return repository->deleteUser(id); };
    return send(std::move(start), "Error while deleting user, error: ", UserFormStatus::deleted);
}
