/*
 * Converts the session tokens to and from a four-key JSON object, and builds them from a
 * provider's token response, which must carry an ID token.
 */
#include "data/model/token_data.h"

#include "data/model/json_fields.h"

using namespace JsonFields;

nlohmann::ordered_json TokenData::toMap() const
{
    Json map = Json::object();
    // Absent fields are written as null, so the object always holds all four keys.
    map["accessToken"] = textOrNull(accessToken);
    map["refreshToken"] = textOrNull(refreshToken);
    map["tokenType"] = textOrNull(tokenType);
    map["tokenId"] = textOrNull(tokenId);
    return map;
}

QString TokenData::toJson() const
{
    return dump(toMap());
}

TokenData TokenData::fromMap(const nlohmann::ordered_json &map)
{
    requireObject(map, "token data");
    return TokenData {optionalText(map, "accessToken"), optionalText(map, "refreshToken"),
                      optionalText(map, "tokenType"), optionalText(map, "tokenId")};
}

TokenData TokenData::fromJson(const QString &json)
{
    return fromMap(parse(json, "token data"));
}

TokenData TokenData::fromTokenResponse(const TokenResponse &response)
{
    // An empty ID token counts as missing and throws as well.
    if (!response.idToken || response.idToken->isEmpty()) {
        throw TokenConversionException("The token response holds no ID token");
    }
    // The fields follow member order, so the response's idToken becomes tokenId.
    return TokenData {response.accessToken, response.refreshToken, response.tokenType, response.idToken};
}
