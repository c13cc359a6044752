#pragma once

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// The session tokens. Stored as one JSON object with exactly the keys "accessToken",
// "refreshToken", "tokenType", "tokenId" (each a string or null).
struct TokenData
{
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> tokenType;
    std::optional<QString> tokenId;

    bool operator==(const TokenData &) const = default;

    nlohmann::ordered_json toMap() const;
    QString toJson() const;

    // A missing key or null gives an absent field; a value that is not a string, or text that is
    // not a JSON object, throws FormatException.
    static TokenData fromMap(const nlohmann::ordered_json &map);
    static TokenData fromJson(const QString &json);
};
