#pragma once

#include "data/repository/auth_repository.h"
#include "services/credential_store.h"

#include <QStringView>

#include <exception>

// Why a sign-in that a screen started ended without a signed-in user.
enum class LoginFailure {
    none,
    // The sign-in failed or was refused, or the profile could not be loaded.
    unexpected,
    // There is no credential store to keep the session in (no session bus, no keyring).
    noCredentialStore,
    // The user dismissed the credential store's unlock prompt.
    keyringDismissed,
    // The sign-in service could not be reached to renew the stored session.
    signInUnreachable,
};

// The failure of a sign-in that threw `error`.
inline LoginFailure loginFailureOf(const std::exception &error)
{
    if (dynamic_cast<const CredentialStoreDismissedException *>(&error)) {
        return LoginFailure::keyringDismissed;
    }
    if (dynamic_cast<const CredentialStoreException *>(&error)) {
        return LoginFailure::noCredentialStore;
    }
    if (dynamic_cast<const SignInUnreachableException *>(&error)) {
        return LoginFailure::signInUnreachable;
    }
    return LoginFailure::unexpected;
}

// The text key of the message that tells the user (empty for none).
inline QStringView loginFailureTextKey(LoginFailure failure)
{
    switch (failure) {
    case LoginFailure::none:
        return {};
    case LoginFailure::unexpected:
        return u"screens.loginScreen.loginError";
    case LoginFailure::noCredentialStore:
        return u"screens.loginScreen.noCredentialStore";
    case LoginFailure::keyringDismissed:
        return u"screens.loginScreen.keyringDismissed";
    case LoginFailure::signInUnreachable:
        return u"screens.loginScreen.signInServiceUnreachable";
    }
    return {};
}
