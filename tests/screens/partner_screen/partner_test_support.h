#pragma once

#include "support/user_profiles.h"
#include "data/fakes/fake_partner_data_provider.h"
#include "data/repository/impl/partner_repository_impl.h"
#include "screens/measurement_series_screen/blocs/fake_workspace_services.h"
#include "screens/measurement_series_screen/workspace_test_support.h"
#include "service_locator.h"

#include <memory>

// The partner screen's services in the ServiceLocator: the real repository over a local source
// of `localCount` partners (one page) and a backend of `backendCount` (pages as asked), and a
// session the test signs in and out.
struct PartnerServices
{
    std::shared_ptr<FakePartnerDataProvider> local;
    std::shared_ptr<FakePartnerDataProvider> backend;
    std::shared_ptr<PartnerRepositoryImpl> repository;
    std::shared_ptr<FakeAuthRepository> auth = std::make_shared<FakeAuthRepository>();

    explicit PartnerServices(int localCount = 3, int backendCount = 45)
        : local(std::make_shared<FakePartnerDataProvider>(QStringLiteral("l"), localCount, true))
        , backend(std::make_shared<FakePartnerDataProvider>(QStringLiteral("b"), backendCount))
        , repository(std::make_shared<PartnerRepositoryImpl>(local, backend))
    {
        ServiceLocator &services = ServiceLocator::instance();
        services.reset();
        services.registerSingleton<AuthRepository>(auth);
        services.registerSingleton<PartnerRepository>(repository);
    }
    ~PartnerServices() { ServiceLocator::instance().reset(); }
    PartnerServices(const PartnerServices &) = delete;
    PartnerServices &operator=(const PartnerServices &) = delete;

    static UserProfile user(const QString &id = QStringLiteral("acme-user"))
    {
        return testsupport::userProfile(id, id + QStringLiteral("@acme.test"), QStringLiteral("Ada"),
                            QStringLiteral("Oak"));
    }
};
