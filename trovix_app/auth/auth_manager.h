#pragma once

#include "auth/token_response.h"

#include <QCoroTask>

#include <optional>

// The interactive sign-in: yields the provider's token response, or none.
class AuthManager
{
public:
    virtual ~AuthManager() = default;
    virtual QCoro::Task<std::optional<TokenResponse>> authenticate() = 0;
};
