/*
 * Keeps the tenant's users loaded from the backend and mirrors each create, update and delete into
 * that list. Every operation takes a provider and awaits it. If the repository still exists, it
 * then changes m_users and calls publish, which later delivers a snapshot of the list through the
 * event loop.
 */
#include "data/repository/impl/user_management_repository_impl.h"

#include "service_locator.h"

#include <QMetaObject>
#include <QPointer>

using trovix::api::User;

UserManagementRepositoryImpl::UserManagementRepositoryImpl(
    std::shared_ptr<BackendDataProvider> backendDataProvider, QObject *parent)
    : UserManagementRepository(parent)
    , m_backendDataProvider(std::move(backendDataProvider))
{
    // Only taken when registered at construction; otherwise provider() asks the locator again on
    // each operation.
    if (!m_backendDataProvider && ServiceLocator::instance().isRegistered<BackendDataProvider>()) {
        m_backendDataProvider = locator<BackendDataProvider>();
    }
}

std::shared_ptr<BackendDataProvider> UserManagementRepositoryImpl::provider() const
{
    if (!m_backendDataProvider) {
        // A build without the backend bridge: every operation fails like an unreachable backend.
        return locator<BackendDataProvider>();
    }
    return m_backendDataProvider;
}

void UserManagementRepositoryImpl::publish()
{
    // Listeners hear of the change after the publishing call has returned.
    QPointer<UserManagementRepositoryImpl> self(this);
    // Copied now, so each queued emission carries the list as it was at this call, even if later
    // operations change it before delivery.
    QList<User> users = m_users;
    QMetaObject::invokeMethod(
        this,
        [self, users = std::move(users)]() {
            // The repository may be destroyed before the queued call runs.
            if (self) {
                Q_EMIT self->userListStream(users);
            }
        },
        Qt::QueuedConnection);
}

QCoro::Task<PageInfo> UserManagementRepositoryImpl::getUsers(int page, int size, bool reset)
{
    QPointer<UserManagementRepositoryImpl> self(this);
    const std::shared_ptr<BackendDataProvider> backend = provider();
    std::pair<QList<User>, PageInfo> answer = co_await backend->getUsers(page, size);
    // A destroyed repository still answers the paging information; the received users are dropped.
    if (!self) {
        co_return answer.second;
    }
    // Example: with reset, the three received users become the whole list; without it, they follow
    // the users already kept.
    QList<User> next = reset ? QList<User>() : self->m_users;
    next.append(answer.first);
    self->m_users = std::move(next);
    self->publish();
    co_return answer.second;
}

QCoro::Task<User> UserManagementRepositoryImpl::createUser(QString email, QString role, QString tenantId)
{
    QPointer<UserManagementRepositoryImpl> self(this);
    const std::shared_ptr<BackendDataProvider> backend = provider();
    // The request values and the task are named: GCC 12 may destroy a temporary inside a
    // co_await expression twice.
    UserCreateValues values {
        .email = std::move(email), .role = std::move(role), .tenantId = std::move(tenantId)};
    QCoro::Task<User> task = backend->createUser(std::move(values));
    User created = co_await std::move(task);
    if (self) {
        // Appended at the end without looking for a kept user with the same id.
        self->m_users.append(created);
        self->publish();
    }
    co_return created;
}

QCoro::Task<User> UserManagementRepositoryImpl::updateUser(bool active, QString id, QString role,
                                                           QString tenantId)
{
    QPointer<UserManagementRepositoryImpl> self(this);
    const std::shared_ptr<BackendDataProvider> backend = provider();
    // id is copied, not moved, because it is needed after the wait to find the kept user.
    UserUpdateValues values {
        .active = active, .id = id, .role = std::move(role), .tenantId = std::move(tenantId)};
    QCoro::Task<User> task = backend->updateUser(std::move(values));
    User updated = co_await std::move(task);
    if (self) {
        for (User &user : self->m_users) {
            // Only the first kept user with that id is replaced; when none matches, nothing is
            // published.
            if (user.id() == id) {
                user = updated;
                self->publish();
                break;
            }
        }
    }
    co_return updated;
}

QCoro::Task<> UserManagementRepositoryImpl::deleteUser(QString id)
{
    QPointer<UserManagementRepositoryImpl> self(this);
    const std::shared_ptr<BackendDataProvider> backend = provider();
    co_await backend->deleteUser(id);
    if (self) {
        self->m_users.removeIf([&id](const User &user) { return user.id() == id; });
        // Publishes even when no kept user had that id.
        self->publish();
    }
}
