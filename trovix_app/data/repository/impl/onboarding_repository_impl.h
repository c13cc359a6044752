/*
 * Implements onboarding on top of a single StorageDataProvider, which every operation relies on.
 */
#pragma once

#include "data/data_provider/storage_data_provider.h"
#include "data/repository/onboarding_repository.h"

#include <memory>

// OnboardingRepository over the local store.
class OnboardingRepositoryImpl final : public OnboardingRepository
{
public:
    explicit OnboardingRepositoryImpl(std::shared_ptr<StorageDataProvider> storageDataProvider);

    QCoro::Task<> setAnonymousUserOnboarded() override;
    QCoro::Task<> saveOnboardedUserId(QString userId) override;

private:
    // Dereferenced by every operation, so the constructor must be given a non-null provider.
    std::shared_ptr<StorageDataProvider> m_storageDataProvider;
};
