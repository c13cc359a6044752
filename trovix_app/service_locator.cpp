#include "service_locator.h"

#include <algorithm>

ServiceLocator &ServiceLocator::instance()
{
    static ServiceLocator locator;
    return locator;
}

const ServiceLocator::Entry *ServiceLocator::find(const Key &key) const
{
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.key == key; });
    return it == m_entries.end() ? nullptr : &*it;
}

void ServiceLocator::erase(const Key &key)
{
    std::erase_if(m_entries, [&](const Entry &e) { return e.key == key; });
}

namespace {
bool &initializedFlag();
} // namespace

void ServiceLocator::reset()
{
    initializedFlag() = false;
    while (!m_entries.empty()) {
        m_entries.pop_back();
    }
}

std::vector<std::pair<std::type_index, QString>> ServiceLocator::registrationOrder() const
{
    std::vector<std::pair<std::type_index, QString>> order;
    order.reserve(m_entries.size());
    for (const Entry &e : m_entries) {
        order.emplace_back(e.key.type, e.key.name);
    }
    return order;
}

std::string ServiceLocator::notRegisteredMessage(const char *typeName, const QString &name)
{
    std::string message = "ServiceLocator: no service registered for type ";
    message += typeName;
    if (!name.isEmpty()) {
        message += " with instance name \"" + name.toStdString() + "\"";
    }
    return message;
}

// ---------------------------------------------------------------------------------------------
// Registration of the application's services.
//
// The order is binding: each constructor may look up what was registered before it.
//   0. Platform services without dependencies: CredentialStore, ClipboardService, UrlLauncher,
//      SerialPortLibrary, BleCentral.
//   1. StorageDataProvider: SharedPreferencesStorageDataProvider (over the CredentialStore).
//   2. TrovixApi: the REST client with the request interceptor; receive time-out raised to 30 s.
//   3. BackendDataProvider: BackendDataProviderImpl over TrovixApi.
//   4. MeasurementExportService "pdfMeasurementExportService": PdfMeasurementExportServiceImpl.
//   5. MeasurementExportService "excelMeasurementExportService": ExcelMeasurementExportServiceImpl.
//   6. ImageCacheService: InMemoryImageCacheService.
//   7. AuthRepository: AuthRepositoryImpl (over the StorageDataProvider and TrovixApi).
//   8. MeasurementSeriesRepository: MeasurementSeriesRepositoryImpl.
//   9. PartnerRepository: PartnerRepositoryImpl.
//  10. UserManagementRepository: UserManagementRepositoryImpl.
//  11. OnboardingRepository: OnboardingRepositoryImpl over the StorageDataProvider.
// A service that this build does not have yet keeps its numbered place below as a comment;
// adding it is one line at that place.
// ---------------------------------------------------------------------------------------------

#include "data/data_provider/impl/backend_data_provider_impl.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/repository/impl/auth_repository_impl.h"
#include "data/repository/impl/auth_request_interceptor.h"
#include "data/repository/impl/measurement_series_repository_impl.h"
#include "data/repository/impl/onboarding_repository_impl.h"
#include "data/repository/impl/partner_repository_impl.h"
#include "data/repository/impl/user_management_repository_impl.h"
#include "services/impl/desktop_url_launcher.h"
#include "services/impl/excel_measurement_export_service_impl.h"
#include "services/impl/in_memory_image_cache_service.h"
#include "services/impl/keychain_credential_store.h"
#include "services/impl/lib_serial_port_library.h"
#include "services/impl/pdf_measurement_export_service_impl.h"
#include "services/impl/qt_ble_central.h"
#include "services/impl/system_clipboard_service.h"
#include "services/impl/system_clock.h"
#include "trovix_api/trovix_api.h"

namespace {
bool &initializedFlag()
{
    static bool initialized = false;
    return initialized;
}
} // namespace

QCoro::Task<> ServiceLocator::initialize()
{
    ServiceLocator &l = instance();
    if (initializedFlag()) {
        co_return;
    }
    initializedFlag() = true;

    // 0. Platform services.
    l.registerSingleton<CredentialStore>(std::make_shared<KeychainCredentialStore>());
    l.registerSingleton<ClipboardService>(std::make_shared<SystemClipboardService>());
    l.registerSingleton<UrlLauncher>(std::make_shared<DesktopUrlLauncher>());
    l.registerSingleton<SerialPortLibrary>(std::make_shared<LibSerialPortLibrary>());
    l.registerSingleton<BleCentral>(std::make_shared<QtBleCentral>());
    l.registerSingleton<Clock>(std::make_shared<SystemClock>());
    // 1.
    l.registerSingleton<StorageDataProvider>(
        std::make_shared<SharedPreferencesStorageDataProvider>(l.get<CredentialStore>()));
    // 2. The REST client, signing every request with the session's token.
    {
        auto api = std::make_shared<trovix::api::TrovixApi>(
            QList<std::shared_ptr<trovix::api::Interceptor>> {std::make_shared<AuthRequestInterceptor>()});
        api->httpClient()->options().receiveTimeout = std::chrono::seconds(30);
        l.registerSingleton<trovix::api::TrovixApi>(api);
    }
    // 3.
    l.registerSingleton<BackendDataProvider>(
        std::make_shared<BackendDataProviderImpl>(l.get<trovix::api::TrovixApi>()));
    // 4.
    l.registerSingleton<MeasurementExportService>(std::make_shared<PdfMeasurementExportServiceImpl>(),
                                                  QStringLiteral("pdfMeasurementExportService"));
    // 5.
    l.registerSingleton<MeasurementExportService>(std::make_shared<ExcelMeasurementExportServiceImpl>(),
                                                  QStringLiteral("excelMeasurementExportService"));
    // 6.
    l.registerSingleton<ImageCacheService>(std::make_shared<InMemoryImageCacheService>());
    // 7.
    l.registerSingleton<AuthRepository>(std::make_shared<AuthRepositoryImpl>());
    // 8.
    l.registerSingleton<MeasurementSeriesRepository>(std::make_shared<MeasurementSeriesRepositoryImpl>());
    // 9.
    l.registerSingleton<PartnerRepository>(std::make_shared<PartnerRepositoryImpl>());
    // 10.
    l.registerSingleton<UserManagementRepository>(std::make_shared<UserManagementRepositoryImpl>());
    // 11.
    l.registerSingleton<OnboardingRepository>(
        std::make_shared<OnboardingRepositoryImpl>(l.get<StorageDataProvider>()));
    co_return;
}
