#pragma once

#include "auth/token_response.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

// The interactive sign-in and sign-out in the system browser.
class AuthManager
{
public:
    virtual ~AuthManager() = default;
    // The sign-in: yields the provider's token response, or none.
    virtual QCoro::Task<std::optional<TokenResponse>> authenticate() = 0;
    // Ends the provider's session in the browser, where its cookies are: opens the provider's
    // end-session endpoint with the session's ID token as hint. Returns once the browser was
    // asked to open the page; throws when it could not be. By default there is nothing to end.
    virtual QCoro::Task<> endSession(QUrl endSessionEndpoint, QString idToken)
    {
        Q_UNUSED(endSessionEndpoint);
        Q_UNUSED(idToken);
        co_return;
    }
};
