#pragma once

#include "auth/token_response.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <stdexcept>

// A token response that cannot become the session tokens.
class TokenConversionException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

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

    // The session tokens of a token response: access token, refresh token, token type and ID
    // token. Throws TokenConversionException when the response holds no ID token.
    static TokenData fromTokenResponse(const TokenResponse &response);
};
