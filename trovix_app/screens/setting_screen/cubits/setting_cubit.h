#pragma once

#include "data/model/user_profile.h"
#include "screens/login_screen/cubits/login_failure.h"
#include "util/state_holder.h"

#include <QCoroTask>
#include <QMetaObject>

#include <functional>
#include <memory>
#include <optional>

class AuthRepository;

struct SettingState
{
    std::optional<UserProfile> profile;
    // Whether the current user finished the introduction.
    bool isOnboarded = false;
    // A sign-in started here is running; and why the last one ended without a user.
    bool signingIn = false;
    LoginFailure loginFailure = LoginFailure::none;
    // A sign-in (started here or anywhere else) waits for the user in the browser.
    bool waitingForBrowser = false;

    // `profile` yields the new profile, so that it can be set back to none.
    SettingState copyWith(bool newIsOnboarded,
                          const std::function<std::optional<UserProfile>()> &newProfile) const
    {
        SettingState next = *this;
        next.profile = newProfile ? newProfile() : profile;
        next.isOnboarded = newIsOnboarded;
        return next;
    }
    SettingState withSignIn(bool running, LoginFailure failure) const
    {
        SettingState next = *this;
        next.signingIn = running;
        next.loginFailure = failure;
        return next;
    }
    bool operator==(const SettingState &) const = default;
};

// The settings screen's view of the session: who is signed in and whether they finished the
// introduction. Sign-in, sign-out and account deletion only start the operation; the profile
// they lead to reaches the state through AuthRepository::userStream (a failed deletion is also
// answered to the caller, which tells the user). A sign-in runs one at a time, and one that ends
// without a user leaves its failure in the state.
class SettingCubit : public Cubit<SettingState>
{
    Q_OBJECT
public:
    // Looks up the AuthRepository.
    explicit SettingCubit(QObject *parent = nullptr);
    explicit SettingCubit(std::shared_ptr<AuthRepository> repository, QObject *parent = nullptr);

    QCoro::Task<> init();
    // One sign-in; a call while one waits for the browser opens its page again. Nothing escapes.
    QCoro::Task<> login();
    // Ends the sign-in that waits for the browser.
    void cancelSignIn();
    QCoro::Task<> logout();
    // Answers whether the account is gone, as the session's deletion reports it (a failure it
    // throws counts as not deleted).
    QCoro::Task<bool> deleteAccount();

protected:
    void onClose() override;

Q_SIGNALS:
    // A message of the session for the user (a text key).
    void notice(const QString &textKey);

private:
    QCoro::Task<> onUser(std::optional<UserProfile> profile);

    std::shared_ptr<AuthRepository> m_repository;
    QMetaObject::Connection m_subscription;
    QMetaObject::Connection m_waitSubscription;
    bool m_cancelled = false;
    bool m_toldDuringSignIn = false;
};
