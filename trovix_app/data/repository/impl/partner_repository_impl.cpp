/*
 * Keeps a partner list fed by either the local store or the backend. Each operation takes the
 * chosen provider from currentProvider and remembers the generation counter. After awaiting the
 * provider it updates m_partners and emits the whole list, but only if the repository still exists
 * and no new choice has bumped the generation. setPartnerDataSource must be called before any
 * operation.
 */
#include "data/repository/impl/partner_repository_impl.h"

#include "service_locator.h"

#include <QPointer>

// The store falls back to the locator unconditionally; the backend stays null when none is
// registered, which currentProvider later reports for a signed-in choice.
PartnerRepositoryImpl::PartnerRepositoryImpl(std::shared_ptr<StorageDataProvider> storage,
                                             std::shared_ptr<BackendDataProvider> backend, QObject *parent)
    : PartnerRepository(parent)
    , m_storageDataProvider(storage ? std::move(storage) : locator<StorageDataProvider>())
    , m_backendDataProvider(backend ? std::move(backend)
                                : ServiceLocator::instance().isRegistered<BackendDataProvider>()
                                ? locator<BackendDataProvider>()
                                : nullptr)
{ }

void PartnerRepositoryImpl::setPartnerDataSource(bool signedIn)
{
    m_sourceChosen = true;
    // Bumped even when the same source is chosen again, so answers still pending from before this
    // call are ignored either way.
    ++m_generation;
    if (signedIn) {
        _partnerDataProvider = m_backendDataProvider;
    } else {
        _partnerDataProvider = m_storageDataProvider;
    }
}

std::shared_ptr<PartnerDataProvider> PartnerRepositoryImpl::currentProvider() const
{
    if (!m_sourceChosen) {
        throw PartnerSourceException("No partner source chosen: setPartnerDataSource() must be called first");
    }
    // Reached when the signed-in source was chosen while the backend is null.
    if (!_partnerDataProvider) {
        throw PartnerSourceException("The backend's partners are not available in this build");
    }
    return _partnerDataProvider;
}

void PartnerRepositoryImpl::publish()
{
    Q_EMIT partnerListStream(m_partners);
}

// Every operation keeps the provider it started on alive and re-checks, after its wait, that
// the repository still exists and still works with the same source.
QCoro::Task<PageInfo> PartnerRepositoryImpl::getPartners(int page, int size, bool reset)
{
    // Holding the shared pointer keeps the provider alive through the wait. Example: the
    // generation is 3 here; a call to setPartnerDataSource during the wait makes it 4, so the
    // check below throws and the page is dropped.
    const std::shared_ptr<PartnerDataProvider> provider = currentProvider();
    const quint64 generation = m_generation;
    QPointer<PartnerRepositoryImpl> self(this);
    const std::pair<QList<Partner>, PageInfo> answer = co_await provider->getPartners(page, size);
    if (!self || self->m_generation != generation) {
        throw PartnerSourceChangedException();
    }
    if (reset) {
        self->m_partners = answer.first;
    } else {
        // Without reset the page goes after the kept partners, with no check for ones already
        // kept.
        QList<Partner> extended = self->m_partners;
        extended.append(answer.first);
        self->m_partners = std::move(extended);
    }
    self->publish();
    co_return answer.second;
}

QCoro::Task<Partner> PartnerRepositoryImpl::createPartner(PartnerCreateValues values)
{
    const std::shared_ptr<PartnerDataProvider> provider = currentProvider();
    const quint64 generation = m_generation;
    QPointer<PartnerRepositoryImpl> self(this);
    Partner created = co_await provider->createPartner(std::move(values));
    // A stale or orphaned answer is still returned, only not merged into the list.
    if (self && self->m_generation == generation) {
        self->m_partners.append(created);
        self->publish();
    }
    co_return created;
}

QCoro::Task<Partner> PartnerRepositoryImpl::updatePartner(PartnerUpdateValues values)
{
    const std::shared_ptr<PartnerDataProvider> provider = currentProvider();
    const quint64 generation = m_generation;
    QPointer<PartnerRepositoryImpl> self(this);
    // Copied before values is moved into the request, because the id is needed after the wait.
    const QString id = values.id;
    Partner updated = co_await provider->updatePartner(std::move(values));
    if (self && self->m_generation == generation) {
        const auto it = std::find_if(self->m_partners.begin(), self->m_partners.end(),
                                     [&](const Partner &each) { return each.id == id; });
        // A partner that is not in the kept list, for instance one not loaded yet, is not added,
        // and nothing is published.
        if (it != self->m_partners.end()) {
            *it = updated;
            self->publish();
        }
    }
    co_return updated;
}

QCoro::Task<> PartnerRepositoryImpl::deletePartner(QString id)
{
    const std::shared_ptr<PartnerDataProvider> provider = currentProvider();
    const quint64 generation = m_generation;
    QPointer<PartnerRepositoryImpl> self(this);
    co_await provider->deletePartner(id);
    if (self && self->m_generation == generation) {
        // Publishes even when no kept partner had that id.
        self->m_partners.removeIf([&](const Partner &each) { return each.id == id; });
        self->publish();
    }
}
