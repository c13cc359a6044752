#pragma once

#include "util/state_holder.h"

#include <QCoroTask>

#include <memory>

class AuthRepository;
class OnboardingRepository;

// The introduction's cubit only performs an operation; its state has nothing to show.
struct OnboardingState
{
    bool operator==(const OnboardingState &) const = default;
};

// Records that the introduction was finished: for the signed-in user, or for the anonymous
// user when nobody is signed in.
class OnboardingCubit : public Cubit<OnboardingState>
{
    Q_OBJECT
public:
    // Looks up both repositories in the ServiceLocator.
    explicit OnboardingCubit(QObject *parent = nullptr);
    OnboardingCubit(std::shared_ptr<OnboardingRepository> onboardingRepository,
                    std::shared_ptr<AuthRepository> authRepository, QObject *parent = nullptr);

    // Stores the mark; answers whether it was stored. A store that fails is logged and not
    // passed on: the introduction must never keep a user from the application.
    QCoro::Task<bool> finishOnboarding();

private:
    std::shared_ptr<OnboardingRepository> m_onboardingRepository;
    std::shared_ptr<AuthRepository> m_authRepository;
};
