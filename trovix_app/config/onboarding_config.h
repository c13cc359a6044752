#pragma once

#include <QString>

#include <optional>
#include <vector>

// One page of the introduction: its texts by key path and an optional picture.
struct OnboardingPageConfig
{
    QString titleKey;
    QString descriptionKey;
    std::optional<QString> imageAsset;

    // The page "screens.onboardingScreen.<page>.title" / ".description".
    static OnboardingPageConfig named(const QString &page, std::optional<QString> imageAsset);

    friend bool operator==(const OnboardingPageConfig &, const OnboardingPageConfig &) = default;
};

struct OnboardingConfig
{
    QString logoAsset;
    std::vector<OnboardingPageConfig> pages;

    // The logo and the twelve pages of the product's introduction, in order.
    static OnboardingConfig production();

    friend bool operator==(const OnboardingConfig &, const OnboardingConfig &) = default;
};
