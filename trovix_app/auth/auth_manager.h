#pragma once

#include "auth/openid_client.h"
#include "auth/token_response.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

// The user cancelled the sign-in that waited for the browser.
class SignInCancelledException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The system browser could not be opened for the sign-in page.
class BrowserLaunchException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The interactive sign-in and sign-out in the system browser.
class AuthManager
{
public:
    virtual ~AuthManager() = default;
    // The sign-in: yields the provider's token response, or none.
    // Throws SignInCancelledException when cancel() ended its wait for the browser, and
    // BrowserLaunchException when the browser could not be opened.
    virtual QCoro::Task<std::optional<TokenResponse>> authenticate() = 0;
    // Opens the page of the sign-in that waits for the browser once more (the user closed it, or
    // pressed "Login" again). Answers false when no sign-in waits for the browser.
    virtual bool reopen() { return false; }
    // Ends the wait of every sign-in that waits for the browser; one that has not opened the
    // browser yet does not open it.
    virtual void cancel() { }
    // The provider's configuration as read for the last sign-in (none before one).
    virtual std::optional<ProviderMetadata> lastProviderMetadata() const { return std::nullopt; }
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
