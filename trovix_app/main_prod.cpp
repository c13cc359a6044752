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
#include <QMessageBox>

int main(int argc, char **argv)
{
    HeapSettings::keepFreedMemoryForReuse();
    ProcessSignals::ignoreFileSizeLimitSignal();
    TrovixApplication app(argc, argv);
    // One running copy per data folder: a later start hands over to the running one and ends
    // before it reads or writes anything there.
    SingleInstance instance(QFileInfo(SharedPreferencesStorageDataProvider::defaultFilePath()).absolutePath());
    switch (instance.start()) {
    case SingleInstance::Start::handedOver:
        return 0;
    case SingleInstance::Start::notAnswering: {
        QMessageBox *box = showAlreadyRunningMessage();
        QObject::connect(box, &QDialog::finished, &app, &QCoreApplication::quit);
        app.exec();
        return 1;
    }
    case SingleInstance::Start::first:
        break;
    }
    QObject::connect(&instance, &SingleInstance::raiseRequested, &app, &bringWindowToFront);
    Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                      OnboardingConfig::production());
    runDetached(runApp(), QStringLiteral("start-up"));
    const int status = app.exec();
    shutdownApp();
    return status;
}
