#pragma once

#include "data/model/user_profile.h"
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

    // `profile` yields the new profile, so that it can be set back to none.
    SettingState copyWith(bool newIsOnboarded,
                          const std::function<std::optional<UserProfile>()> &newProfile) const
    {
        return SettingState {newProfile ? newProfile() : profile, newIsOnboarded};
    }
    bool operator==(const SettingState &) const = default;
};

// The settings screen's view of the session: who is signed in and whether they finished the
// introduction. Sign-in, sign-out and account deletion only start the operation; their outcome
// reaches the state through AuthRepository::userStream (a failed deletion is also answered to
// the caller, which tells the user).
class SettingCubit : public Cubit<SettingState>
{
    Q_OBJECT
public:
    // Looks up the AuthRepository.
    explicit SettingCubit(QObject *parent = nullptr);
    explicit SettingCubit(std::shared_ptr<AuthRepository> repository, QObject *parent = nullptr);

    QCoro::Task<> init();
    QCoro::Task<> login();
    QCoro::Task<> logout();
    // Answers whether the account is gone. The session tells a failed deletion only by keeping
    // the user signed in, so that is what counts as failed here (a failure it throws, too).
    QCoro::Task<bool> deleteAccount();

protected:
    void onClose() override;

private:
    QCoro::Task<> onUser(std::optional<UserProfile> profile);

    std::shared_ptr<AuthRepository> m_repository;
    QMetaObject::Connection m_subscription;
};
