/*
 * Assembles the introduction's configuration. named() turns a page name into its title and
 * description key paths, and production() lists the twelve pages in display order, each with an
 * optional picture.
 */
#include "config/onboarding_config.h"

// Example: "loginPage" gives "screens.onboardingScreen.loginPage.title" and
// "screens.onboardingScreen.loginPage.description".
OnboardingPageConfig OnboardingPageConfig::named(const QString &page, std::optional<QString> imageAsset)
{
    const QString prefix = QStringLiteral("screens.onboardingScreen.") + page;
    return OnboardingPageConfig {prefix + QStringLiteral(".title"), prefix + QStringLiteral(".description"),
                                 std::move(imageAsset)};
}

OnboardingConfig OnboardingConfig::production()
{
    // A null asset pointer becomes an empty optional, which is why the welcome and get-started
    // pages carry no picture. Any other name is read as Latin-1.
    const auto page = [](const char *name, const char *asset) {
        return OnboardingPageConfig::named(QString::fromLatin1(name),
                                           asset ? std::optional<QString>(QString::fromLatin1(asset))
                                                 : std::optional<QString>());
    };
    // The first field is the logo. The pages follow in the order the introduction shows them.
    return OnboardingConfig {
        QStringLiteral("assets/orvane_logo_text_transparent.png"),
        {
            page("welcomePage", nullptr),
            page("connectDevicePage", "assets/onboarding/connect_to_device.gif"),
            page("loadMeasurementsPage", "assets/onboarding/load_measurements.gif"),
            page("viewAndOrganizeMeasurementsPage", "assets/onboarding/view_and_organize_measurements.gif"),
            page("editMeasurementsPage", "assets/onboarding/edit_measurement.gif"),
            page("plotMeasurementsPage", "assets/onboarding/plot_measurements.gif"),
            page("exportMeasurementsPage", "assets/onboarding/export_measurements.gif"),
            page("loginPage", "assets/onboarding/login.png"),
            page("uploadMeasurementsPage", "assets/onboarding/upload_measurements.gif"),
            page("cloudSourcePage", "assets/onboarding/cloud_source.gif"),
            page("partnerManagementPage", "assets/onboarding/partner_management.gif"),
            page("getStartedPage", nullptr),
        },
    };
}
