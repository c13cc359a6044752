#pragma once

#include "trovix_api/model/organisation_records.h"

#include <QMetaType>

// The signed-in user's own profile exactly as the backend sends it from "/api/v1/user-profile":
// id, email, names and the role definitions (tenant and role per entry).
using UserProfile = trovix::api::UserProfile;

// Whether one of the profile's role definitions grants `role`.
inline bool hasRole(const UserProfile &profile, trovix::api::TenantAuthorityUserRoleEnum role)
{
    for (const trovix::api::TenantAuthority &definition : profile.roleDefinitions()) {
        if (definition.userRole() == role) {
            return true;
        }
    }
    return false;
}

// Whether the profile is a tenant administrator's.
inline bool isAdmin(const UserProfile &profile)
{
    return hasRole(profile, trovix::api::TenantAuthorityUserRoleEnum::ADMIN);
}

Q_DECLARE_METATYPE(UserProfile)
