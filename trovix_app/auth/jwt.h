#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

// A token that is not a readable JWT. The text says what is wrong, never what the token holds.
class JwtDecodeException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reading the claims of a JWT (compact form: header.payload.signature, Base64url). The
// signature is not checked here: the backend checks it. Only what the client needs to decide
// when to renew and who signed in.
namespace Jwt {

// The payload's JSON object; throws JwtDecodeException when the token is not three Base64url
// parts with a JSON object in the middle.
nlohmann::json payload(const QString &token);

// The "sub" claim; throws JwtDecodeException when the token cannot be decoded. None when the
// claim is missing or not a string.
std::optional<QString> subject(const QString &token);

// Whether `now` is after the instant of the "exp" claim (seconds since 1970-01-01 UTC, no
// margin). A token that cannot be decoded, or has no numeric "exp", counts as expired: it
// cannot be shown to be still valid, so it is renewed.
bool isExpired(const QString &token, const QDateTime &now);

} // namespace Jwt
