#include "main.h"

#include "app.h"
#include "build_config.h"
#include "config/routing/app_pages.h"
#include "config/routing/router.h"
#include "config/theme/theme_config.h"
#include "data/data_provider/storage_data_provider.h"
#include "data/repository/auth_repository.h"
#include "env.h"
#include "i18n/qt_translations.h"
#include "i18n/strings.h"
#include "i18n/text_table.h"
#include "service_locator.h"
#include "services/crash_reporter.h"
#include "util/detached_task.h"
#include "util/logger.h"
#include "util/uncaught_error.h"
#include "util/write_failure.h"
#include "widgets/qt_image_picker_service.h"
#include "widgets/qt_save_file_dialog_service.h"

#include <QCoroTimer>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

namespace {

Logger::Level loggerLevel(Environment::LogLevel level)
{
    switch (level) {
    case Environment::LogLevel::debug:
        return Logger::Level::debug;
    case Environment::LogLevel::info:
        return Logger::Level::info;
    case Environment::LogLevel::warning:
        return Logger::Level::warning;
    case Environment::LogLevel::error:
        return Logger::Level::error;
    }
    return Logger::Level::info;
}

// Brings the window into its normal state, centred at its current size, with its minimum size,
// then shows and focuses it. Runs alongside the rest of the start.
QCoro::Task<> prepareWindow(QPointer<AppWindow> window)
{
    if (!window) {
        co_return;
    }
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    window->winId(); // the native window exists from here on
    window->setWindowState(window->windowState()
                           & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    // 1280 x 720 at least, but no more than the screen's available area holds with room for
    // the frame, which a window manager adds only once the window is shown.
    window->fitToScreen();
    window->centreOnScreen();
    window->show();
    window->raise();
    window->activateWindow();
    // Some platforms settle the frame only once the window is exposed, and the start goes on
    // meanwhile (the automatic sign-in waits for the credential store): once the window is on
    // screen (waiting half a second at most), it is fitted and centred again with its real
    // frame.
    for (int turn = 0; turn < 100 && window && window->windowHandle() && !window->windowHandle()->isExposed();
         ++turn) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    }
    if (window) {
        window->fitToScreen();
        window->centreOnScreen();
        appShell().windowPrepared = true;
    }
}

} // namespace

TrovixApplication::TrovixApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Trovix"));
    setApplicationDisplayName(QStringLiteral("Trovix"));
    setApplicationVersion(QString::fromUtf8(BuildConfig::version));
}

bool TrovixApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        UncaughtError::report(QStringLiteral("event handler"), std::current_exception());
        return false;
    }
}

AppShell &appShell()
{
    static AppShell shell;
    return shell;
}

QCoro::Task<> runApp()
{
    AppShell &shell = appShell();

    // The logger first; creating it requires the configuration (throws before Environment::init).
#ifdef NDEBUG
    const bool admitNothing = true; // the production build writes no log output
#else
    const bool admitNothing = false;
#endif
    Logger::install(loggerLevel(env().logLevel), admitNothing);

    // The texts follow the system's language as soon as its table is loaded.
    try {
        LocaleSettings::instance().useDeviceLocale();
        // Failed writes (which run on worker threads too) give their reasons in that language.
        WriteFailure::followInterfaceLanguage();
        // Qt's own dialogs and menus speak the interface language too.
        new QtTranslations(LocaleSettings::instance(), {}, QCoreApplication::instance());
    } catch (const std::exception &e) {
        logError() << "Failed to follow the system locale, error:" << e.what();
    }
    // Number and date formatting in the system's interface language.
    try {
        QLocale::setDefault(QLocale(languageCode(AppLocaleUtils::findDeviceLocale())));
    } catch (const std::exception &e) {
        QLocale::setDefault(QLocale(QStringLiteral("en")));
        logError() << "Failed to read the system locale, error:" << e.what();
    }
    // Version and build number.
    Environment::setVersionInfo(QCoreApplication::applicationVersion(),
                                QString::fromUtf8(BuildConfig::buildNumber));

    // The theme is the application's, so that every window wears it: the main window and every
    // dialog, menu and tooltip (separate windows), ours and Qt's own. It is set once, before the
    // first window.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        ThemeConfig::applyTo(*app);
    }
    // The window, prepared alongside the rest of the start. It shows no content until the root
    // view is in place, at the end of the start.
    shell.window = new AppWindow;
    runDetached(prepareWindow(shell.window), QStringLiteral("window preparation"));

    // The services. The save-file dialog and the image picker are widget services, so they are
    // registered here, beside the platform services that initialize() registers first.
    try {
        ServiceLocator::instance().registerSingleton<SaveFileDialogService>(
            std::make_shared<QtSaveFileDialogService>());
        ServiceLocator::instance().registerSingleton<ImagePickerService>(
            std::make_shared<QtImagePickerService>(std::function<QWidget *()> {},
                                                   env().imagePickerConfig.supportedMimeTypes));
        co_await ServiceLocator::initialize();
    } catch (const std::exception &e) {
        logError() << "Failed to register the services, error:" << e.what();
    }
    // A stored session is renewed and its profile loaded; the browser never opens here. The
    // provider or backend being down ends this normally; only a failing credential store throws.
    try {
        co_await locator<AuthRepository>()->tryAutoLogin();
    } catch (const std::exception &e) {
        logError() << QStringLiteral("Failed to sign in automatically, error: ")
                + QString::fromUtf8(e.what());
    }

    // Crash reports, then the router and the root view.
    shell.crashReporter = new CrashReporter;
    try {
        if (shell.crashReporter->start(env().crashReportDsn)) {
            shell.crashReporter->installAsUncaughtErrorReporter();
        }
    } catch (const std::exception &e) {
        logError() << "Failed to start crash reports, error:" << e.what();
    }
    shell.router = createAppRouter();
    if (shell.window) {
        shell.root = new TrovixApp(shell.router);
        shell.window->setRootView(shell.root);
    }
    shell.started = true;
}

void shutdownApp()
{
    AppShell &shell = appShell();
    delete shell.window.data();
    delete shell.router;
    shell.router = nullptr;
    // Preference writes run on a thread of their own: what the last actions stored must be
    // on disk before the process ends.
    if (ServiceLocator::instance().isRegistered<StorageDataProvider>()) {
        try {
            locator<StorageDataProvider>()->flush();
        } catch (const std::exception &e) {
            logError() << "Failed to write the preference store, error:" << e.what();
        }
    }
    delete shell.crashReporter;
    shell.crashReporter = nullptr;
    shell.started = false;
    shell.windowPrepared = false;
}

void bringWindowToFront()
{
    AppShell &shell = appShell();
    logInfo() << "A later start asked for the window; brought it to the front";
    AppWindow *window = shell.window;
    if (!window || !shell.windowPrepared) {
        return;
    }
    if (window->windowState() & Qt::WindowMinimized) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

QMessageBox *showAlreadyRunningMessage()
{
    // Nothing of the start routine has run: the text is read from the table of the system's
    // language directly.
    AppLocale locale = AppLocale::en;
    QString text;
    try {
        locale = AppLocaleUtils::findDeviceLocale();
        text = TextTable::fromResource(locale)->text(u"common.alreadyRunning");
    } catch (const std::exception &e) {
        logError() << "Failed to read the texts, error:" << e.what();
        text = QStringLiteral("Trovix is already running on this computer. Switch to its window to go on.");
    }
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Trovix"), text, QMessageBox::Ok);
    box->setObjectName(QStringLiteral("alreadyRunningMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}
