#pragma once

#include "app.h"

#include <QApplication>
#include <QCoroTask>
#include <QPointer>

class CrashReporter;
class QMessageBox;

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
// raised, focused). Before the window is prepared nothing is needed: the start shows and
// focuses it anyway.
void bringWindowToFront();

// A later start found the application already running but got no answer from it: opens the
// message that says so, in the system's interface language. The box deletes itself when closed.
QMessageBox *showAlreadyRunningMessage();
