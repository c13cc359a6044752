#pragma once
// The environment the start routine sets up for the screens: the production device, picture
// and introduction settings, and a fixed version for the texts that show it.
#include "env.h"

#include <QString>

inline void initProductionEnvironment()
{
    Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {}, OnboardingConfig::production());
    Environment::setVersionInfo(QStringLiteral("1.4.2"), QStringLiteral("17"));
}
