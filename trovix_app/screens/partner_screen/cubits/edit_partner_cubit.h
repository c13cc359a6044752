#pragma once

#include "data/model/partner.h"
#include "screens/partner_screen/cubits/partner_values.h"
#include "util/state_holder.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class PartnerRepository;

enum class EditPartnerStatus { initial, loading, edited, deleted, error };

struct EditPartnerState
{
    EditPartnerStatus status = EditPartnerStatus::initial;
    std::optional<Partner> editedPartner;

    EditPartnerState copyWith(EditPartnerStatus newStatus,
                              std::optional<Partner> partner = std::nullopt) const
    {
        return {newStatus, partner ? partner : editedPartner};
    }
};

// Changes or deletes one partner for the edit dialog; belongs to one opening of the dialog.
class EditPartnerCubit : public Cubit<EditPartnerState>
{
    Q_OBJECT
public:
    explicit EditPartnerCubit(std::shared_ptr<PartnerRepository> partnerRepository = nullptr,
                              QObject *parent = nullptr);

    // Both do nothing while an operation is running. Failures end in status error and a log line.
    // The change is sent also when nothing was changed.
    QCoro::Task<> editPartner(QString id, PartnerValues values);
    QCoro::Task<> deletePartner(QString id);

private:
    std::shared_ptr<PartnerRepository> m_partnerRepository;
};
