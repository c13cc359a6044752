#pragma once

#include "data/model/user_profile.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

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
    // Ends the provider's session (best effort) and clears the local one.
    virtual QCoro::Task<> logout() { co_return; }
    // Deletes the signed-in account at the backend, then logs out.
    virtual QCoro::Task<> deleteAccount() { co_return; }
    // Whether the signed-in user (or the anonymous user, when nobody is signed in) finished the
    // introduction.
    virtual QCoro::Task<bool> isUserOnboarded() { co_return false; }

Q_SIGNALS:
    // One event per change of the profile (and per repeated setting of the same value): the new
    // profile, or none after a sign-out or a failed profile fetch.
    void userStream(std::optional<UserProfile> user);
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
