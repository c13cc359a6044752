#pragma once

#include "config/device_bluetooth_config.h"
#include "config/image_picker_config.h"
#include "config/oauth_config.h"
#include "config/onboarding_config.h"
#include "data/model/host_platform.h"
#include "data/model/measurement_series_integration_strategy.h"

#include <QString>

#include <stdexcept>
#include <vector>

enum class BuildFlavor { production };

// Reading the configuration before Environment::init.
class EnvironmentNotSetException : public std::runtime_error
{
public:
    EnvironmentNotSetException();
};

// The process-wide build configuration. Nothing here is configurable at run time: every value
// is fixed in the build. Created once by Environment::init and read through env().
class Environment
{
public:
    enum class LogLevel { debug, info, warning, error };

    // Creates the configuration; when it already exists, returns at once and changes nothing.
    static void init(DeviceBluetoothConfig deviceBluetoothConfig, ImagePickerConfig imagePickerConfig,
                     OnboardingConfig onboardingConfig);
    static bool isInitialized();

    // The version and build number shown to the user; empty until the start routine sets them.
    // Each is set once: later calls keep the first values.
    QString version() const { return m_version; }
    QString buildNumber() const { return m_buildNumber; }
    static void setVersionInfo(const QString &version, const QString &buildNumber);

    const BuildFlavor flavor = BuildFlavor::production;
    const LogLevel logLevel = LogLevel::info;
    // Base URL of the backend (build setting).
    const QString apiBaseUrl;
    const OAuthConfig oAuthConfig;
    const ImagePickerConfig imagePickerConfig;
    const DeviceBluetoothConfig deviceBluetoothConfig;
    const OnboardingConfig onboardingConfig;
    const HostPlatform hostPlatform = HostPlatform::windows;
    // Where crash reports go (build setting); empty when none are sent.
    const QString crashReportDsn;
    const std::vector<MeasurementSeriesIntegrationStrategy> integrationStrategies;
    const QString logoAsset;

private:
    Environment(DeviceBluetoothConfig deviceBluetoothConfig, ImagePickerConfig imagePickerConfig,
                OnboardingConfig onboardingConfig);

    QString m_version;
    QString m_buildNumber;
    bool m_versionSet = false;
};

// The configuration; throws EnvironmentNotSetException before Environment::init.
const Environment &env();
