/*
 * Checks the process-wide Environment singleton through slots that Qt Test runs in declaration
 * order. That order matters because each later slot relies on what the earlier ones left behind.
 * The first slot reads before any init and expects the configuration error. The second calls
 * Environment::init with the production records, and later slots read those records through env().
 * The last two slots show that a second init and a second setVersionInfo keep the first values, so
 * both are written only once per process.
 */
#include "env.h"

#include "config/assets.h"

#include <QImage>
#include <QTest>

class TestEnvironment : public QObject
{
    Q_OBJECT

    static DeviceBluetoothConfig otherBluetooth()
    {
        // Three UUIDs unlike the production ones, so the comparison in
        // secondInit_keepsTheFirstRecords would catch a second init that replaced the Bluetooth
        // record.
        return DeviceBluetoothConfig {QBluetoothUuid(QStringLiteral("00000000-0000-0000-0000-000000000001")),
                                      QBluetoothUuid(QStringLiteral("00000000-0000-0000-0000-000000000002")),
                                      QBluetoothUuid(QStringLiteral("00000000-0000-0000-0000-000000000003"))};
    }

private Q_SLOTS:
    // Runs first: nothing has called Environment::init in this process yet.
    void readingBeforeInit_failsWithConfigurationText()
    {
        // Must run before any slot that calls Environment::init, because once init has run nothing
        // here can undo it.
        QVERIFY(!Environment::isInitialized());
        try {
            (void)env();
            QFAIL("env() must fail before Environment::init");
        } catch (const std::exception &e) {
            // The exact message text is checked, not just that something was thrown.
            QCOMPARE(
                QString::fromUtf8(e.what()),
                QStringLiteral(
                    "Configuration exception - environment not set. Environment.init() must be called."));
        }
        // Writing version info before init fails too, with the specific EnvironmentNotSetException
        // type.
        QVERIFY_THROWS_EXCEPTION(EnvironmentNotSetException,
                                 Environment::setVersionInfo(QStringLiteral("1"), QStringLiteral("2")));
    }

    void init_fixesTheBuildValues()
    {
        Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                          OnboardingConfig::production());
        const Environment &e = env();
        QCOMPARE(e.flavor, BuildFlavor::production);
        QCOMPARE(e.logLevel, Environment::LogLevel::info);
        QCOMPARE(e.hostPlatform, HostPlatform::windows);
        QCOMPARE(e.logoAsset, QStringLiteral("assets/orvane_logo_text.jpg"));
        QCOMPARE(
            e.integrationStrategies,
            (std::vector<MeasurementSeriesIntegrationStrategy> {
                MeasurementSeriesIntegrationStrategy::replace, MeasurementSeriesIntegrationStrategy::merge}));
        // Only presence is checked for the API base URL and the issuer host, while the client id,
        // port and realm path are fixed.
        QVERIFY(!e.apiBaseUrl.isEmpty());
        QCOMPARE(e.oAuthConfig.clientId, QStringLiteral("trovix-app"));
        QCOMPARE(e.oAuthConfig.redirectPort, 4200);
        QCOMPARE(e.oAuthConfig.issuerUrl.path(), QStringLiteral("/realms/prod-trovix"));
        QVERIFY(!e.oAuthConfig.issuerUrl.host().isEmpty());

        QCOMPARE(e.imagePickerConfig.maxWidth, 800.0);
        QCOMPARE(e.imagePickerConfig.maxHeight, 500.0);
        QCOMPARE(e.imagePickerConfig.maxImageSizeInBytes, 5000000);
        QCOMPARE(e.imagePickerConfig.supportedMimeTypes,
                 (QStringList {QStringLiteral("image/png"), QStringLiteral("image/jpeg")}));

        QCOMPARE(e.deviceBluetoothConfig.serviceUuid.toString(QUuid::WithoutBraces),
                 QStringLiteral("6e400001-c352-11e5-953d-0002a5d5c51b"));
        QCOMPARE(e.deviceBluetoothConfig.txCharacteristicUuid.toString(QUuid::WithoutBraces),
                 QStringLiteral("6e400002-c352-11e5-953d-0002a5d5c51b"));
        QCOMPARE(e.deviceBluetoothConfig.rxCharacteristicUuid.toString(QUuid::WithoutBraces),
                 QStringLiteral("6e400003-c352-11e5-953d-0002a5d5c51b"));
        // Version and build number are unset until the start routine writes them.
        QVERIFY(e.version().isEmpty());
        QVERIFY(e.buildNumber().isEmpty());
    }

    void onboarding_hasTwelvePagesInOrder()
    {
        const OnboardingConfig &config = env().onboardingConfig;
        QCOMPARE(config.logoAsset, QStringLiteral("assets/orvane_logo_text_transparent.png"));
        const QStringList pages {QStringLiteral("welcomePage"),
                                 QStringLiteral("connectDevicePage"),
                                 QStringLiteral("loadMeasurementsPage"),
                                 QStringLiteral("viewAndOrganizeMeasurementsPage"),
                                 QStringLiteral("editMeasurementsPage"),
                                 QStringLiteral("plotMeasurementsPage"),
                                 QStringLiteral("exportMeasurementsPage"),
                                 QStringLiteral("loginPage"),
                                 QStringLiteral("uploadMeasurementsPage"),
                                 QStringLiteral("cloudSourcePage"),
                                 QStringLiteral("partnerManagementPage"),
                                 QStringLiteral("getStartedPage")};
        // The size is checked first, so the indexing in the loop below stays in range for all
        // twelve expected names.
        QCOMPARE(config.pages.size(), std::size_t(12));
        for (qsizetype i = 0; i < pages.size(); ++i) {
            const OnboardingPageConfig &page = config.pages[static_cast<std::size_t>(i)];
            // For i = 1 the expected key is "screens.onboardingScreen.connectDevicePage.title".
            QCOMPARE(page.titleKey, QStringLiteral("screens.onboardingScreen.%1.title").arg(pages[i]));
            QCOMPARE(page.descriptionKey,
                     QStringLiteral("screens.onboardingScreen.%1.description").arg(pages[i]));
        }
        // The first and last pages have no image, and every page between them must have one.
        QVERIFY(!config.pages.front().imageAsset.has_value());
        QVERIFY(!config.pages.back().imageAsset.has_value());
        QCOMPARE(config.pages[1].imageAsset,
                 std::optional<QString>(QStringLiteral("assets/onboarding/connect_to_device.gif")));
        QCOMPARE(config.pages[7].imageAsset,
                 std::optional<QString>(QStringLiteral("assets/onboarding/login.png")));
        // The condition i + 1 < size runs i from 1 to 10, leaving out both end pages, and a
        // failure names the page.
        for (std::size_t i = 1; i + 1 < config.pages.size(); ++i) {
            QVERIFY2(config.pages[i].imageAsset.has_value(), qPrintable(pages[static_cast<qsizetype>(i)]));
        }
    }

    void assets_namedByTheConfigurationAreCompiledIn()
    {
        // Gathers every asset name the configuration refers to: both logos plus each page image
        // that is set.
        QStringList assets {env().logoAsset, env().onboardingConfig.logoAsset};
        for (const OnboardingPageConfig &page : env().onboardingConfig.pages) {
            if (page.imageAsset) {
                assets << *page.imageAsset;
            }
        }
        for (const QString &asset : assets) {
            // A null QImage means the resolved resource path could not be loaded or decoded as an
            // image.
            const QImage image(assetResourcePath(asset));
            QVERIFY2(!image.isNull(), qPrintable(asset));
        }
    }

    void secondInit_keepsTheFirstRecords()
    {
        ImagePickerConfig otherPicker;
        otherPicker.maxWidth = 10;
        OnboardingConfig otherOnboarding {QStringLiteral("other.png"), {}};
        // The second init passes values that differ in all three records, and each record is then
        // compared with the values from the first init.
        Environment::init(otherBluetooth(), otherPicker, otherOnboarding);
        QCOMPARE(env().imagePickerConfig, ImagePickerConfig {});
        QCOMPARE(env().deviceBluetoothConfig, DeviceBluetoothConfig::production());
        QCOMPARE(env().onboardingConfig, OnboardingConfig::production());
    }

    void versionInfo_isWrittenOnce()
    {
        Environment::setVersionInfo(QStringLiteral("1.2.3"), QStringLiteral("45"));
        // The second call is ignored, so the first version and build number remain.
        Environment::setVersionInfo(QStringLiteral("9.9.9"), QStringLiteral("99"));
        QCOMPARE(env().version(), QStringLiteral("1.2.3"));
        QCOMPARE(env().buildNumber(), QStringLiteral("45"));
    }
};

// Runs the suite without a GUI application object, and QImage loading in the asset check works
// under it.
QTEST_GUILESS_MAIN(TestEnvironment)
#include "tst_env.moc"
