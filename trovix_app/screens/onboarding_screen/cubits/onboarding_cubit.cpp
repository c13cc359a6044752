/*
 * Records that the introduction was finished through the onboarding repository, storing the
 * signed-in user's id, or the anonymous mark when there is no profile, and turns any exception
 * into a false result after logging it.
 */
#include "screens/onboarding_screen/cubits/onboarding_cubit.h"

#include "data/repository/auth_repository.h"
#include "data/repository/onboarding_repository.h"
#include "service_locator.h"
#include "util/logger.h"
#include "util/uncaught_error.h"

OnboardingCubit::OnboardingCubit(QObject *parent)
    : OnboardingCubit(locator<OnboardingRepository>(), locator<AuthRepository>(), parent)
{ }

OnboardingCubit::OnboardingCubit(std::shared_ptr<OnboardingRepository> onboardingRepository,
                                 std::shared_ptr<AuthRepository> authRepository, QObject *parent)
    : Cubit(OnboardingState {}, parent)
    , m_onboardingRepository(std::move(onboardingRepository))
    , m_authRepository(std::move(authRepository))
{ }

QCoro::Task<bool> OnboardingCubit::finishOnboarding()
{
    // The shared_ptr copy keeps the repository alive while the coroutine is suspended.
    const std::shared_ptr<OnboardingRepository> onboarding = m_onboardingRepository;
    // The profile is read once, before any suspension; a sign-in or sign-out during the save does
    // not change which mark is stored.
    const std::optional<UserProfile> profile = m_authRepository->userProfile();
    std::exception_ptr failure;
    try {
        if (profile) {
            QString userId = profile->id();
            QCoro::Task<> save = onboarding->saveOnboardedUserId(std::move(userId));
            co_await std::move(save);
        } else {
            co_await onboarding->setAnonymousUserOnboarded();
        }
    } catch (...) {
        // The exception is only captured here; it is logged and turned into the result after the
        // try block.
        failure = std::current_exception();
    }
    if (failure) {
        logError() << QStringLiteral("Failed to save that the introduction was finished, error: ")
                + UncaughtError::describe(failure);
        co_return false;
    }
    co_return true;
}
