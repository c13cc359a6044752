/*
 * Keeps a paged list of the tenant's users for the management screen. The users arrive through the
 * repository's userListStream signal and are handled by onUsers, which drops the signed-in user.
 * fetchAndSet and fetchAndSetNextPage only request pages and move the status and paging info. When
 * a load fails, roleWasTakenAway decides whether the failure came from a lost administrator role,
 * which yields roleLost instead of an error status. onClose cuts the stream connection, so a
 * closed cubit takes no further lists.
 */
#include "screens/user_management_screen/cubits/users_list_cubit.h"

#include "data/repository/auth_repository.h"
#include "data/repository/user_management_repository.h"
#include "exceptions/http_exception.h"
#include "service_locator.h"
#include "util/logger.h"
#include "util/uncaught_error.h"

#include <QPointer>

using trovix::api::User;

UsersListCubit::UsersListCubit(QObject *parent)
    : UsersListCubit(locator<UserManagementRepository>(), locator<AuthRepository>(), parent)
{ }

UsersListCubit::UsersListCubit(std::shared_ptr<UserManagementRepository> repository,
                               std::shared_ptr<AuthRepository> auth, QObject *parent)
    : Cubit(UsersListState {}, parent)
    , m_repository(std::move(repository))
    , m_auth(std::move(auth))
{
    // The connection handle is kept so that onClose can cut exactly this one.
    m_subscription = connect(m_repository.get(), &UserManagementRepository::userListStream, this,
                             &UsersListCubit::onUsers);
}

void UsersListCubit::onClose()
{
    disconnect(m_subscription);
}

void UsersListCubit::onUsers(const QList<User> &users)
{
    // Guards against lists delivered after the cubit was closed.
    if (isClosed()) {
        return;
    }
    const std::optional<UserProfile> profile = m_auth->userProfile();
    QList<User> shown;
    shown.reserve(users.size());
    for (const User &user : users) {
        // Without a profile nothing is filtered; with one, only the entry whose id matches the
        // profile is dropped.
        if (!profile || user.id() != profile->id()) {
            shown.append(user);
        }
    }
    // The status becomes loaded whichever load was running, and the paging is left as it was.
    emitState(state().copyWith(std::nullopt, UsersListStatus::loaded, std::move(shown)));
}

QCoro::Task<bool> UsersListCubit::roleWasTakenAway(std::exception_ptr failure)
{
    // Only an HTTP 403 goes on to the role check; any other failure is a plain load error.
    try {
        std::rethrow_exception(failure);
    } catch (const HttpException &e) {
        if (e.statusCode() != 403) {
            co_return false;
        }
    } catch (...) {
        co_return false;
    }
    // The shared pointer is copied into a local, so the auth repository stays alive across the
    // await.
    const std::shared_ptr<AuthRepository> auth = m_auth;
    const std::optional<UserProfile> before = auth->userProfile();
    // A user who was no administrator before cannot have lost the role, so the 403 counts as a
    // plain error.
    if (!before || !isAdmin(*before)) {
        co_return false;
    }
    const std::optional<UserProfile> profile = co_await auth->reloadUserProfile();
    // A reload that finds no profile also counts as a lost role; an administrator before and a
    // non-administrator after gives true.
    co_return !profile || !isAdmin(*profile);
}

QCoro::Task<> UsersListCubit::fetchAndSet(bool isRefresh)
{
    // Only a running first load stops this call; a refresh or a next-page load in progress does
    // not.
    if (state().status == UsersListStatus::loading) {
        co_return;
    }
    QPointer<UsersListCubit> self(this);
    // The paging goes back to {0, false} at once, so fetchAndSetNextPage would ask for page 0
    // until this load's PageInfo arrives.
    emitState(state().copyWith(PageInfo {0, false},
                               isRefresh ? UsersListStatus::refreshing : UsersListStatus::loading));
    const std::shared_ptr<UserManagementRepository> repository = m_repository;
    std::exception_ptr failure;
    PageInfo pageInfo;
    try {
        pageInfo = co_await repository->getUsers(0, pageSize, true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logError() << QStringLiteral("Error while fetching users, error: ")
                + UncaughtError::describe(failure);
        // The role check is only asked while the cubit still exists, and self is checked again
        // because that await can outlive the cubit.
        const bool roleLost = self && co_await self->roleWasTakenAway(failure);
        if (self) {
            self->emitState(self->state().copyWith(
                std::nullopt, roleLost ? UsersListStatus::roleLost : UsersListStatus::error));
        }
        co_return;
    }
    if (self) {
        // The status is not touched here; it stays loading or refreshing until onUsers publishes
        // the list.
        self->emitState(self->state().copyWith(pageInfo));
    }
}

QCoro::Task<> UsersListCubit::fetchAndSetNextPage()
{
    const UsersListStatus status = state().status;
    // Stops on a running next-page load, on a refresh, or once the last page is in; after a page
    // whose last flag is true, scrolling to the end sends nothing.
    if (status == UsersListStatus::loadingNext || status == UsersListStatus::refreshing
        || state().pageInfo.last) {
        co_return;
    }
    QPointer<UsersListCubit> self(this);
    // The page number comes from the PageInfo of the previous load and is read before the status
    // changes.
    const int page = state().pageInfo.nextPage;
    emitState(state().copyWith(std::nullopt, UsersListStatus::loadingNext));
    const std::shared_ptr<UserManagementRepository> repository = m_repository;
    std::exception_ptr failure;
    PageInfo pageInfo;
    try {
        pageInfo = co_await repository->getUsers(page, pageSize);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logError() << QStringLiteral("Error while fetching next page of users, error: ")
                + UncaughtError::describe(failure);
        const bool roleLost = self && co_await self->roleWasTakenAway(failure);
        if (self) {
            self->emitState(self->state().copyWith(
                std::nullopt, roleLost ? UsersListStatus::roleLost : UsersListStatus::nextError));
        }
        co_return;
    }
    if (self) {
        self->emitState(self->state().copyWith(pageInfo));
    }
}
