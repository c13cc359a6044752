#pragma once

#include "data/model/user_profile.h"

#include <QString>

#include <optional>

namespace testsupport {

// A signed-in user's profile as the backend would send it; with a tenant, one role definition
// of that tenant (a tenant user), else none.
inline UserProfile userProfile(const QString &id, const QString &email = {}, const QString &firstName = {},
                               const QString &lastName = {}, const std::optional<QString> &tenantId = {})
{
    QList<trovix::api::TenantAuthority> roles;
    if (tenantId) {
        roles.append(trovix::api::TenantAuthority([&](trovix::api::TenantAuthorityBuilder &b) {
            b.tenantId(*tenantId);
            b.userRole(trovix::api::TenantAuthorityUserRoleEnum::USER);
            b.authority(QStringLiteral("ROLE_TENANT_USER"));
        }));
    }
    return UserProfile([&](trovix::api::UserProfileBuilder &b) {
        b.id(id).email(email).firstName(firstName).lastName(lastName).roleDefinitions(roles);
    });
}

} // namespace testsupport
