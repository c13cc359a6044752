#include "app.h"
#include "build_config.h"
#include "config/routing/page_stack_view.h"
#include "config/routing/router.h"
#include "config/theme/theme_config.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/data_provider/storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/sample_series.h"
#include "data/repository/auth_repository.h"
#include "env.h"
#include "main.h"
#include "screens/main_screen/main_screen.h"
#include "screens/measurement_log_chart_screen/measurement_log_chart_screen.h"
#include "screens/measurement_log_chart_screen/widgets/log_chart_view.h"
#include "screens/measurement_series_screen/measurement_series_screen.h"
#include "screens/measurement_series_screen/widgets/action_suite.h"
#include "screens/measurement_series_screen/widgets/floating_action_button.h"
#include "screens/measurement_series_screen/widgets/measurement_list.h"
#include "screens/onboarding_screen/onboarding_screen.h"
#include "service_locator.h"
#include "support/task_failure.h"
#include "widgets/confirmation_dialog.h"

#include <QCoroTask>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <nlohmann/json.hpp>

namespace {

// How many pixels of `image` are dark blue, like the theme's primary colour (#36618E) and
// text drawn in it on a light ground.
int countDarkBlue(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() < 150 && c.blue() > c.red() + 50;
        }
    }
    return count;
}

// How many pixels of `image` are near white (light text on a dark ground).
int countLight(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 200 && c.green() > 200 && c.blue() > 200;
        }
    }
    return count;
}

QWidget *shownTooltip()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

} // namespace

class TestStartRoutine : public QObject
{
    Q_OBJECT

private:
    // The workspace of a window just wide enough for the side navigation, with a stored series.
    static void checkSmallestDesktopWorkspace(AppShell &shell)
    {
        QCoro::waitFor(locator<StorageDataProvider>()->saveMeasurementSeries(sampleSeries(14, 4)));
        QTRY_VERIFY(qobject_cast<OnboardingScreen *>(shell.root->rootView()->currentPage()));
        QCoro::waitFor(qobject_cast<OnboardingScreen *>(shell.root->rootView()->currentPage())->finish());
        MeasurementSeriesScreen *workspace = nullptr;
        QTRY_VERIFY((workspace = shell.window->findChild<MeasurementSeriesScreen *>()) != nullptr
                    && workspace->measurementList() && workspace->measurementList()->isVisible());
        MeasurementList *list = workspace->measurementList();
        QTRY_VERIFY(list->tableWidth().has_value());
        // Every column in sight: nothing to scroll sideways, the last header cell inside.
        QVERIFY2(list->horizontalScrollBar()->maximum() == 0,
                 qPrintable(QStringLiteral("table %1 wide in %2")
                                .arg(*list->tableWidth() + MeasurementList::outerMargin)
                                .arg(list->width())));
        QVERIFY(MeasurementList::headerLeft + *list->tableWidth() <= list->viewport()->width());

        // The selection's panel, the tallest, starts below the table's header.
        const QString first = list->shownMeasurementIds().constFirst();
        for (const Measurement &m : list->measurements()) {
            if (m.id == first) {
                workspace->bloc()->add(MeasurementSeriesEvents::MeasurementSelectionUpdate {m});
            }
        }
        QTRY_VERIFY(workspace->actionSuite()
                    && workspace->actionSuite()->button(QStringLiteral("showChart")));
        ActionSuite *panel = workspace->actionSuite();
        const QPoint panelTop = list->mapFrom(workspace, panel->geometry().topLeft());
        QVERIFY(panelTop.y() >= MeasurementList::headerHeight);

        panel->button(QStringLiteral("showChart"))->click();
        MeasurementLogChartScreen *chart = nullptr;
        QTRY_VERIFY((chart = shell.window->findChild<MeasurementLogChartScreen *>()) != nullptr
                    && chart->isVisible());
        QTRY_VERIFY(chart->chartView()->width() > 0);
        QCOMPARE(chart->scrollArea()->horizontalScrollBar()->maximum(), 0);
        const QRect inViewport = chart->chartView()->geometry().translated(
            chart->chartView()->parentWidget()->mapTo(chart->scrollArea()->viewport(), QPoint(0, 0)));
        QVERIFY(chart->scrollArea()->viewport()->rect().contains(inViewport));
    }

private Q_SLOTS:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanupTestCase() { shutdownApp(); }

    void beforeEnvironment_failsWithConfigurationText()
    {
        QVERIFY(!Environment::isInitialized());
        QCOMPARE(testsupport::failureTextOf(runApp()),
                 QStringLiteral(
                     "Configuration exception - environment not set. Environment.init() must be called."));
        QVERIFY(!appShell().window);
    }

    void start_preparesWindowServicesAndRootView()
    {
        Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                          OnboardingConfig::production());
        // A first start: no preferences from an earlier run.
        QFile::remove(SharedPreferencesStorageDataProvider::defaultFilePath());
        QCoro::waitFor(runApp());
        AppShell &shell = appShell();
        QVERIFY(shell.started);

        // Version and build number from the application information.
        QCOMPARE(env().version(), QString::fromUtf8(BuildConfig::version));
        QCOMPARE(env().buildNumber(), QString::fromUtf8(BuildConfig::buildNumber));

        // The services were registered before the root view was built.
        QVERIFY(ServiceLocator::instance().isRegistered<StorageDataProvider>());
        QVERIFY(!locator<AuthRepository>()->isAuthenticated());

        // The window: shown, focused, minimum 1280 x 720 capped to the screen (the offscreen
        // screen is 800 x 600), centred, titled.
        QVERIFY(shell.window);
        QTRY_VERIFY(shell.window->isVisible());
        QTRY_VERIFY(shell.windowPrepared);
        const QSize available = shell.window->screen()->availableGeometry().size();
        QCOMPARE(shell.window->minimumSize(),
                 AppWindow::cappedMinimumSize(available, shell.window->frameExtra()));
        QVERIFY(shell.window->minimumSize().height() <= available.height());
        QVERIFY(shell.window->width() >= shell.window->minimumSize().width()
                && shell.window->height() >= shell.window->minimumSize().height());
        QCOMPARE(shell.window->windowTitle(), QStringLiteral("Trovix"));
        QVERIFY(!(shell.window->windowState()
                  & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized)));
        // Centred with its frame (here the room kept for one, as this platform reports none).
        const QPoint centre = shell.window->screen()->availableGeometry().center();
        const QRect framed(shell.window->pos(), shell.window->size() + shell.window->frameExtra());
        QVERIFY(qAbs(framed.center().x() - centre.x()) <= 1);
        QVERIFY(qAbs(framed.center().y() - centre.y()) <= 1);

        // A first start shows the introduction in place of "/"; finishing it opens "/" with the
        // workspace tab.
        QVERIFY(shell.root);
        QCOMPARE(shell.window->rootView(), shell.root.data());
        QTRY_COMPARE(shell.router->rootStack().routeNames(), QStringList {RouteNames::onboarding});
        QTRY_VERIFY(qobject_cast<OnboardingScreen *>(shell.root->rootView()->currentPage()));
        QCoro::waitFor(qobject_cast<OnboardingScreen *>(shell.root->rootView()->currentPage())->finish());
        QTRY_COMPARE(shell.router->rootStack().routeNames(), QStringList {RouteNames::main});
        QTRY_VERIFY(qobject_cast<MainScreen *>(shell.root->rootView()->currentPage()));
        QCOMPARE(shell.router->activeTab(), 0);
    }

    // Every window of the started application wears its theme, not Qt's default grey and
    // yellow: our dialogs, Qt's message box and tooltips; a dialog's default button stands out
    // from its neighbour.
    void started_everyWindowWearsTheTheme()
    {
        AppShell &shell = appShell();
        QVERIFY(shell.started && shell.window);
        const Theme &theme = ThemeConfig::lightTheme();

        ConfirmationDialog dialog(QStringLiteral("Delete measurements"), QStringLiteral("Sure?"),
                                  std::nullopt, shell.window);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QImage painted = dialog.grab().toImage();
        QCOMPARE(painted.pixelColor(2, 2), theme.background);
        QPushButton *main
            = dialog.confirmButton()->isDefault() ? dialog.confirmButton() : dialog.cancelButton();
        QPushButton *other = main == dialog.confirmButton() ? dialog.cancelButton() : dialog.confirmButton();
        QVERIFY(main->isDefault() && !other->isDefault());
        const auto groundOf = [&painted](QPushButton *button) {
            return painted.pixelColor(button->geometry().center().x(), button->geometry().top() + 4);
        };
        QCOMPARE(groundOf(other), theme.background);
        QCOMPARE(groundOf(main), theme.secondary);
        // Both texts are drawn in the primary colour.
        for (QPushButton *button : {main, other}) {
            QVERIFY2(countDarkBlue(painted.copy(button->geometry())) > 10, qPrintable(button->text()));
        }

        QMessageBox box(QMessageBox::Question, QStringLiteral("Trovix"), QStringLiteral("Replace the file?"),
                        QMessageBox::Yes | QMessageBox::No, shell.window);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.grab().toImage().pixelColor(2, 2), theme.background);

        QToolTip::showText(shell.window->mapToGlobal(QPoint(40, 40)), QStringLiteral("Select source"),
                           shell.window);
        QWidget *tip = nullptr;
        QTRY_VERIFY((tip = shownTooltip()) != nullptr);
        const QImage tipImage = tip->grab().toImage();
        QCOMPARE(tipImage.pixelColor(1, 1), QColor(0x61, 0x61, 0x61));
        QVERIFY(countLight(tipImage) > 10);
        QToolTip::hideText();
    }

    // On a real X server the window opens inside the screen's available area, with room for
    // the title bar that a window manager adds, at the normal and at twice the scale. In that
    // smallest window the workspace shows its whole table without scrolling sideways, the
    // selection panel stays below the table's header, and the chart shows both of its axes
    // without scrolling. The suite runs itself again for this under xvfb-run.
    void window_opensInsideTheScreen_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QString>("screenSize");
        QTest::newRow("1280 x 720, scale 1") << QStringLiteral("1") << QStringLiteral("1280x720");
        QTest::newRow("1280 x 720, scale 2") << QStringLiteral("2") << QStringLiteral("1280x720");
        QTest::newRow("1920 x 1080, scale 2") << QStringLiteral("2") << QStringLiteral("1920x1080");
    }
    void window_opensInsideTheScreen()
    {
        QFETCH(QString, scale);
        QFETCH(QString, screenSize);
        if (qEnvironmentVariableIsSet("TROVIX_WINDOW_CHECK")) {
            // The child, on its own X display.
            QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
            Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                              OnboardingConfig::production());
            QCoro::waitFor(runApp());
            AppShell &shell = appShell();
            QTRY_VERIFY(shell.windowPrepared);
            QScreen *screen = shell.window->screen();
            QCOMPARE(screen->devicePixelRatio(), scale.toDouble());
            const QRect area = screen->availableGeometry();
            const bool framed = shell.window->frameGeometry().size() != shell.window->geometry().size();
            const QRect outer = framed
                ? shell.window->frameGeometry()
                : QRect(shell.window->pos(), shell.window->size() + AppWindow::assumedFrame);
            QVERIFY2(area.contains(outer),
                     qPrintable(QStringLiteral("window %1,%2 %3x%4 in %5x%6")
                                    .arg(outer.x())
                                    .arg(outer.y())
                                    .arg(outer.width())
                                    .arg(outer.height())
                                    .arg(area.width())
                                    .arg(area.height())));
            QVERIFY(shell.window->minimumSize().width() <= shell.window->width());
            QVERIFY(shell.window->minimumSize().height() <= shell.window->height());
            // Where the window is wide enough for the side navigation, the workspace beside it.
            if (shell.window->width() >= MainScreen::desktopMinWidth) {
                checkSmallestDesktopWorkspace(shell);
            }
            return;
        }
        const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (xvfbRun.isEmpty()) {
            QSKIP("xvfb-run is not installed");
        }
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        environment.insert(QStringLiteral("TROVIX_WINDOW_CHECK"), QStringLiteral("1"));
        // A session bus that cannot be reached: without one the D-Bus library would start its
        // own on the new display, and dbus-launch holds every such start for three seconds.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-session-bus")));
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            environment.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name)));
        }
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(
            xvfbRun,
            {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 %1x24").arg(screenSize),
             QCoreApplication::applicationFilePath(), QString::fromUtf8(trovix_test::currentSuiteName()),
             QStringLiteral("window_opensInsideTheScreen:") + QString::fromLatin1(QTest::currentDataTag())});
        QVERIFY(child.waitForFinished(90000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("PASS   : TestStartRoutine::window_opensInsideTheScreen"),
                 output.constData());
    }

    // A start over a large stored series: the window and the workspace come while the series is
    // still read, the workspace says it is loading, the event loop goes on, and the series
    // fills the table once it is in. Run in a child process of its own, with a home of its own.
    void startOverALargeStore_showsTheWorkspaceLoading()
    {
        constexpr int count = 20000;
        if (qEnvironmentVariableIsSet("TROVIX_LARGE_STORE_CHECK")) {
            {
                SharedPreferencesStorageDataProvider store(
                    std::make_shared<FakeCredentialStore>(),
                    SharedPreferencesStorageDataProvider::defaultFilePath());
                QCoro::waitFor(store.setAnonymousUserOnboarded());
                QCoro::waitFor(store.saveMeasurementSeries(sampleSeries(count, 3)));
            }
            Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                              OnboardingConfig::production());
            QCoro::waitFor(runApp());
            AppShell &shell = appShell();
            QVERIFY(shell.window);
            MeasurementSeriesScreen *workspace = nullptr;
            QTRY_VERIFY((workspace = shell.window->findChild<MeasurementSeriesScreen *>()) != nullptr);
            QTRY_COMPARE(workspace->bodyCase(), MeasurementSeriesScreen::BodyCase::loadingStoredSeries);
            int ticks = 0;
            QTimer ticker;
            connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
            ticker.start(0);
            QTRY_COMPARE_WITH_TIMEOUT(workspace->bodyCase(), MeasurementSeriesScreen::BodyCase::table,
                                      120000);
            QVERIFY(ticks > 0);
            QVERIFY(shell.window->windowHandle() && shell.window->windowHandle()->isExposed());
            shutdownApp();
            return;
        }
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TROVIX_LARGE_STORE_CHECK"), QStringLiteral("1"));
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + home.filePath(QStringLiteral("no-session-bus")));
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            environment.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name)));
        }
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromUtf8(trovix_test::currentSuiteName()),
                     QStringLiteral("startOverALargeStore_showsTheWorkspaceLoading")});
        QVERIFY(child.waitForFinished(240000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("PASS   : TestStartRoutine::startOverALargeStore_showsTheWorkspaceLoading"),
                 output.constData());
    }

    // A change stored right before the application quits is on disk when shutdown is done,
    // although its write was still queued and the event loop never ran again.
    void shutdown_writesWhatTheStoreStillHolds()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        ServiceLocator::instance().registerSingleton<StorageDataProvider>(
            std::make_shared<SharedPreferencesStorageDataProvider>(std::make_shared<FakeCredentialStore>(),
                                                                   path));
        auto series = locator<StorageDataProvider>()->saveMeasurementSeries(sampleSeries(5));
        auto rate = locator<StorageDataProvider>()->saveLastUsedBaudRate(4800);
        shutdownApp();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto stored = nlohmann::ordered_json::parse(file.readAll().toStdString());
        QCOMPARE(stored["measurement_series"]["measurements"].size(), std::size_t(5));
        QVERIFY(stored["last_used_baud_rate"] == 4800);
        QCoro::waitFor(std::move(series));
        QCoro::waitFor(std::move(rate));
    }
};

TROVIX_SUITE_MAIN
{
    TrovixApplication app(argc, argv);
    TestStartRoutine test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_main.moc"
