/*
 * Holds the single process-wide Environment in a file-local unique_ptr. init creates it once from
 * the given configs and build constants, setVersionInfo then fills in the version, and env() hands
 * out a read-only reference. Both env() and setVersionInfo throw EnvironmentNotSetException when
 * called before init.
 */
#include "env.h"

#include "build_config.h"

#include <memory>

namespace {
std::unique_ptr<Environment> g_environment;
} // namespace

EnvironmentNotSetException::EnvironmentNotSetException()
    : std::runtime_error("Configuration exception - environment not set. Environment.init() must be called.")
{ }

// Everything but the three passed configs comes from BuildConfig or fixed values; the integration
// strategies are listed replace first, then merge.
Environment::Environment(DeviceBluetoothConfig deviceBluetoothConfig, ImagePickerConfig imagePickerConfig,
                         OnboardingConfig onboardingConfig)
    : apiBaseUrl(QString::fromUtf8(BuildConfig::apiBaseUrl))
    , oAuthConfig(OAuthConfig::production())
    , imagePickerConfig(std::move(imagePickerConfig))
    , deviceBluetoothConfig(std::move(deviceBluetoothConfig))
    , onboardingConfig(std::move(onboardingConfig))
    , crashReportDsn(QString::fromUtf8(BuildConfig::crashReportDsn))
    , integrationStrategies {MeasurementSeriesIntegrationStrategy::replace,
                             MeasurementSeriesIntegrationStrategy::merge}
    , logoAsset(QStringLiteral("assets/orvane_logo_text.jpg"))
{ }

void Environment::init(DeviceBluetoothConfig deviceBluetoothConfig, ImagePickerConfig imagePickerConfig,
                       OnboardingConfig onboardingConfig)
{
    // A second init returns here, so its arguments are discarded.
    if (g_environment) {
        return;
    }
    g_environment.reset(new Environment(std::move(deviceBluetoothConfig), std::move(imagePickerConfig),
                                        std::move(onboardingConfig)));
}

bool Environment::isInitialized()
{
    return g_environment != nullptr;
}

void Environment::setVersionInfo(const QString &version, const QString &buildNumber)
{
    if (!g_environment) {
        throw EnvironmentNotSetException();
    }
    // The flag, not the strings, marks the first call, so even empty values passed first are kept.
    if (g_environment->m_versionSet) {
        return;
    }
    g_environment->m_version = version;
    g_environment->m_buildNumber = buildNumber;
    g_environment->m_versionSet = true;
}

const Environment &env()
{
    if (!g_environment) {
        throw EnvironmentNotSetException();
    }
    return *g_environment;
}
