/*
 * Checks the service locator: named and unnamed registrations of one type stay apart, repeated
 * lookups give the same instance, and a lookup with no matching registration throws
 * std::logic_error naming the type and the instance name. It also checks that initialize registers
 * the platform services before the application's ones, in a fixed order in which each service may
 * look up those before it, and that a second call changes nothing. All tests share the
 * process-wide instance. cleanup resets it after every test, and initTestCase sets test-mode paths
 * and the environment before any registration.
 */
#include "data/data_provider/backend_data_provider.h"
#include "data/data_provider/storage_data_provider.h"
#include "data/repository/auth_repository.h"
#include "data/repository/measurement_series_repository.h"
#include "data/repository/onboarding_repository.h"
#include "data/repository/user_management_repository.h"
#include "data/repository/partner_repository.h"
#include "env.h"
#include "service_locator.h"
#include "services/ble_central.h"
#include "services/clipboard_service.h"
#include "services/credential_store.h"
#include "services/image_cache_service.h"
#include "services/measurement_export_service.h"
#include "services/serial_port_library.h"
#include "services/url_launcher.h"
#include "trovix_api/trovix_api.h"

#include <QCoroTask>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>

namespace {
// A one-method interface with one implementation, so registration and lookup can be tested without
// the application's services.
struct Greeter
{
    virtual ~Greeter() = default;
    virtual QString greet() const = 0;
};
struct FixedGreeter : Greeter
{
    explicit FixedGreeter(QString text)
        : text(std::move(text))
    { }
    QString greet() const override { return text; }
    QString text;
};
} // namespace

class TestServiceLocator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // As at start-up: the configuration is set before any service is registered.
        Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                          OnboardingConfig::production());
    }
    // Runs after each test function; without the reset, the Greeters registered by one test would
    // still be found in the next, and initialize would start from a filled locator.
    void cleanup() { ServiceLocator::instance().reset(); }

    void namedInstances_areSeparateFromTheUnnamedOne()
    {
        ServiceLocator &l = ServiceLocator::instance();
        l.registerSingleton<Greeter>(std::make_shared<FixedGreeter>(QStringLiteral("plain")));
        l.registerSingleton<Greeter>(std::make_shared<FixedGreeter>(QStringLiteral("pdf")),
                                     QStringLiteral("pdfMeasurementExportService"));
        QCOMPARE(locator<Greeter>()->greet(), QStringLiteral("plain"));
        QCOMPARE(locator<Greeter>(QStringLiteral("pdfMeasurementExportService"))->greet(),
                 QStringLiteral("pdf"));
        // The same instance every time.
        QCOMPARE(locator<Greeter>().get(), locator<Greeter>().get());
    }

    void unregistered_failsNamingTypeAndInstance()
    {
        ServiceLocator::instance().registerSingleton<Greeter>(
            std::make_shared<FixedGreeter>(QStringLiteral("x")));
        // Example: an unnamed Greeter exists, but no Greeter is registered under
        // excelMeasurementExportService. The lookup must throw rather than fall back to the
        // unnamed instance, and the message must name both the type and the instance name.
        try {
            (void)locator<Greeter>(QStringLiteral("excelMeasurementExportService"));
            QFAIL("lookup of an unregistered instance name must fail");
        } catch (const std::logic_error &e) {
            const QString text = QString::fromUtf8(e.what());
            QVERIFY2(text.contains(QStringLiteral("excelMeasurementExportService")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Greeter")), qPrintable(text));
        }
        // A type with no registration at all fails the same way.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, locator<ClipboardService>());
    }

    void initialize_registersInDependencyOrderOnce()
    {
        QCoro::waitFor(ServiceLocator::initialize());
        const auto order = ServiceLocator::instance().registrationOrder();
        // The binding order: each service may look up those before it. Platform services come
        // first; the application's services follow in this order.
        const std::vector<std::type_index> platform {typeid(CredentialStore), typeid(ClipboardService),
                                                     typeid(UrlLauncher)};
        const std::vector<std::pair<std::type_index, QString>> services {
            {typeid(StorageDataProvider), {}},
            {typeid(trovix::api::TrovixApi), {}},
            {typeid(BackendDataProvider), {}},
            {typeid(MeasurementExportService), QStringLiteral("pdfMeasurementExportService")},
            {typeid(MeasurementExportService), QStringLiteral("excelMeasurementExportService")},
            {typeid(ImageCacheService), {}},
            {typeid(AuthRepository), {}},
            {typeid(MeasurementSeriesRepository), {}},
            {typeid(PartnerRepository), {}},
            {typeid(UserManagementRepository), {}},
            {typeid(OnboardingRepository), {}}};
        // Index of the first registration with this type and, when a name is given, that name; -1
        // when there is none. An empty name matches any name, so the platform checks ignore names.
        const auto position = [&order](std::type_index type, const QString &name = {}) {
            const auto it = std::find_if(order.begin(), order.end(), [&](const auto &e) {
                return e.first == type && (name.isEmpty() || e.second == name);
            });
            return it == order.end() ? -1 : static_cast<int>(it - order.begin());
        };
        // Starting at -1 lets the first service sit at index 0 or later. Each following service
        // must come strictly after the one before. A missing service yields -1, which is never
        // greater than previous, so it fails too.
        int previous = -1;
        for (std::type_index type : platform) {
            QVERIFY2(position(type) >= 0, type.name());
            // Every platform service must be registered before StorageDataProvider, the first of
            // the application's services.
            QVERIFY2(position(type) < position(services.front().first), type.name());
        }
        for (const auto &[type, name] : services) {
            QVERIFY2(position(type, name) > previous, qPrintable(QString::fromUtf8(type.name()) + name));
            previous = position(type, name);
        }
        // The REST client carries the sign-in's interceptor and waits 30 s for answers.
        QCOMPARE(locator<trovix::api::TrovixApi>()->httpClient()->interceptors().size(), 1);
        QCOMPARE(locator<trovix::api::TrovixApi>()->httpClient()->options().receiveTimeout,
                 std::chrono::milliseconds(30000));
        // Size and instance are captured before the second initialize, so the test can show it
        // neither adds registrations nor replaces the storage provider.
        const std::size_t count = order.size();
        const auto storage = locator<StorageDataProvider>();
        // A second call registers nothing new and replaces nothing.
        QCoro::waitFor(ServiceLocator::initialize());
        QCOMPARE(ServiceLocator::instance().registrationOrder().size(), count);
        QCOMPARE(locator<StorageDataProvider>().get(), storage.get());
        // Nobody is signed in after start-up.
        QVERIFY(!locator<AuthRepository>()->isAuthenticated());
    }
};

QTEST_MAIN(TestServiceLocator)
#include "tst_service_locator.moc"
