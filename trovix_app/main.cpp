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
#include "widgets/confirmation_dialog.h"
#include "widgets/dialog_await.h"
#include "widgets/qt_image_picker_service.h"
#include "widgets/qt_save_file_dialog_service.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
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

namespace {

// Whether the window is in front: shown, not minimised, and it or one of its dialogs (or a
// dialog that waits for an answer) has the focus.
bool windowInFront(const AppWindow *window)
{
    if (!window || !window->isVisible() || (window->windowState() & Qt::WindowMinimized)) {
        return false;
    }
    QWidget *active = QApplication::activeWindow();
    for (QWidget *widget = active; widget; widget = widget->parentWidget()) {
        if (widget == window) {
            return true;
        }
    }
    return active && active == QApplication::activeModalWidget();
}

// A text of the start, before the start routine has loaded any table: read from the table of
// the system's language directly, else from the English one.
QString startUpText(QStringView key, const TextParams &params = {})
{
    try {
        return TextTable::fromResource(AppLocaleUtils::findDeviceLocale())->text(key, params);
    } catch (const std::exception &e) {
        logError() << "Failed to read the texts, error:" << e.what();
    }
    try {
        return TextTable::fromResource(AppLocale::en)->text(key, params);
    } catch (const std::exception &e) {
        logError() << "Failed to read the English texts, error:" << e.what();
    }
    return key.toString();
}

// A dialog of the start in the shared look: a title, a text, and a row of text buttons; the
// last button added is the main one.
class StartUpDialog : public QDialog
{
public:
    StartUpDialog(const QString &name, const QString &title, const QString &text)
    {
        setObjectName(name);
        setWindowTitle(QStringLiteral("Trovix"));
        setModal(true);
        auto *layout = new QVBoxLayout(this);
        DialogLook::frame(layout);
        auto *titleLabel = new QLabel(title, this);
        DialogLook::title(titleLabel);
        layout->addWidget(titleLabel);
        // Folder and computer names come from outside: plain text.
        m_text = new QLabel(text, this);
        m_text->setObjectName(QStringLiteral("dialogContent"));
        m_text->setTextFormat(Qt::PlainText);
        m_text->setWordWrap(true);
        m_text->setMinimumWidth(360);
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(m_text);
        m_buttons = new QHBoxLayout;
        m_buttons->addStretch(1);
        layout->addLayout(m_buttons);
    }

    QPushButton *addButton(const QString &text, const QString &name, int result)
    {
        QPushButton *button = DialogLook::textButton(text, name, this);
        m_buttons->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, result]() { done(result); });
        setMainButton(button);
        button->setFocus();
        return button;
    }

    void setText(const QString &text) { m_text->setText(text); }

private:
    QLabel *m_text = nullptr;
    QHBoxLayout *m_buttons = nullptr;
};

// Fits `dialog` to its screen, opens it and gives the focus to its main button.
void openStartUpDialog(QDialog *dialog, QPushButton *main)
{
    fitDialogToScreen(dialog);
    dialog->open();
    main->setFocus();
}

} // namespace

QCoro::Task<bool> bringWindowToFront()
{
    logInfo() << "A later start asked for the window";
    // The start shows the window itself, a moment after it took the data folder.
    for (int turn = 0; turn < 200 && !appShell().windowPrepared; ++turn) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    QPointer<AppWindow> window = appShell().window;
    if (!window || !appShell().windowPrepared) {
        logWarning() << "Failed to bring the window to the front: it is not shown yet";
        co_return false;
    }
    if (window->windowState() & Qt::WindowMinimized) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    }
    window->show();
    window->raise();
    window->activateWindow();
    // A dialog that waits for an answer stays in front of the window.
    if (QWidget *modal = QApplication::activeModalWidget()) {
        modal->raise();
        modal->activateWindow();
    }
    // The window system takes a moment to hand over the focus; it may also refuse it.
    for (int turn = 0; turn < 80 && window && !windowInFront(window); ++turn) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    }
    const bool front = windowInFront(window);
    if (!front) {
        logWarning() << "Failed to bring the window to the front";
    }
    co_return front;
}

QDialog *showAlreadyRunningMessage()
{
    const QString text = startUpText(u"common.alreadyRunning");
    auto *box = new StartUpDialog(QStringLiteral("alreadyRunningMessage"), QStringLiteral("Trovix"), text);
    QPushButton *ok
        = box->addButton(startUpText(u"common.ok"), QStringLiteral("okButton"), QDialog::Accepted);
    box->setAttribute(Qt::WA_DeleteOnClose);
    openStartUpDialog(box, ok);
    return box;
}

ConfirmationDialog *createLockOfOtherComputerQuestion(const QString &host, const QString &lockFile)
{
    const TextParams params {{QStringLiteral("host"), host},
                             {QStringLiteral("file"), QDir::toNativeSeparators(lockFile)}};
    // Taking over the lock of a copy that still runs loses measurements: Enter quits.
    auto *question
        = new ConfirmationDialog(startUpText(u"common.lockOfOtherComputerTitle", params),
                                 startUpText(u"common.lockOfOtherComputer", params),
                                 startUpText(u"common.startAnyway"), nullptr, ConfirmationKind::deletion);
    question->setObjectName(QStringLiteral("lockOfOtherComputerQuestion"));
    question->setWindowTitle(QStringLiteral("Trovix"));
    question->cancelButton()->setText(startUpText(u"common.quit"));
    question->cancelButton()->setFocus();
    return question;
}

namespace {

QString dataFolderNotWritableText(const SingleInstance &instance)
{
    return startUpText(
        u"common.dataFolderNotWritable",
        {{QStringLiteral("folder"), QDir::toNativeSeparators(QFileInfo(instance.lockFile()).absolutePath())},
         {QStringLiteral("reason"), instance.lockFailure()}});
}

} // namespace

QCoro::Task<SingleInstance::Start> settleDataFolder(SingleInstance *instance, SingleInstance::Start start,
                                                    std::chrono::milliseconds retryInterval)
{
    QPointer<SingleInstance> guard(instance);
    for (;;) {
        if (!guard) {
            co_return SingleInstance::Start::notAnswering;
        }
        switch (start) {
        case SingleInstance::Start::first:
        case SingleInstance::Start::handedOver:
            co_return start;
        case SingleInstance::Start::notAnswering: {
            QPointer<QDialog> box = showAlreadyRunningMessage();
            co_await qCoro(box.data(), &QDialog::finished);
            co_return start;
        }
        case SingleInstance::Start::otherComputer: {
            const std::optional<bool> answer = co_await openAndTake(
                createLockOfOtherComputerQuestion(guard->lockHost(), guard->lockFile()),
                &ConfirmationDialog::answer);
            if (!guard || answer != true) {
                co_return SingleInstance::Start::notAnswering;
            }
            start = guard->takeOver();
            break;
        }
        case SingleInstance::Start::cannotLock: {
            // Nothing may be written before this copy holds the lock: it waits, trying again
            // and again, until the folder can hold it (or another copy took it meanwhile).
            auto *wait = new StartUpDialog(QStringLiteral("dataFolderNotWritableMessage"),
                                           startUpText(u"common.dataFolderNotWritableTitle"),
                                           dataFolderNotWritableText(*guard));
            wait->addButton(startUpText(u"common.quit"), QStringLiteral("quitButton"), QDialog::Rejected);
            auto outcome = std::make_shared<SingleInstance::Start>(start);
            auto *timer = new QTimer(wait);
            QObject::connect(timer, &QTimer::timeout, wait, [wait, guard, outcome]() {
                if (!guard) {
                    return;
                }
                *outcome = guard->retry();
                if (*outcome == SingleInstance::Start::cannotLock) {
                    wait->setText(dataFolderNotWritableText(*guard));
                } else {
                    wait->done(QDialog::Accepted);
                }
            });
            timer->start(retryInterval);
            QPointer<QDialog> dialog = wait;
            const std::optional<int> result = co_await openAndWait(wait);
            delete dialog.data();
            if (result != QDialog::Accepted) {
                co_return SingleInstance::Start::notAnswering;
            }
            start = *outcome;
            break;
        }
        }
    }
}

QCoro::Task<> startApplication(SingleInstance *instance, SingleInstance::Start start)
{
    // The dialogs of the start are its only windows: closing one must not end the application
    // before its window is there.
    const bool quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    const SingleInstance::Start settled = co_await settleDataFolder(instance, start);
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed);
    if (settled != SingleInstance::Start::first) {
        const int status = settled == SingleInstance::Start::handedOver ? 0 : 1;
        QMetaObject::invokeMethod(
            qApp, [status]() { QCoreApplication::exit(status); }, Qt::QueuedConnection);
        co_return;
    }
    co_await runApp();
}
