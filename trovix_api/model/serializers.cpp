/*
 * Builds the one registry of wire types: a flat list pairing each wire name with a
 * std::type_index, plus the types for which list builders may be made. Records are registered
 * under T::recordName and enumerations under EnumInfo<T>::wireName, followed by Date and DateTime.
 * Both lookups search the list in a straight line and return a pointer into it. The list is filled
 * only in the private constructor and the single instance is const, so these pointers stay valid
 * for the program's life.
 */
#include "trovix_api/model/serializers.h"

#include <algorithm>

namespace trovix::api {

namespace {

// The fold expression pushes one entry per type, in the pack's order.
template<typename... T> void addRecords(std::vector<Serializers::Entry> &entries)
{
    (entries.push_back({T::recordName, std::type_index(typeid(T))}), ...);
}

template<typename... T> void addEnums(std::vector<Serializers::Entry> &entries)
{
    (entries.push_back({EnumInfo<T>::wireName, std::type_index(typeid(T))}), ...);
}

} // namespace

Serializers::Serializers()
{
    // All 25 records come first, then 7 enumerations and 2 date types, 34 entries in all; a lookup
    // returns the first match, so a repeated name or type would resolve to its earlier entry.
    addRecords<FileUpload, Measurement, MeasurementCreateRequest, MeasurementLog, MeasurementLogCreateRequest,
               MeasurementSeries, MeasurementSeriesCreateRequest, PageMeasurement, PageMeasurementSeries,
               PagePartner, PageTenant, PageUser, PageableObject, Partner, PartnerCreateRequest,
               PartnerUpdateRequest, SortObject, Tenant, TenantAuthority, TenantCreateRequest,
               TenantUpdateRequest, User, UserCreateRequest, UserProfile, UserUpdateRequest>(m_entries);
    addEnums<PartnerCreateRequestTypeEnum, PartnerTypeEnum, PartnerUpdateRequestTypeEnum,
             TenantAuthorityUserRoleEnum, UserCreateRequestRoleEnum, UserRoleEnum, UserUpdateRequestRoleEnum>(
        m_entries);
    m_entries.push_back({"Date", std::type_index(typeid(Date))});
    m_entries.push_back({"DateTime", std::type_index(typeid(DateTime))});
    // Only these ten element types get list builders; newListBuilder<PageUser>(), for example,
    // throws std::logic_error.
    m_listTypes = {
        std::type_index(typeid(Measurement)),
        std::type_index(typeid(MeasurementCreateRequest)),
        std::type_index(typeid(MeasurementLog)),
        std::type_index(typeid(MeasurementLogCreateRequest)),
        std::type_index(typeid(MeasurementSeries)),
        std::type_index(typeid(Partner)),
        std::type_index(typeid(Tenant)),
        std::type_index(typeid(TenantAuthority)),
        std::type_index(typeid(User)),
        std::type_index(typeid(QString)),
    };
}

// Returns null for an unregistered type rather than throwing.
const Serializers::Entry *Serializers::find(std::type_index type) const
{
    const auto it
        = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.type == type; });
    return it == m_entries.end() ? nullptr : &*it;
}

// Compares the text of the names, so the caller's view need not point into the registry's storage.
const Serializers::Entry *Serializers::serializerForWireName(std::string_view wireName) const
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const Entry &e) { return e.wireName == wireName; });
    return it == m_entries.end() ? nullptr : &*it;
}

const Serializers &standardSerializers()
{
    // A function-local static is built once, on first call, and C++ makes that initialization
    // thread-safe; only this friend can call the private constructor.
    static const Serializers registry;
    return registry;
}

} // namespace trovix::api
