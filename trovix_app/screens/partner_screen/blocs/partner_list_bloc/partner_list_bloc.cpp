/*
 * Keeps the partner list's state, with every change going through onEvent. Two connections feed
 * that queue: the repository's partnerListStream becomes PartnerListReceived, which replaces the
 * list and sets it loaded, and the auth repository's userStream becomes UserChanged. Init and
 * UserChanged first point the repository at the data source for the sign-in status, then load the
 * first page; Reload, Refresh and Next load pages too. Each change of source increments
 * m_sourceGeneration, and a load started under an older generation drops its answer and its error.
 * onClose cuts both connections, and the destructor calls it as well.
 */
#include "screens/partner_screen/blocs/partner_list_bloc/partner_list_bloc.h"

#include "data/repository/auth_repository.h"
#include "data/repository/partner_repository.h"
#include "service_locator.h"
#include "util/logger.h"
#include "util/uncaught_error.h"

#include <QPointer>

using namespace PartnerListEvents;

PartnerListBloc::PartnerListBloc(std::shared_ptr<PartnerRepository> partnerRepository,
                                 std::shared_ptr<AuthRepository> authRepository, QObject *parent)
    : Bloc(PartnerListState {}, parent)
    , m_partnerRepository(partnerRepository ? std::move(partnerRepository) : locator<PartnerRepository>())
    , m_authRepository(authRepository ? std::move(authRepository) : locator<AuthRepository>())
{
    // The connections are kept so onClose can cut them; until then, each emission becomes a queued
    // event through add.
    m_subscriptions[0]
        = connect(m_partnerRepository.get(), &PartnerRepository::partnerListStream, this,
                  [this](const QList<Partner> &partners) { add(PartnerListReceived {partners}); });
    m_subscriptions[1] = connect(m_authRepository.get(), &AuthRepository::userStream, this,
                                 [this](const std::optional<UserProfile> &user) { add(UserChanged {user}); });
}

PartnerListBloc::~PartnerListBloc()
{
    onClose();
}

void PartnerListBloc::onClose()
{
    for (QMetaObject::Connection &subscription : m_subscriptions) {
        disconnect(subscription);
        // Reset to an empty connection, so a later call, for example from the destructor after an
        // earlier close, only disconnects nothing.
        subscription = {};
    }
}

QCoro::Task<> PartnerListBloc::onEvent(PartnerListEvent event)
{
    if (std::holds_alternative<Init>(event)) {
        // The first source follows the profile at the time of Init.
        chooseSource(m_authRepository->userProfile().has_value());
        co_await _fetchAndSet();
    } else if (auto *e = std::get_if<UserChanged>(&event)) {
        chooseSource(e->user.has_value());
        // sourceChanged lets this load start even while a load for the old source is running.
        co_await _fetchAndSet(false, true);
    } else if (auto *e = std::get_if<PartnerListReceived>(&event)) {
        // In this file, the list and the loaded status come only from this event; the fetches
        // below store page information alone.
        emitState(state().copyWith(PartnerListStatus::loaded, std::move(e->partners)));
    } else if (std::holds_alternative<PartnerListReload>(event)) {
        co_await _fetchAndSet();
    } else if (std::holds_alternative<PartnerListRefresh>(event)) {
        co_await _fetchAndSet(true);
    } else if (std::holds_alternative<PartnerListNext>(event)) {
        co_await _onNext();
    }
}

void PartnerListBloc::chooseSource(bool signedIn)
{
    m_partnerRepository->setPartnerDataSource(signedIn);
    // Any load that captured the old generation now drops its result.
    ++m_sourceGeneration;
}

QCoro::Task<> PartnerListBloc::_fetchAndSet(bool isRefresh, bool sourceChanged)
{
    // A load that is running holds back another one, except after a change of source: the
    // running load then belongs to the old source and its answer will be dropped.
    if (state().status == PartnerListStatus::loading && !sourceChanged) {
        co_return;
    }
    emitState(state().copyWith(isRefresh ? PartnerListStatus::refreshing : PartnerListStatus::loading,
                               std::nullopt, PageInfo {0, false}));
    // For example: a load starts at generation 3, the user signs in, chooseSource raises it to 4,
    // and when the answer arrives 4 ≠ 3, so it is dropped.
    const quint64 generation = m_sourceGeneration;
    const std::shared_ptr<PartnerRepository> repository = m_partnerRepository;
    // The bloc may be destroyed while the request runs; every use after the await goes through
    // self.
    QPointer<PartnerListBloc> self(this);
    try {
        const PageInfo pageInfo = co_await repository->getPartners(0, pageSize, true);
        if (!self || self->m_sourceGeneration != generation) {
            co_return;
        }
        // Only the page information is stored; the status stays loading or refreshing until
        // PartnerListReceived arrives.
        self->emitState(self->state().copyWith(std::nullopt, std::nullopt, pageInfo));
    } catch (...) {
        if (!self || self->m_sourceGeneration != generation) {
            co_return;
        }
        logError() << QStringLiteral("Error while fetching partners, error: ")
                + UncaughtError::describe(std::current_exception());
        self->emitState(self->state().copyWith(PartnerListStatus::error));
    }
}

QCoro::Task<> PartnerListBloc::_onNext()
{
    const PartnerListState current = state();
    // While the first page is loading, its page information is not there yet: asking for the
    // next page now would load the first one twice.
    if (current.status == PartnerListStatus::loading || current.status == PartnerListStatus::loadingNext
        || current.status == PartnerListStatus::refreshing || current.pageInfo.last) {
        // Also blocked during a next-page load or a refresh, and once the last page is known.
        co_return;
    }
    emitState(current.copyWith(PartnerListStatus::loadingNext));
    const quint64 generation = m_sourceGeneration;
    const std::shared_ptr<PartnerRepository> repository = m_partnerRepository;
    QPointer<PartnerListBloc> self(this);
    try {
        // The page number comes from the state captured before the await, not from the state at
        // the time of the answer.
        const PageInfo pageInfo = co_await repository->getPartners(current.pageInfo.nextPage, pageSize);
        if (!self || self->m_sourceGeneration != generation) {
            co_return;
        }
        self->emitState(self->state().copyWith(std::nullopt, std::nullopt, pageInfo));
    } catch (...) {
        if (!self || self->m_sourceGeneration != generation) {
            co_return;
        }
        logError() << QStringLiteral("Error while fetching next page of partners, error: ")
                + UncaughtError::describe(std::current_exception());
        // A failed next page sets nextError, a status separate from the first load's error.
        self->emitState(self->state().copyWith(PartnerListStatus::nextError));
    }
}
