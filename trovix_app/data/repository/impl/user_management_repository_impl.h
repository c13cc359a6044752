/*
 * Implements user management over one BackendDataProvider, keeping the loaded users and announcing
 * each change through a queued emission.
 */
#pragma once

#include "data/data_provider/backend_data_provider.h"
#include "data/repository/user_management_repository.h"

#include <memory>

// UserManagementRepository over the backend.
class UserManagementRepositoryImpl : public UserManagementRepository
{
    Q_OBJECT
public:
    // Without a provider the ServiceLocator's BackendDataProvider is taken (at the first
    // operation when it is registered only later).
    explicit UserManagementRepositoryImpl(std::shared_ptr<BackendDataProvider> backendDataProvider = nullptr,
                                          QObject *parent = nullptr);

    QCoro::Task<PageInfo> getUsers(int page, int size, bool reset = false) override;
    QCoro::Task<trovix::api::User> createUser(QString email, QString role, QString tenantId) override;
    QCoro::Task<trovix::api::User> updateUser(bool active, QString id, QString role,
                                              QString tenantId) override;
    QCoro::Task<> deleteUser(QString id) override;

    QList<trovix::api::User> users() const override { return m_users; }

private:
    // Emits a copy of the list through the event loop, so listeners hear of it only after the
    // calling operation has gone on.
    void publish();
    // Answers the held provider, or the locator's one when none is held.
    std::shared_ptr<BackendDataProvider> provider() const;

    // Null when none was given and none was registered at construction.
    std::shared_ptr<BackendDataProvider> m_backendDataProvider;
    // Changed only after a successful backend answer.
    QList<trovix::api::User> m_users;
};
