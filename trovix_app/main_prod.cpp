#include "config/device_bluetooth_config.h"
#include "config/image_picker_config.h"
#include "config/onboarding_config.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "env.h"
#include "main.h"
#include "service_locator.h"
#include "util/detached_task.h"
#include "util/heap_settings.h"
#include "util/process_signals.h"
#include "util/single_instance.h"

#include <QFileInfo>

int main(int argc, char **argv)
{
    HeapSettings::keepFreedMemoryForReuse();
    ProcessSignals::ignoreFileSizeLimitSignal();
    TrovixApplication app(argc, argv);
    // One running copy per data folder: a later start hands over to the running one and ends
    // before it reads or writes anything there.
    SingleInstance instance(
        QFileInfo(SharedPreferencesStorageDataProvider::defaultFilePath()).absolutePath());
    instance.setRaiseHandler(&bringWindowToFront);
    const SingleInstance::Start start = instance.start();
    if (start == SingleInstance::Start::handedOver) {
        return 0;
    }
    Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                      OnboardingConfig::production());
    runDetached(startApplication(&instance, start), QStringLiteral("start-up"));
    const int status = app.exec();
    shutdownApp();
    return status;
}
