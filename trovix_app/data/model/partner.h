#pragma once

#include "data/model/enum_names.h"

#include "trovix_api/model/organisation_records.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The kind of a business partner.
enum class PartnerType { customer, supplier };

template<> struct EnumNames<PartnerType>
{
    static constexpr std::array<std::u16string_view, 2> names {u"customer", u"supplier"};
};

// The REST text of the type ("CUSTOMER", "SUPPLIER").
inline QString apiValue(PartnerType type)
{
    return type == PartnerType::customer ? QStringLiteral("CUSTOMER") : QStringLiteral("SUPPLIER");
}

// The type whose REST text equals `value` exactly, or none.
inline std::optional<PartnerType> partnerTypeFromApiValue(QStringView value)
{
    for (PartnerType type : enumValues<PartnerType>()) {
        if (apiValue(type) == value) {
            return type;
        }
    }
    return std::nullopt;
}

inline QString translationKey(PartnerType type)
{
    return type == PartnerType::customer ? QStringLiteral("common.customer")
                                         : QStringLiteral("common.supplier");
}

// A business partner that measurements can be assigned to. Local partners (kept while nobody
// is signed in) have a UUID v4 id; partners of the backend carry the backend's id. No value
// equality. Partners of the backend also carry their owner (the backend's user record).
struct Partner
{
    QString id;
    std::optional<trovix::api::User> user;
    std::optional<QString> number;
    std::optional<QString> name;
    std::optional<PartnerType> type;
    std::optional<QString> uId;
    std::optional<QString> street;
    std::optional<QString> zip;
    std::optional<QString> city;
    std::optional<QString> country;

    // Local JSON object, keys in this order: "id", "user" (the owner's object or null),
    // "number", "name", "type" (REST text or null), "uId", "street", "zip", "city", "country";
    // absent values as null.
    nlohmann::ordered_json toMap() const;
    QString toJson() const;
    // Requires "id" (text); "user", when not null, is read as the owner; an unknown or null
    // "type" reads as none. Throws FormatException.
    static Partner fromMap(const nlohmann::ordered_json &map);
    static Partner fromJson(const QString &json);
};
