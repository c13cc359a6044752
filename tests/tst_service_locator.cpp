#include "data/data_provider/storage_data_provider.h"
#include "data/repository/auth_repository.h"
#include "data/repository/measurement_series_repository.h"
#include "service_locator.h"
#include "services/ble_central.h"
#include "services/clipboard_service.h"
#include "services/credential_store.h"
#include "services/image_cache_service.h"
#include "services/serial_port_library.h"
#include "services/url_launcher.h"

#include <QCoroTask>
#include <QStandardPaths>
#include <QTest>

namespace {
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
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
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
        try {
            (void)locator<Greeter>(QStringLiteral("excelMeasurementExportService"));
            QFAIL("lookup of an unregistered instance name must fail");
        } catch (const std::logic_error &e) {
            const QString text = QString::fromUtf8(e.what());
            QVERIFY2(text.contains(QStringLiteral("excelMeasurementExportService")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Greeter")), qPrintable(text));
        }
        QVERIFY_THROWS_EXCEPTION(std::logic_error, locator<ClipboardService>());
    }

    void initialize_registersInDependencyOrderOnce()
    {
        QCoro::waitFor(ServiceLocator::initialize());
        const auto order = ServiceLocator::instance().registrationOrder();
        const std::vector<std::type_index> expected {
            typeid(CredentialStore),     typeid(ClipboardService),  typeid(UrlLauncher),
            typeid(SerialPortLibrary),   typeid(BleCentral),        typeid(StorageDataProvider),
            typeid(ImageCacheService),   typeid(AuthRepository),    typeid(MeasurementSeriesRepository),
        };
        QCOMPARE(order.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            QVERIFY2(order[i].first == expected[i], expected[i].name());
            QVERIFY(order[i].second.isEmpty());
        }
        const auto storage = locator<StorageDataProvider>();
        // A second call registers nothing new and replaces nothing.
        QCoro::waitFor(ServiceLocator::initialize());
        QCOMPARE(ServiceLocator::instance().registrationOrder().size(), expected.size());
        QCOMPARE(locator<StorageDataProvider>().get(), storage.get());
        // Nobody is signed in after start-up.
        QVERIFY(!locator<AuthRepository>()->isAuthenticated());
    }
};

QTEST_MAIN(TestServiceLocator)
#include "tst_service_locator.moc"
