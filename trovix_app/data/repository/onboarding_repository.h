#pragma once

#include <QCoroTask>
#include <QString>

// Remembers who has finished (or skipped) the introduction.
class OnboardingRepository
{
public:
    virtual ~OnboardingRepository() = default;

    // Marks the introduction as finished for whoever uses the application signed out.
    virtual QCoro::Task<> setAnonymousUserOnboarded() = 0;
    // Adds the user's id to the stored list unless it is there already.
    virtual QCoro::Task<> saveOnboardedUserId(QString userId) = 0;
};
