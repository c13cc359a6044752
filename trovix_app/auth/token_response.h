#pragma once

#include <QString>

#include <optional>

// The identity provider's answer at its token endpoint (or, for a redirect without a code,
// the redirect's own parameters, which then carry an error and no tokens).
struct TokenResponse
{
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> tokenType;
    // The ID token in its compact form.
    std::optional<QString> idToken;
    std::optional<qint64> expiresIn;
    // The provider's "error" and "error_description" when it refused.
    std::optional<QString> error;
    std::optional<QString> errorDescription;

    bool operator==(const TokenResponse &) const = default;
};
