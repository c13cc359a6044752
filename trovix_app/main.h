#pragma once

#include "app.h"
#include "util/single_instance.h"

#include <QApplication>
#include <QCoroTask>
#include <QPointer>

class ConfirmationDialog;
class CrashReporter;
class QDialog;

// The application object: names the application and reports errors that escape an event
// handler instead of letting them end the process.
class TrovixApplication : public QApplication
{
    Q_OBJECT
public:
    TrovixApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// What the start routine creates; lives until shutdownApp().
struct AppShell
{
    QPointer<AppWindow> window;
    AppRouter *router = nullptr;
    CrashReporter *crashReporter = nullptr;
    QPointer<TrovixApp> root;
    // Set once the root view is in place.
    bool started = false;
    // Set once the window is shown, fitted to its screen and centred with its frame.
    bool windowPrepared = false;
};

AppShell &appShell();

// The common start routine: logger, locale, version, window, services, crash reports, root
// view, in that order. It never leaves the user without a window: a failing step is logged
// and the start goes on. Environment::init must have run.
QCoro::Task<> runApp();

// Deletes what runApp() created (at the end of main).
void shutdownApp();

// A later start of the application asked for the window: brings it to the front (un-minimised,
// raised, focused; a start still under way is waited for a moment) and yields whether it is
// in front now. The later start ends only then; otherwise it tells the user.
QCoro::Task<bool> bringWindowToFront();

// A later start found the application already running but its window could not be brought to
// the front: opens the message that says so, in the system's interface language. The box
// deletes itself when closed.
QDialog *showAlreadyRunningMessage();

// The question for a lock written on another computer: names the computer and the lock file;
// "Quit" (answer false, the main button) or "Start anyway" (answer true).
ConfirmationDialog *createLockOfOtherComputerQuestion(const QString &host, const QString &lockFile);

// Settles a start that did not take the data folder at once (see SingleInstance::Start): tells
// the user that a copy runs, asks about a lock of another computer, or waits (trying again every
// `retryInterval`) until a folder that cannot be written holds the lock. Yields first when this
// copy holds the folder now, handedOver when a running copy took over, anything else when this
// copy must end.
QCoro::Task<SingleInstance::Start> settleDataFolder(SingleInstance *instance, SingleInstance::Start start,
                                                    std::chrono::milliseconds retryInterval
                                                    = std::chrono::seconds(1));

// Settles the start and runs the start routine, or ends the application (status 0 when a
// running copy took over, 1 otherwise).
QCoro::Task<> startApplication(SingleInstance *instance, SingleInstance::Start start);
