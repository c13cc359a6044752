#pragma once

#include "data/model/partner.h"
#include "screens/partner_screen/cubits/partner_values.h"
#include "util/state_holder.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class AuthRepository;
class PartnerRepository;

enum class AddPartnerStatus { initial, loading, created, error };

struct AddPartnerState
{
    AddPartnerStatus status = AddPartnerStatus::initial;
    std::optional<Partner> addedPartner;

    AddPartnerState copyWith(AddPartnerStatus newStatus, std::optional<Partner> partner = std::nullopt) const
    {
        return {newStatus, partner ? partner : addedPartner};
    }
};

// Creates one partner for the add dialog; belongs to one opening of the dialog. The new
// partner is owned by the signed-in user (nobody when signed out).
class AddPartnerCubit : public Cubit<AddPartnerState>
{
    Q_OBJECT
public:
    // Null arguments are looked up in the ServiceLocator.
    explicit AddPartnerCubit(std::shared_ptr<PartnerRepository> partnerRepository = nullptr,
                             std::shared_ptr<AuthRepository> authRepository = nullptr,
                             QObject *parent = nullptr);

    // Does nothing while a creation is running. Failures end in status error and a log line.
    QCoro::Task<> createPartner(PartnerValues values);

private:
    std::shared_ptr<PartnerRepository> m_partnerRepository;
    std::shared_ptr<AuthRepository> m_authRepository;
};
