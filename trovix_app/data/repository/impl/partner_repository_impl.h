#pragma once

#include "data/data_provider/backend_data_provider.h"
#include "data/data_provider/storage_data_provider.h"
#include "data/repository/partner_repository.h"

#include <memory>
#include <stdexcept>

// An operation of the partner repository that cannot run: no source was chosen yet, or the
// signed-in source is not available in this build.
class PartnerSourceException : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

// A page that was asked for from a source that has been replaced since: its partners are not
// taken over.
class PartnerSourceChangedException : public std::runtime_error
{
public:
    PartnerSourceChangedException()
        : std::runtime_error("The partner source changed while the partners were loading")
    { }
};

// PartnerRepository over the local store and the backend.
//
// Each choice of source starts a new generation. An operation remembers the generation it
// started in; when its answer arrives after the source has been replaced, the kept list is not
// touched and nothing is published, so the partners of one source never show up in the list of
// the other. A page of the replaced source then fails with PartnerSourceChangedException; a
// create, change or delete answers normally (it was carried out by the source it was sent to).
class PartnerRepositoryImpl : public PartnerRepository
{
    Q_OBJECT
public:
    // Without arguments the providers are taken from the ServiceLocator (the backend only when
    // one is registered).
    explicit PartnerRepositoryImpl(std::shared_ptr<StorageDataProvider> storageDataProvider = nullptr,
                                   std::shared_ptr<BackendDataProvider> backendDataProvider = nullptr,
                                   QObject *parent = nullptr);

    void setPartnerDataSource(bool signedIn) override;
    QCoro::Task<PageInfo> getPartners(int page, int size, bool reset = false) override;
    QCoro::Task<Partner> createPartner(PartnerCreateValues values) override;
    QCoro::Task<Partner> updatePartner(PartnerUpdateValues values) override;
    QCoro::Task<> deletePartner(QString id) override;

    QList<Partner> partners() const override { return m_partners; }

    // The current source (null before the first choice), for diagnostics and tests.
    PartnerDataProvider *partnerDataProvider() const { return _partnerDataProvider.get(); }

private:
    std::shared_ptr<PartnerDataProvider> currentProvider() const;
    void publish();

    std::shared_ptr<StorageDataProvider> m_storageDataProvider;
    std::shared_ptr<BackendDataProvider> m_backendDataProvider;
    std::shared_ptr<PartnerDataProvider> _partnerDataProvider;
    bool m_sourceChosen = false;
    quint64 m_generation = 0;
    QList<Partner> m_partners;
};
