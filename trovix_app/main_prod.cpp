#include "config/device_bluetooth_config.h"
#include "config/image_picker_config.h"
#include "config/onboarding_config.h"
#include "env.h"
#include "main.h"
#include "service_locator.h"
#include "util/detached_task.h"
#include "util/heap_settings.h"

int main(int argc, char **argv)
{
    HeapSettings::keepFreedMemoryForReuse();
    TrovixApplication app(argc, argv);
    Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                      OnboardingConfig::production());
    runDetached(runApp(), QStringLiteral("start-up"));
    const int status = app.exec();
    shutdownApp();
    return status;
}
