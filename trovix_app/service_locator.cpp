/*
 * Holds the process-wide registry behind ServiceLocator and fills it with the application's
 * services. Entries live in a vector in registration order and are found by a linear search on
 * type and name. Registering an existing key first erases it, so each key occurs at most once and
 * a replacement moves to the end of the order. initialize registers everything once, guarded by a
 * flag. reset clears that flag together with the entries, so initialize can run again afterwards.
 */
#include "service_locator.h"

#include <algorithm>

ServiceLocator &ServiceLocator::instance()
{
    // A function-local static: created on first use and destroyed at program exit.
    static ServiceLocator locator;
    return locator;
}

const ServiceLocator::Entry *ServiceLocator::find(const Key &key) const
{
    // Linear search; registerSingleton erases an equal key before appending, so there is at most
    // one match.
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) { return e.key == key; });
    // The pointer refers into m_entries and becomes invalid at the next registration, erase or
    // reset.
    return it == m_entries.end() ? nullptr : &*it;
}

void ServiceLocator::erase(const Key &key)
{
    // Removes only the entry with this exact type and name; other names of the same interface
    // stay, e.g. the two MeasurementExportService entries.
    std::erase_if(m_entries, [&](const Entry &e) { return e.key == key; });
}

namespace {
// Declared ahead so that reset can clear the flag; it is defined further down, next to initialize.
bool &initializedFlag();
} // namespace

void ServiceLocator::reset()
{
    // Clearing the flag lets a later initialize register everything again.
    initializedFlag() = false;
    // Popped from the back, so services are released in reverse registration order; later services
    // may hold ones registered before them.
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

// E.g. type X with name "pdfMeasurementExportService" gives "…for type X with instance name
// "pdfMeasurementExportService""; an empty name adds nothing. The type name comes from typeid and
// may be in mangled form.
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
//   - Platform services without dependencies: CredentialStore, ClipboardService, UrlLauncher,
//     SerialPortLibrary, BleCentral, Clock.
//   - StorageDataProvider: SharedPreferencesStorageDataProvider (over the CredentialStore).
//   - TrovixApi: the REST client with the request interceptor; receive time-out raised to 30 s.
//   - BackendDataProvider: BackendDataProviderImpl over TrovixApi.
//   - MeasurementExportService "pdfMeasurementExportService": PdfMeasurementExportServiceImpl.
//   - MeasurementExportService "excelMeasurementExportService": ExcelMeasurementExportServiceImpl.
//   - ImageCacheService: InMemoryImageCacheService.
//   - AuthRepository: AuthRepositoryImpl (over the StorageDataProvider and TrovixApi).
//   - MeasurementSeriesRepository: MeasurementSeriesRepositoryImpl.
//   - PartnerRepository: PartnerRepositoryImpl.
//   - UserManagementRepository: UserManagementRepositoryImpl.
//   - OnboardingRepository: OnboardingRepositoryImpl over the StorageDataProvider.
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
    // A local static, so it is initialised on first call, whatever order other files' globals are
    // set up in.
    static bool initialized = false;
    return initialized;
}
} // namespace

QCoro::Task<> ServiceLocator::initialize()
{
    ServiceLocator &l = instance();
    // A second call returns at once without registering anything.
    if (initializedFlag()) {
        co_return;
    }
    // Set before the registrations, so the flag stays set even if one of them throws.
    initializedFlag() = true;

    // Platform services, which depend on nothing.
    l.registerSingleton<CredentialStore>(std::make_shared<KeychainCredentialStore>());
    l.registerSingleton<ClipboardService>(std::make_shared<SystemClipboardService>());
    l.registerSingleton<UrlLauncher>(std::make_shared<DesktopUrlLauncher>());
    l.registerSingleton<SerialPortLibrary>(std::make_shared<LibSerialPortLibrary>());
    l.registerSingleton<BleCentral>(std::make_shared<QtBleCentral>());
    l.registerSingleton<Clock>(std::make_shared<SystemClock>());
    // Needs the CredentialStore registered just above; get throws std::logic_error if the order is
    // swapped.
    l.registerSingleton<StorageDataProvider>(
        std::make_shared<SharedPreferencesStorageDataProvider>(l.get<CredentialStore>()));
    // The REST client, signing every request with the session's token.
    {
        auto api = std::make_shared<trovix::api::TrovixApi>(
            QList<std::shared_ptr<trovix::api::Interceptor>> {std::make_shared<AuthRequestInterceptor>()});
        // Set on the client's options before registration, so every later user of TrovixApi gets
        // the 30 s receive time-out.
        api->httpClient()->options().receiveTimeout = std::chrono::seconds(30);
        l.registerSingleton<trovix::api::TrovixApi>(api);
    }
    // Built over the TrovixApi instance registered just above and shares it.
    l.registerSingleton<BackendDataProvider>(
        std::make_shared<BackendDataProviderImpl>(l.get<trovix::api::TrovixApi>()));
    // The same interface is registered twice under different names; the names keep both entries,
    // so callers must ask for one by name.
    l.registerSingleton<MeasurementExportService>(std::make_shared<PdfMeasurementExportServiceImpl>(),
                                                  QStringLiteral("pdfMeasurementExportService"));
    l.registerSingleton<MeasurementExportService>(std::make_shared<ExcelMeasurementExportServiceImpl>(),
                                                  QStringLiteral("excelMeasurementExportService"));
    l.registerSingleton<ImageCacheService>(std::make_shared<InMemoryImageCacheService>());
    l.registerSingleton<AuthRepository>(std::make_shared<AuthRepositoryImpl>());
    l.registerSingleton<MeasurementSeriesRepository>(std::make_shared<MeasurementSeriesRepositoryImpl>());
    l.registerSingleton<PartnerRepository>(std::make_shared<PartnerRepositoryImpl>());
    l.registerSingleton<UserManagementRepository>(std::make_shared<UserManagementRepositoryImpl>());
    // Comes after the StorageDataProvider, which its constructor takes.
    l.registerSingleton<OnboardingRepository>(
        std::make_shared<OnboardingRepositoryImpl>(l.get<StorageDataProvider>()));
    co_return;
}
