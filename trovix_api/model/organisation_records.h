/*
 * Declares the organisation records of the wire the same way as the measurement records: one
 * field-list macro per record, passed with the record name to TROVIX_API_RECORD, with enum-typed
 * fields drawn from wire_enums.h. The read records User, Partner, UserProfile and Tenant sit
 * beside the create and update requests for partners, users and tenants. Each record names its own
 * enum type, such as UserRoleEnum for a User but UserCreateRequestRoleEnum and
 * UserUpdateRequestRoleEnum for the two user requests. Records nested in others, User in Partner
 * and TenantAuthority in UserProfile, are declared before the records holding them.
 */
#pragma once

// Partners, users, the signed-in user's profile and tenants on the wire.

#include "trovix_api/model/record_support.h"
#include "trovix_api/model/wire_enums.h"

namespace trovix::api {

// Every User field is required, including active, tenantId and tenantName, so a User read off the
// wire names exactly one tenant by both id and name. The roles a signed-in user holds across
// tenants come separately, as the TenantAuthority entries in UserProfile.roleDefinitions, whose
// fields are all optional. The role here is a UserRoleEnum, while TenantAuthority uses
// TenantAuthorityUserRoleEnum. UserCreateRequest and UserUpdateRequest each take a tenantId too,
// but the update request leaves role and active optional and has no email field.
#define TROVIX_API_USER_FIELDS(X)                                                                            \
    X(id, QString, required)                                                                                 \
    X(active, bool, required)                                                                                \
    X(email, QString, required)                                                                              \
    X(role, UserRoleEnum, required)                                                                          \
    X(tenantId, QString, required)                                                                           \
    X(tenantName, QString, required)
// User is declared before Partner because Partner holds a whole User as a required field. A
// Partner read off the wire therefore carries its user's full record, while PartnerCreateRequest
// refers to the user by userId alone and PartnerUpdateRequest has no user field at all. Every
// field of PartnerUpdateRequest and TenantUpdateRequest is optional. TenantCreateRequest needs
// email beside maxCountUsers and name, a field Tenant itself lacks, and lists its fields as email,
// maxCountUsers, name, logo, not in Tenant's order.
TROVIX_API_RECORD(User, TROVIX_API_USER_FIELDS)

#define TROVIX_API_PARTNER_FIELDS(X)                                                                         \
    X(id, QString, required)                                                                                 \
    X(user, User, required)                                                                                  \
    X(number, QString, optional)                                                                             \
    X(name, QString, optional)                                                                               \
    X(type, PartnerTypeEnum, optional)                                                                       \
    X(uId, QString, optional)                                                                                \
    X(street, QString, optional)                                                                             \
    X(zip, QString, optional)                                                                                \
    X(city, QString, optional)                                                                               \
    X(country, QString, optional)
TROVIX_API_RECORD(Partner, TROVIX_API_PARTNER_FIELDS)

#define TROVIX_API_PARTNER_CREATE_REQUEST_FIELDS(X)                                                          \
    X(number, QString, required)                                                                             \
    X(name, QString, required)                                                                               \
    X(type, PartnerCreateRequestTypeEnum, required)                                                          \
    X(userId, QString, required)                                                                             \
    X(uId, QString, optional)                                                                                \
    X(street, QString, optional)                                                                             \
    X(zip, QString, optional)                                                                                \
    X(city, QString, optional)                                                                               \
    X(country, QString, optional)
TROVIX_API_RECORD(PartnerCreateRequest, TROVIX_API_PARTNER_CREATE_REQUEST_FIELDS)

#define TROVIX_API_PARTNER_UPDATE_REQUEST_FIELDS(X)                                                          \
    X(number, QString, optional)                                                                             \
    X(name, QString, optional)                                                                               \
    X(type, PartnerUpdateRequestTypeEnum, optional)                                                          \
    X(uId, QString, optional)                                                                                \
    X(street, QString, optional)                                                                             \
    X(zip, QString, optional)                                                                                \
    X(city, QString, optional)                                                                               \
    X(country, QString, optional)
TROVIX_API_RECORD(PartnerUpdateRequest, TROVIX_API_PARTNER_UPDATE_REQUEST_FIELDS)

#define TROVIX_API_USER_CREATE_REQUEST_FIELDS(X)                                                             \
    X(tenantId, QString, required)                                                                           \
    X(email, QString, required)                                                                              \
    X(role, UserCreateRequestRoleEnum, required)
TROVIX_API_RECORD(UserCreateRequest, TROVIX_API_USER_CREATE_REQUEST_FIELDS)

#define TROVIX_API_USER_UPDATE_REQUEST_FIELDS(X)                                                             \
    X(tenantId, QString, required)                                                                           \
    X(role, UserUpdateRequestRoleEnum, optional)                                                             \
    X(active, bool, optional)
TROVIX_API_RECORD(UserUpdateRequest, TROVIX_API_USER_UPDATE_REQUEST_FIELDS)

#define TROVIX_API_TENANT_AUTHORITY_FIELDS(X)                                                                \
    X(tenantId, QString, optional)                                                                           \
    X(userRole, TenantAuthorityUserRoleEnum, optional)                                                       \
    X(authority, QString, optional)
TROVIX_API_RECORD(TenantAuthority, TROVIX_API_TENANT_AUTHORITY_FIELDS)

#define TROVIX_API_USER_PROFILE_FIELDS(X)                                                                    \
    X(id, QString, required)                                                                                 \
    X(email, QString, required)                                                                              \
    X(firstName, QString, required)                                                                          \
    X(lastName, QString, required)                                                                           \
    X(roleDefinitions, QList<TenantAuthority>, required)
TROVIX_API_RECORD(UserProfile, TROVIX_API_USER_PROFILE_FIELDS)

#define TROVIX_API_TENANT_FIELDS(X)                                                                          \
    X(id, QString, required)                                                                                 \
    X(name, QString, required)                                                                               \
    X(maxCountUsers, qint64, required)                                                                       \
    X(logo, QString, optional)
TROVIX_API_RECORD(Tenant, TROVIX_API_TENANT_FIELDS)

#define TROVIX_API_TENANT_CREATE_REQUEST_FIELDS(X)                                                           \
    X(email, QString, required)                                                                              \
    X(maxCountUsers, qint64, required)                                                                       \
    X(name, QString, required)                                                                               \
    X(logo, QString, optional)
TROVIX_API_RECORD(TenantCreateRequest, TROVIX_API_TENANT_CREATE_REQUEST_FIELDS)

#define TROVIX_API_TENANT_UPDATE_REQUEST_FIELDS(X)                                                           \
    X(maxCountUsers, qint64, optional)                                                                       \
    X(name, QString, optional)                                                                               \
    X(logo, QString, optional)
TROVIX_API_RECORD(TenantUpdateRequest, TROVIX_API_TENANT_UPDATE_REQUEST_FIELDS)

} // namespace trovix::api
