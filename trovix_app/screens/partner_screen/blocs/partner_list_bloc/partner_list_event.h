#pragma once

#include "data/model/partner.h"
#include "data/model/user_profile.h"

#include <QList>

#include <optional>
#include <variant>

// The events of PartnerListBloc.
namespace PartnerListEvents {

// Added once by the screen when it is set up: chooses the source and loads the first page.
struct Init
{
};
// From AuthRepository::userStream: the new profile, none after a sign-out.
struct UserChanged
{
    std::optional<UserProfile> user;
};
// From PartnerRepository::partnerListStream.
struct PartnerListReceived
{
    QList<Partner> partners;
};
// "Retry" after a failed first page.
struct PartnerListReload
{
};
// Pull to refresh, the refresh button, F5.
struct PartnerListRefresh
{
};
// Scrolled near the end, or "Load again".
struct PartnerListNext
{
};

} // namespace PartnerListEvents

using PartnerListEvent
    = std::variant<PartnerListEvents::Init, PartnerListEvents::UserChanged,
                   PartnerListEvents::PartnerListReceived, PartnerListEvents::PartnerListReload,
                   PartnerListEvents::PartnerListRefresh, PartnerListEvents::PartnerListNext>;
