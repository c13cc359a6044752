/*
 * Converts Partner to and from a local JSON object. Text fields go through two file-local helpers:
 * text writes an absent value as null, and optionalText reads a missing or null key as none and
 * throws FormatException for any other non-text value. The owner goes through UserExtension, and
 * the type goes through its REST text.
 */
#include "data/model/partner.h"

#include "exceptions/format_exception.h"
#include "extensions/api_extensions.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

Json text(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

std::optional<QString> optionalText(const Json &map, const char *key)
{
    const auto it = map.find(key);
    // Missing and null keys are treated alike, so the nulls that toMap writes read back as none.
    if (it == map.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw FormatException(QStringLiteral("Partner field \"%1\" is not a text").arg(QLatin1String(key)));
    }
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

nlohmann::ordered_json Partner::toMap() const
{
    Json map = Json::object();
    // The id is always written as text, never as null, because fromMap requires it.
    map["id"] = id.toStdString();
    map["user"] = user ? UserExtension::toMap(*user) : Json(nullptr);
    map["number"] = text(number);
    map["name"] = text(name);
    map["type"] = type ? Json(apiValue(*type).toStdString()) : Json(nullptr);
    map["uId"] = text(uId);
    map["street"] = text(street);
    map["zip"] = text(zip);
    map["city"] = text(city);
    map["country"] = text(country);
    return map;
}

QString Partner::toJson() const
{
    return QString::fromStdString(toMap().dump());
}

Partner Partner::fromMap(const nlohmann::ordered_json &map)
{
    if (!map.is_object()) {
        throw FormatException(QStringLiteral("A partner is not a JSON object"));
    }
    // optionalText already throws for a non-text id, and here a missing or null id is rejected as
    // well.
    const auto id = optionalText(map, "id");
    if (!id) {
        throw FormatException(QStringLiteral("Partner without \"id\""));
    }
    Partner partner;
    partner.id = *id;
    const auto owner = map.find("user");
    if (owner != map.end() && !owner->is_null()) {
        partner.user = UserExtension::fromMap(*owner);
    }
    partner.number = optionalText(map, "number");
    partner.name = optionalText(map, "name");
    const auto it = map.find("type");
    // Unlike the text fields, a type that is not a string, or a string that is not a known REST
    // text, leaves the type as none instead of throwing.
    if (it != map.end() && it->is_string()) {
        partner.type = partnerTypeFromApiValue(QString::fromStdString(it->get<std::string>()));
    }
    partner.uId = optionalText(map, "uId");
    partner.street = optionalText(map, "street");
    partner.zip = optionalText(map, "zip");
    partner.city = optionalText(map, "city");
    partner.country = optionalText(map, "country");
    return partner;
}

Partner Partner::fromJson(const QString &json)
{
    // With exceptions turned off, the parser returns a discarded value on bad JSON, and that value
    // is turned into a FormatException here.
    const Json map = Json::parse(json.toStdString(), nullptr, false);
    if (map.is_discarded()) {
        throw FormatException(QStringLiteral("A partner is no valid JSON"));
    }
    return fromMap(map);
}
