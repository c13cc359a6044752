#pragma once

#include "trovix_api/model/organisation_records.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// The signed-in user's own profile as the backend reports it; the sign-in fills it from
// "/api/v1/user-profile".
struct UserProfile
{
    QString id;
    QString email;
    QString firstName;
    QString lastName;
    // The user's roles per tenant, as the backend lists them.
    QList<trovix::api::TenantAuthority> roleDefinitions {};

    // Whether one of the role definitions grants `role`.
    bool hasRole(trovix::api::TenantAuthorityUserRoleEnum role) const
    {
        for (const trovix::api::TenantAuthority &definition : roleDefinitions) {
            if (definition.userRole() == role) {
                return true;
            }
        }
        return false;
    }
    bool isAdmin() const { return hasRole(trovix::api::TenantAuthorityUserRoleEnum::ADMIN); }

    friend bool operator==(const UserProfile &, const UserProfile &) = default;
};

Q_DECLARE_METATYPE(UserProfile)
