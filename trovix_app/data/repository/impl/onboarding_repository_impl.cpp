/*
 * Passes both onboarding writes straight to the local store and adds no checks or state of its
 * own.
 */
#include "data/repository/impl/onboarding_repository_impl.h"

OnboardingRepositoryImpl::OnboardingRepositoryImpl(std::shared_ptr<StorageDataProvider> storageDataProvider)
    : m_storageDataProvider(std::move(storageDataProvider))
{ }

QCoro::Task<> OnboardingRepositoryImpl::setAnonymousUserOnboarded()
{
    // The local copy keeps the store alive for the whole wait, even if the repository is destroyed
    // meanwhile.
    const std::shared_ptr<StorageDataProvider> storage = m_storageDataProvider;
    co_await storage->setAnonymousUserOnboarded();
}

QCoro::Task<> OnboardingRepositoryImpl::saveOnboardedUserId(QString userId)
{
    const std::shared_ptr<StorageDataProvider> storage = m_storageDataProvider;
    co_await storage->saveOnboardedUserId(std::move(userId));
}
