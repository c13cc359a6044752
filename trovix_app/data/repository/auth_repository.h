#pragma once

#include "data/model/user_profile.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>
#include <stdexcept>

// The sign-in service could not be reached (no connection, a time-out, a server error) while
// the session had to be renewed. The session stays; the request that needed it fails with this
// text (in the device's language), and the next one tries again.
class SignInUnreachableException : public std::runtime_error
{
public:
    SignInUnreachableException();
};

// The signed-in session as the rest of the application sees it. The application counts as
// signed in only while a profile is set; a stored token without a fetched profile is signed out.
//
// The operations that change the session have the behaviour of a session nobody can sign in
// to as their defaults (nothing stored, nothing happens), so a test double only overrides what
// it plays.
class AuthRepository : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~AuthRepository() override = default;

    // The signed-in user's profile, or none.
    virtual std::optional<UserProfile> userProfile() const = 0;
    bool isAuthenticated() const { return userProfile().has_value(); }
    // The tenant of the signed-in user (from the first role definition), or none.
    virtual std::optional<QString> tenantIdOfUser() const { return std::nullopt; }

    // At start-up: renews a stored session (never opens the browser).
    virtual QCoro::Task<> tryAutoLogin() { co_return; }
    // Makes sure a usable token is stored and the profile loaded, opening the browser if needed.
    // Problems end without a profile; only a failing credential store throws.
    virtual QCoro::Task<> authenticate() { co_return; }
    // authenticate() under the sign-in lock, then the stored access token while it is valid, or
    // none.
    virtual QCoro::Task<std::optional<QString>> getAccessTokenAndRefreshIfNecessary()
    {
        co_return std::nullopt;
    }
    // After the backend refused `rejectedToken` (401): renews the session once when that token is
    // still the stored one. Yields whether the request may be sent again (with a fresh token);
    // when the session cannot be renewed it is over, and the user is shown signed out.
    virtual QCoro::Task<bool> renewAfterRejection(QString rejectedToken)
    {
        Q_UNUSED(rejectedToken);
        co_return false;
    }
    // The backend refused `rejectedToken` again after a renewal: the session is over (when that
    // token is still the stored one), and the user is shown signed out with a message.
    virtual QCoro::Task<> endRejectedSession(QString rejectedToken)
    {
        Q_UNUSED(rejectedToken);
        co_return;
    }
    // Whether a sign-in waits for the user in the browser.
    virtual bool isWaitingForBrowser() const { return false; }
    // Ends the sign-in that waits for the browser: everyone waiting for it goes on without a
    // session.
    virtual void cancelSignIn() { }
    // Ends the provider's session (best effort) and clears the local one.
    virtual QCoro::Task<> logout() { co_return; }
    // Reads the signed-in user's profile from the backend again (after the backend refused what
    // the profile allowed, such as a role taken away meanwhile) and publishes it on userStream
    // when it changed. A failed read keeps the profile there is. Yields the profile now held.
    virtual QCoro::Task<std::optional<UserProfile>> reloadUserProfile() { co_return userProfile(); }
    // Deletes the signed-in account at the backend, then logs out. Yields whether the backend
    // deleted it (a failure is logged, and the user stays signed in).
    virtual QCoro::Task<bool> deleteAccount() { co_return false; }
    // Whether the signed-in user (or the anonymous user, when nobody is signed in) finished the
    // introduction.
    virtual QCoro::Task<bool> isUserOnboarded() { co_return false; }

Q_SIGNALS:
    // One event per change of the profile (and per repeated setting of the same value): the new
    // profile, or none after a sign-out or a failed profile fetch.
    void userStream(std::optional<UserProfile> user);
    // Something the user should be told about the session (a text key: "the session has
    // ended", "the browser may still be signed in", ...).
    void notice(QString textKey);
    // A sign-in started or stopped waiting for the user in the browser.
    void browserWaitChanged(bool waiting);
};

// The session of a build without sign-in: nobody is signed in and nobody ever will be, so the
// profile is always none and userStream never emits.
class SignedOutAuthRepository final : public AuthRepository
{
    Q_OBJECT
public:
    using AuthRepository::AuthRepository;

    std::optional<UserProfile> userProfile() const override { return std::nullopt; }
};
