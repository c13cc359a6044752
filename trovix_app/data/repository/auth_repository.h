#pragma once

#include "data/model/user_profile.h"

#include <QObject>

#include <optional>

// The signed-in session as the rest of the application sees it. The application counts as
// signed in only while a profile is set; a stored token without a fetched profile is signed out.
class AuthRepository : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~AuthRepository() override = default;

    // The signed-in user's profile, or none.
    virtual std::optional<UserProfile> userProfile() const = 0;
    bool isAuthenticated() const { return userProfile().has_value(); }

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
