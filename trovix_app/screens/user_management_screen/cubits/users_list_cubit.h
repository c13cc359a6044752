#pragma once

#include "data/model/page_info.h"
#include "trovix_api/model/organisation_records.h"
#include "util/state_holder.h"

#include <QCoroTask>
#include <QList>
#include <QMetaObject>

#include <memory>
#include <optional>

class AuthRepository;
class UserManagementRepository;

// roleLost: the backend refused the list and the profile read again has no administrator
// role any more; the screen says so and closes.
enum class UsersListStatus { initial, loading, refreshing, loadingNext, loaded, error, nextError, roleLost };

struct UsersListState
{
    UsersListStatus status = UsersListStatus::initial;
    QList<trovix::api::User> users;
    PageInfo pageInfo {0, false};

    UsersListState copyWith(std::optional<PageInfo> newPageInfo = std::nullopt,
                            std::optional<UsersListStatus> newStatus = std::nullopt,
                            std::optional<QList<trovix::api::User>> newUsers = std::nullopt) const
    {
        return UsersListState {newStatus.value_or(status), newUsers ? std::move(*newUsers) : users,
                               newPageInfo.value_or(pageInfo)};
    }
    bool operator==(const UsersListState &) const = default;
};

// The tenant's users page by page, without the signed-in administrator. The list itself comes
// from the repository's stream; the loads only move the status and the paging.
class UsersListCubit : public Cubit<UsersListState>
{
    Q_OBJECT
public:
    static constexpr int pageSize = 20;

    // Looks up both repositories in the ServiceLocator.
    explicit UsersListCubit(QObject *parent = nullptr);
    UsersListCubit(std::shared_ptr<UserManagementRepository> repository, std::shared_ptr<AuthRepository> auth,
                   QObject *parent = nullptr);

    // Loads page 0 anew (a pull to refresh passes true). Nothing escapes.
    QCoro::Task<> fetchAndSet(bool isRefresh = false);
    // Loads the next page unless one is loading, a refresh runs, or the last page is in.
    QCoro::Task<> fetchAndSetNextPage();

protected:
    void onClose() override;

private:
    void onUsers(const QList<trovix::api::User> &users);
    // After a failed load: whether the backend refused it (403) because the signed-in user is
    // no administrator any more, which the profile read again tells.
    QCoro::Task<bool> roleWasTakenAway(std::exception_ptr failure);

    std::shared_ptr<UserManagementRepository> m_repository;
    std::shared_ptr<AuthRepository> m_auth;
    QMetaObject::Connection m_subscription;
};
