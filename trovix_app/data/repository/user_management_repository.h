#pragma once

#include "data/model/page_info.h"
#include "trovix_api/model/organisation_records.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

// The tenant's users for the user management, always from the backend. It keeps the users
// loaded so far and publishes the whole list after every load, creation, change and deletion,
// so the list screen and its dialogs stay in step without reloading.
//
// Failures of the backend reach the caller unchanged; the kept list and the stream are then
// left untouched.
class UserManagementRepository : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~UserManagementRepository() override = default;

    // Loads one page: with `reset` it replaces the kept list, without it extends it (no check
    // for users already kept). Answers the page's paging information.
    virtual QCoro::Task<PageInfo> getUsers(int page, int size, bool reset = false) = 0;
    virtual QCoro::Task<trovix::api::User> createUser(QString email, QString role, QString tenantId) = 0;
    virtual QCoro::Task<trovix::api::User> updateUser(bool active, QString id, QString role, QString tenantId)
        = 0;
    virtual QCoro::Task<> deleteUser(QString id) = 0;

    // The list as last published.
    virtual QList<trovix::api::User> users() const = 0;

Q_SIGNALS:
    // The whole kept list after each change (shared with the listeners, who only read it).
    void userListStream(const QList<trovix::api::User> &users);
};
