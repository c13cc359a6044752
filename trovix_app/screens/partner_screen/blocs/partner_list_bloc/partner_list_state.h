#pragma once

#include "data/model/page_info.h"
#include "data/model/partner.h"

#include <QList>

#include <optional>

enum class PartnerListStatus { initial, loading, refreshing, loadingNext, loaded, error, nextError };

// What the partner list shows. `partners` is the list as the repository last published it;
// `pageInfo` names the page to ask for next and whether the last one has arrived.
struct PartnerListState
{
    PartnerListStatus status = PartnerListStatus::initial;
    QList<Partner> partners;
    PageInfo pageInfo {0, false};

    PartnerListState copyWith(std::optional<PartnerListStatus> newStatus = std::nullopt,
                              std::optional<QList<Partner>> newPartners = std::nullopt,
                              std::optional<PageInfo> newPageInfo = std::nullopt) const
    {
        return {newStatus ? *newStatus : status, newPartners ? *newPartners : partners,
                newPageInfo ? *newPageInfo : pageInfo};
    }
};
