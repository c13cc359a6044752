#pragma once

#include "screens/partner_screen/blocs/partner_list_bloc/partner_list_event.h"
#include "screens/partner_screen/blocs/partner_list_bloc/partner_list_state.h"
#include "util/state_holder.h"

#include <QMetaObject>

#include <array>
#include <memory>

class AuthRepository;
class PartnerRepository;

// The partner tab's list: loads the partners page by page from the source that fits the
// signed-in user and shows what the repository publishes.
//
// A change of the signed-in user always switches the source and loads its first page, also
// while a load is still running; whatever a load of an earlier source answers afterwards
// (its page information or its failure) is dropped.
class PartnerListBloc : public Bloc<PartnerListState, PartnerListEvent>
{
    Q_OBJECT
public:
    static constexpr int pageSize = 20;

    // Null arguments are looked up in the ServiceLocator.
    explicit PartnerListBloc(std::shared_ptr<PartnerRepository> partnerRepository = nullptr,
                             std::shared_ptr<AuthRepository> authRepository = nullptr,
                             QObject *parent = nullptr);
    ~PartnerListBloc() override;

protected:
    QCoro::Task<> onEvent(PartnerListEvent event) override;
    void onClose() override;

private:
    void chooseSource(bool signedIn);
    QCoro::Task<> _fetchAndSet(bool isRefresh = false, bool sourceChanged = false);
    QCoro::Task<> _onNext();

    std::shared_ptr<PartnerRepository> m_partnerRepository;
    std::shared_ptr<AuthRepository> m_authRepository;
    std::array<QMetaObject::Connection, 2> m_subscriptions;
    // Counts the choices of source; a load whose source has been replaced is dropped.
    quint64 m_sourceGeneration = 0;
};
