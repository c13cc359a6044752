// shell_screenshot <output.png> [width] [height]
// Starts the application as the product does and saves its window at the given size. The
// interface language follows the system locale (LANG / LC_ALL). Widths below the product's
// minimum window width are allowed here so that the narrow layout can be looked at.
#include "main.h"
#include "app.h"
#include "config/device_bluetooth_config.h"
#include "config/image_picker_config.h"
#include "config/onboarding_config.h"
#include "env.h"
#include "util/detached_task.h"

#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    TrovixApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: shell_screenshot <output.png> [width] [height]\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const int width = argc > 2 ? std::atoi(argv[2]) : 1280;
    const int height = argc > 3 ? std::atoi(argv[3]) : 720;
    Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                      OnboardingConfig::production());
    runDetached(runApp(), QStringLiteral("start-up"));
    int status = 1;
    QTimer::singleShot(1500, &app, [&]() {
        AppWindow *window = appShell().window;
        if (!window) {
            app.exit(1);
            return;
        }
        window->setMinimumSize(1, 1);
        window->resize(width, height);
        QTimer::singleShot(800, &app, [&, window]() {
            status = window->grab().save(output) ? 0 : 1;
            app.exit(status);
        });
    });
    app.exec();
    shutdownApp();
    return status;
}
