#pragma once

#include "trovix_api/model/record_support.h"

namespace trovix::api {

// Seven distinct enumerations, even where their constants agree: a value of one is never a
// value of another. Reading accepts the wire text or the constant's name.
TROVIX_API_ENUM2(PartnerTypeEnum, CUSTOMER, "CUSTOMER", SUPPLIER, "SUPPLIER")
TROVIX_API_ENUM2(PartnerCreateRequestTypeEnum, CUSTOMER, "CUSTOMER", SUPPLIER, "SUPPLIER")
TROVIX_API_ENUM2(PartnerUpdateRequestTypeEnum, CUSTOMER, "CUSTOMER", SUPPLIER, "SUPPLIER")
TROVIX_API_ENUM2(UserRoleEnum, ADMIN, "ROLE_TENANT_ADMIN", USER, "ROLE_TENANT_USER")
TROVIX_API_ENUM2(UserCreateRequestRoleEnum, ADMIN, "ROLE_TENANT_ADMIN", USER, "ROLE_TENANT_USER")
TROVIX_API_ENUM2(UserUpdateRequestRoleEnum, ADMIN, "ROLE_TENANT_ADMIN", USER, "ROLE_TENANT_USER")
TROVIX_API_ENUM2(TenantAuthorityUserRoleEnum, ADMIN, "ROLE_TENANT_ADMIN", USER, "ROLE_TENANT_USER")

} // namespace trovix::api
