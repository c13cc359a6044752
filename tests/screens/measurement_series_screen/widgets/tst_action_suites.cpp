/*
 * Tests the floating button panels of the measurement series screen against a RecordingBloc that
 * stores state and records the events the panels send. Each test gets a fresh window and bloc from
 * `init`. Panels get the counting callbacks from `sourceSelect()` and `upload()` and read state
 * pushed through `setState`, while events sent to the bloc are inspected afterwards. The tests
 * cover which buttons exist, where they sit, when they show busy, the confirmation and
 * integration-strategy questions, how a button paints its disc, and the route the chart button
 * opens. Dialog tests wait for the dialog, answer it, then wait for it to close before counting
 * events.
 */
#include "config/routing/measurement_log_chart_route_args.h"
#include "config/routing/router.h"
#include "screens/measurement_series_screen/widgets/backend_action_suite.h"
#include "screens/measurement_series_screen/widgets/default_action_suite.h"
#include "screens/measurement_series_screen/widgets/device_action_suite.h"
#include "screens/measurement_series_screen/widgets/edit_action_suite.h"
#include "screens/measurement_series_screen/widgets/floating_action_button.h"
#include "screens/measurement_series_screen/widgets/measurement_series_integration_strategy_dialog.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "screens/measurement_series_screen/workspace_test_support.h"
#include "util/logger.h"
#include "widgets/confirmation_dialog.h"

#include <QLabel>
#include <QPushButton>

using Status = MeasurementSeriesDataProviderStatus;
namespace Events = MeasurementSeriesEvents;

namespace {
// Counts how often each callback handed to a panel ran. `init` resets it to zero for every test.
struct Calls
{
    int sourceSelect = 0;
    int upload = 0;
};

// How a test answers a confirmation: a click on either button, or the Enter key where the focus is.
enum class Answer { confirm, cancel, enter };

// For `enter`, the key goes to the focused widget, or to the dialog when nothing has focus. This
// tests whichever button the dialog makes its default.
void answerQuestion(ConfirmationDialog *dialog, Answer answer)
{
    switch (answer) {
    case Answer::confirm:
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        break;
    case Answer::cancel:
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        break;
    case Answer::enter:
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
        break;
    }
}
} // namespace
// Registers `Answer` so it can be a column in the QTest data tables.
Q_DECLARE_METATYPE(Answer)

class TestActionSuites : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Parented to the window, so `cleanup` frees it with the window. One test deletes it early and
    // sets it to null.
    RecordingBloc *m_bloc = nullptr;
    Calls m_calls;

    // Captures `this`, so each run increments the counter of the current test object.
    ActionSuite::Callback sourceSelect()
    {
        return [this]() { ++m_calls.sourceSelect; };
    }
    // Returns the callback inside an optional. Tests that want a panel without an upload action
    // pass `std::nullopt` instead.
    std::optional<ActionSuite::Callback> upload()
    {
        return [this]() { ++m_calls.upload; };
    }
    // The panel is parented to the window and shown. Callers either own it through a `unique_ptr`
    // or delete it by hand while a dialog is open, to mimic the screen rebuilding its panel.
    DeviceActionSuite *devicePanel(Source source = Source::serial)
    {
        auto *panel = new DeviceActionSuite(m_bloc, source, sourceSelect(), upload(), m_window.get());
        panel->show();
        return panel;
    }
    // `measurements` is handed to `stateWithSeries`, and the source is always serial. The upload
    // status defaults to `initial`, so only the upload test sees a busy upload button.
    void setState(std::optional<int> measurements, std::optional<Status> status,
                  std::optional<DeviceCommand> lastCommand = std::nullopt,
                  BackendUploadStatus upload = BackendUploadStatus::initial)
    {
        MeasurementSeriesState state = stateWithSeries(measurements);
        state.source = Source::serial;
        state.dataProviderStatus = status;
        state.lastDeviceCommand = lastCommand;
        state.backendUploadStatus = upload;
        m_bloc->setState(state);
    }

private Q_SLOTS:
    void initTestCase() { initEnvironment(); }
    void init()
    {
        // A new window per test means no panel or dialog from an earlier test stays parented to
        // it.
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 700);
        m_window->show();
        m_bloc = new RecordingBloc;
        m_bloc->setParent(m_window.get());
        // Callback counts start at zero in every test.
        m_calls = {};
    }
    // Deleting the window deletes the bloc and any panel still parented to it.
    void cleanup() { m_window.reset(); }

    void defaultPanel_buttonsWithAndWithoutSeries()
    {
        // With no upload callback, the panel has only the main button at column 1, row 1, and it
        // has regular size.
        DefaultActionSuite empty(m_bloc, sourceSelect(), std::nullopt);
        QCOMPARE(empty.buttonNames(), QStringList {QStringLiteral("main")});
        QCOMPARE(empty.cellOf(QStringLiteral("main")), std::optional(QPoint(1, 1)));
        QCOMPARE(empty.button(QStringLiteral("main"))->toolTip(), QStringLiteral("Select source"));
        QCOMPARE(empty.button(QStringLiteral("main"))->buttonSize(), FloatingActionButton::Size::regular);

        // With an upload callback, upload takes column 1, row 0 above main, and select all takes
        // column 0, row 1 beside it.
        DefaultActionSuite full(m_bloc, sourceSelect(), upload());
        QCOMPARE(full.cellOf(QStringLiteral("upload")), std::optional(QPoint(1, 0)));
        QCOMPARE(full.cellOf(QStringLiteral("selectAll")), std::optional(QPoint(0, 1)));
        QCOMPARE(full.button(QStringLiteral("upload"))->toolTip(), QStringLiteral("Upload logs"));
        QCOMPARE(full.button(QStringLiteral("upload"))->backgroundColor(), QColor(225, 233, 148));
        QCOMPARE(full.button(QStringLiteral("selectAll"))->toolTip(), QStringLiteral("Select all"));
        // The two callbacks run on click and are counted at once. Select all reaches the bloc as
        // an event, so that count is polled with QTRY_COMPARE.
        full.button(QStringLiteral("main"))->click();
        full.button(QStringLiteral("upload"))->click();
        full.button(QStringLiteral("selectAll"))->click();
        QCOMPARE(m_calls.sourceSelect, 1);
        QCOMPARE(m_calls.upload, 1);
        QTRY_COMPARE(m_bloc->eventsOf<Events::MeasurementSelectAll>().size(), 1);
    }

    // The main button spins only while connecting over a series with at least one measurement. An
    // empty table, a missing series or a failed connection leave it idle.
    void defaultPanel_mainBusyWhileConnectingOverATable_data()
    {
        QTest::addColumn<std::optional<int>>("measurements");
        QTest::addColumn<std::optional<Status>>("status");
        QTest::addColumn<bool>("busy");
        QTest::newRow("connecting with table")
            << std::optional(2) << std::optional(Status::connecting) << true;
        QTest::newRow("connecting, empty table")
            << std::optional(0) << std::optional(Status::connecting) << false;
        QTest::newRow("connecting, no series")
            << std::optional<int>() << std::optional(Status::connecting) << false;
        QTest::newRow("failed with table")
            << std::optional(2) << std::optional(Status::connectionFailed) << false;
    }
    void defaultPanel_mainBusyWhileConnectingOverATable()
    {
        QFETCH(std::optional<int>, measurements);
        QFETCH(std::optional<Status>, status);
        QFETCH(bool, busy);
        DefaultActionSuite panel(m_bloc, sourceSelect(), upload());
        setState(measurements, status);
        QCOMPARE(panel.button(QStringLiteral("main"))->isBusy(), busy);
        if (busy) {
            // The spinner colour is only defined, and only checked, while the button is busy.
            QCOMPARE(panel.button(QStringLiteral("main"))->spinnerColor(), QColor(Qt::white));
        }
    }

    void uploadButton_busyAndDeafWhileUploading()
    {
        DefaultActionSuite defaults(m_bloc, sourceSelect(), upload());
        BackendActionSuite backend(m_bloc, sourceSelect(), upload());
        std::unique_ptr<DeviceActionSuite> device(devicePanel());
        // All three panel kinds get the same checks, since each has an upload button that follows
        // the same upload status.
        const QList<ActionSuite *> panels {&defaults, &backend, device.get()};
        setState(2, Status::connected, std::nullopt, BackendUploadStatus::uploading);
        for (ActionSuite *panel : panels) {
            // The panel's object name is the failure message, so a failure names the panel whose
            // button is not busy.
            QVERIFY2(panel->button(QStringLiteral("upload"))->isBusy(), qPrintable(panel->objectName()));
            panel->button(QStringLiteral("upload"))->click();
        }
        // While uploading, clicks on a busy button do not reach the callback.
        QCOMPARE(m_calls.upload, 0);
        setState(2, Status::connected, std::nullopt, BackendUploadStatus::success);
        for (ActionSuite *panel : panels) {
            QVERIFY(!panel->button(QStringLiteral("upload"))->isBusy());
            panel->button(QStringLiteral("upload"))->click();
        }
        // After a successful upload, each of the three panels' buttons works again: one call per
        // panel.
        QCOMPARE(m_calls.upload, 3);
    }

    void backendPanel_uploadWithoutCallbackDoesNothing()
    {
        BackendActionSuite panel(m_bloc, sourceSelect(), std::nullopt);
        // The upload button exists even without a callback, and a click on it does nothing, while
        // main still calls source select.
        QVERIFY(panel.button(QStringLiteral("upload")));
        QVERIFY(panel.button(QStringLiteral("selectAll")));
        panel.button(QStringLiteral("upload"))->click();
        QCOMPARE(m_calls.upload, 0);
        panel.button(QStringLiteral("main"))->click();
        QCOMPARE(m_calls.sourceSelect, 1);
    }

    // `cell` is column, then row. Manual commands stack in column 5 above main at the corner (5,
    // 4). Disconnect, select all and the automatic commands run along row 4 in columns 0 to 4.
    void devicePanel_layoutTooltipsIcons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QPoint>("cell"); // column, row
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("upload") << "upload" << QPoint(5, 0) << "Upload logs";
        QTest::newRow("delete manual") << "deleteManualLogs" << QPoint(5, 1) << "Delete manual logs";
        QTest::newRow("last manual") << "loadLastManualLog" << QPoint(5, 2) << "Load last manual log";
        QTest::newRow("all manual") << "loadAllManualLogs" << QPoint(5, 3) << "Load all manual logs";
        QTest::newRow("main") << "main" << QPoint(5, 4) << "Select source";
        QTest::newRow("disconnect") << "disconnect" << QPoint(0, 4) << "Disconnect";
        QTest::newRow("select all") << "selectAll" << QPoint(1, 4) << "Select all";
        QTest::newRow("delete automatic") << "deleteAutomaticLogs" << QPoint(2, 4) << "Delete automatic logs";
        QTest::newRow("last automatic")
            << "loadLastAutomaticLog" << QPoint(3, 4) << "Load last automatic log";
        QTest::newRow("all automatic") << "loadAllAutomaticLogs" << QPoint(4, 4) << "Load all automatic logs";
    }
    void devicePanel_layoutTooltipsIcons()
    {
        QFETCH(QString, name);
        QFETCH(QPoint, cell);
        QFETCH(QString, toolTip);
        std::unique_ptr<DeviceActionSuite> panel(devicePanel());
        // Ten buttons in every row of the data: the nine commands named above plus main.
        QCOMPARE(panel->buttonNames().size(), 10);
        QVERIFY(panel->button(name));
        QCOMPARE(panel->cellOf(name), std::optional(cell));
        QCOMPARE(panel->button(name)->toolTip(), toolTip);
        // The command icons are compiled in and paint something.
        const QImage image = panel->button(name)->icon().pixmap(24, 24).toImage();
        // Scans the 24×24 rendering until it finds a pixel with nonzero alpha. `!painted` in both
        // loop conditions stops the scan at the first hit.
        bool painted = false;
        for (int y = 0; y < image.height() && !painted; ++y) {
            for (int x = 0; x < image.width() && !painted; ++x) {
                painted = qAlpha(image.pixel(x, y)) > 0;
            }
        }
        QVERIFY2(painted, qPrintable(name));
    }

    void commandIcons_areValidSvgAssets()
    {
        // Checks each of the six command icon paths, reporting the failing path.
        for (const QString &asset :
             {WorkspaceIcons::loadAllManualLogs, WorkspaceIcons::loadLastManualLog,
              WorkspaceIcons::loadAllAutomaticLogs, WorkspaceIcons::loadLastAutomaticLog,
              WorkspaceIcons::deleteManualLogs, WorkspaceIcons::deleteAutomaticLogs}) {
            QVERIFY2(WorkspaceIcons::exists(asset), qPrintable(asset));
        }
        // A path that does not exist must report false, so `exists` is not simply always true.
        QVERIFY(!WorkspaceIcons::exists(QStringLiteral("assets/icons/no_such_icon.svg")));
    }

    void loadButtons_busyOnlyForTheirOwnCommand_data()
    {
        QTest::addColumn<std::optional<int>>("measurements");
        QTest::addColumn<std::optional<Status>>("status");
        QTest::addColumn<std::optional<DeviceCommand>>("lastCommand");
        // An empty `busyButton` matches no button name, so that row expects every button idle.
        QTest::addColumn<QString>("busyButton"); // empty: none
        using C = DeviceCommand;
        // Only the button of the running load command spins. An empty table, a finished command or
        // a running delete command leaves all buttons idle.
        QTest::newRow("all manual running") << std::optional(3) << std::optional(Status::executing)
                                            << std::optional(C::loadAllManualLogs) << "loadAllManualLogs";
        QTest::newRow("last automatic running")
            << std::optional(3) << std::optional(Status::executing) << std::optional(C::loadLastAutomaticLog)
            << "loadLastAutomaticLog";
        QTest::newRow("empty table: body shows it") << std::optional(0) << std::optional(Status::executing)
                                                    << std::optional(C::loadAllManualLogs) << "";
        QTest::newRow("finished") << std::optional(3) << std::optional(Status::executionSucceeded)
                                  << std::optional(C::loadAllManualLogs) << "";
        QTest::newRow("delete running") << std::optional(3) << std::optional(Status::executing)
                                        << std::optional(C::deleteManualLogs) << "";
    }
    void loadButtons_busyOnlyForTheirOwnCommand()
    {
        QFETCH(std::optional<int>, measurements);
        QFETCH(std::optional<Status>, status);
        QFETCH(std::optional<DeviceCommand>, lastCommand);
        QFETCH(QString, busyButton);
        std::unique_ptr<DeviceActionSuite> panel(devicePanel());
        setState(measurements, status, lastCommand);
        for (const QString &name : panel->buttonNames()) {
            // Every button is checked, so the row fails if a second button spins as well.
            QCOMPARE(panel->button(name)->isBusy(), name == busyButton);
        }
    }

    // With an empty table there is nothing to merge into, so a load command goes out at once with
    // `replace` and no question.
    void loadCommand_emptyTableSendsReplaceAtOnce()
    {
        std::unique_ptr<DeviceActionSuite> panel(devicePanel());
        setState(0, Status::connected);
        panel->button(QStringLiteral("loadLastManualLog"))->click();
        QTRY_COMPARE(m_bloc->eventsOf<Events::DeviceCommandSend>().size(), 1);
        const auto sent = m_bloc->eventsOf<Events::DeviceCommandSend>().first();
        QCOMPARE(sent.deviceCommand, DeviceCommand::loadLastManualLog);
        QCOMPARE(sent.integrationStrategy, std::optional(MeasurementSeriesIntegrationStrategy::replace));
        QVERIFY(noDialogOpen<MeasurementSeriesIntegrationStrategyDialog>());
    }

    void loadCommand_withTableAsksFirst_data()
    {
        // `choice` is the row index in the strategy dialog: 0 replace, 1 merge. -1 means the test
        // presses cancel.
        QTest::addColumn<int>("choice"); // -1: cancel
        QTest::addColumn<std::optional<MeasurementSeriesIntegrationStrategy>>("sent");
        QTest::newRow("replace") << 0 << std::optional(MeasurementSeriesIntegrationStrategy::replace);
        QTest::newRow("merge") << 1 << std::optional(MeasurementSeriesIntegrationStrategy::merge);
        QTest::newRow("cancelled") << -1 << std::optional<MeasurementSeriesIntegrationStrategy>();
    }
    void loadCommand_withTableAsksFirst()
    {
        QFETCH(int, choice);
        QFETCH(std::optional<MeasurementSeriesIntegrationStrategy>, sent);
        std::unique_ptr<DeviceActionSuite> panel(devicePanel());
        setState(2, Status::connected);
        panel->button(QStringLiteral("loadAllAutomaticLogs"))->click();
        auto *dialog = waitForDialog<MeasurementSeriesIntegrationStrategyDialog>();
        QVERIFY(dialog);
        // Until the dialog is answered, no command has been sent.
        QVERIFY(m_bloc->eventsOf<Events::DeviceCommandSend>().isEmpty());
        if (choice < 0) {
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        } else {
            QTest::mouseClick(dialog->rows().at(choice), Qt::LeftButton);
        }
        // Waits for the dialog to close, then gives the event loop 20 ms more. This way, the
        // cancelled row proves that no event came late.
        QTRY_VERIFY(noDialogOpen<MeasurementSeriesIntegrationStrategyDialog>());
        QTest::qWait(20);
        const auto events = m_bloc->eventsOf<Events::DeviceCommandSend>();
        QCOMPARE(events.size(), sent ? 1 : 0);
        if (sent) {
            QCOMPARE(events.first().deviceCommand, DeviceCommand::loadAllAutomaticLogs);
            QCOMPARE(events.first().integrationStrategy, sent);
        }
    }

    // The screen rebuilds its panel on many states (a measurement arriving from the device,
    // say): a question that is open then still acts on its answer.
    void openQuestion_panelRebuilt_answerStillActs_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("load all manual logs") << "loadAllManualLogs";
        QTest::newRow("delete manual logs") << "deleteManualLogs";
        QTest::newRow("disconnect") << "disconnect";
    }
    // The panel is deleted while its question is open, and the answer must still send its event. A
    // load asks for the strategy (merge, row 1, is picked). A delete or disconnect asks for
    // confirmation.
    void openQuestion_panelRebuilt_answerStillActs()
    {
        QFETCH(QString, button);
        DeviceActionSuite *panel = devicePanel();
        setState(2, Status::connected);
        panel->button(button)->click();
        if (button == QStringLiteral("loadAllManualLogs")) {
            auto *dialog = waitForDialog<MeasurementSeriesIntegrationStrategyDialog>();
            QVERIFY(dialog);
            delete panel;
            QTest::mouseClick(dialog->rows().at(1), Qt::LeftButton);
            QTRY_COMPARE(m_bloc->eventsOf<Events::DeviceCommandSend>().size(), 1);
            QCOMPARE(m_bloc->eventsOf<Events::DeviceCommandSend>().first().deviceCommand,
                     DeviceCommand::loadAllManualLogs);
            return;
        }
        auto *dialog = waitForDialog<ConfirmationDialog>();
        QVERIFY(dialog);
        delete panel;
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        if (button == QStringLiteral("disconnect")) {
            QTRY_COMPARE(m_bloc->eventsOf<Events::SourceDisconnect>().size(), 1);
        } else {
            QTRY_COMPARE(m_bloc->eventsOf<Events::DeviceCommandSend>().size(), 1);
            QCOMPARE(m_bloc->eventsOf<Events::DeviceCommandSend>().first().deviceCommand,
                     DeviceCommand::deleteManualLogs);
            QCOMPARE(m_bloc->eventsOf<Events::DeviceCommandSend>().first().integrationStrategy, std::nullopt);
        }
    }

    // Once the bloc is gone, confirming the open question sends nothing and logs exactly one
    // warning containing "no longer shown". The sink collects those lines.
    void openQuestion_workspaceGone_sendsNothing()
    {
        QStringList warnings;
        Logger::setSink([&warnings](QtMsgType type, const QString &line) {
            if (type == QtWarningMsg && line.contains(QStringLiteral("no longer shown"))) {
                warnings << line;
            }
        });
        DeviceActionSuite *panel = devicePanel();
        setState(2, Status::connected);
        panel->button(QStringLiteral("disconnect"))->click();
        auto *dialog = waitForDialog<ConfirmationDialog>();
        QVERIFY(dialog);
        delete panel;
        // Setting the member to null keeps later code from reaching the freed bloc.
        delete m_bloc; // the workspace went, and its state holder with it
        m_bloc = nullptr;
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(warnings.size(), 1);
        // The sink captures the local `warnings` by reference, so it must be cleared before the
        // function returns.
        Logger::setSink({});
    }

    // The disc is drawn once per look and then copied: each button shows its own colour, a
    // pressed one the darker shade, and a released one its colour again.
    void button_discShowsTheColourOfItsState()
    {
        // Two buttons with different colours show that each copy keeps its own colour.
        const QColor red(200, 30, 30);
        const QColor blue(30, 60, 200);
        auto *first
            = new FloatingActionButton(FloatingActionButton::Size::regular, QIcon(), red, {}, m_window.get());
        auto *second = new FloatingActionButton(FloatingActionButton::Size::regular, QIcon(), blue, {},
                                                m_window.get());
        // Inside the disc, left of where the icon sits.
        const QPoint probe(2 + 8, 1 + FloatingActionButton::regularDiameter / 2);
        // The pixel is read 8 px into the disc at its vertical centre, and colours are compared as
        // ARGB hex strings, so alpha counts too.
        const auto shown = [&](FloatingActionButton *button) {
            return button->grab().toImage().pixelColor(probe).name(QColor::HexArgb);
        };
        const auto hex = [](const QColor &colour) { return colour.toRgb().name(QColor::HexArgb); };
        QCOMPARE(shown(first), hex(red));
        QCOMPARE(shown(second), hex(blue));
        first->setDown(true);
        // Pressing darkens the colour by a factor of 115 and leaves the other button unchanged.
        QCOMPARE(shown(first), hex(red.darker(115)));
        QCOMPARE(shown(second), hex(blue));
        first->setDown(false);
        QCOMPARE(shown(first), hex(red));
        // Below the disc lies its shadow: darker than a corner of the button, which has none.
        const QImage image = first->grab().toImage();
        // Two pixels below the disc's bottom edge at its horizontal centre, compared with the
        // bottom-left corner of the same image. The failure message prints the grey value found.
        const QRgb belowDisc = image.pixel(2 + FloatingActionButton::regularDiameter / 2,
                                           1 + FloatingActionButton::regularDiameter + 2);
        const QRgb corner = image.pixel(0, image.height() - 1);
        QVERIFY2(qGray(belowDisc) < qGray(corner), qPrintable(QString::number(qGray(belowDisc))));
    }

    void buttons_standEightApart()
    {
        std::unique_ptr<DeviceActionSuite> panel(devicePanel());
        setState(2, Status::connected);
        // The panel is sized and given 10 ms so its layout has placed the buttons before their
        // positions are read.
        panel->adjustSize();
        QTest::qWait(10);
        // Turns a button's geometry into its disc's rectangle, using the diameter of the button's
        // size.
        const auto disc = [&](const QString &name) {
            FloatingActionButton *b = panel->button(name);
            const int d = b->buttonSize() == FloatingActionButton::Size::small
                ? FloatingActionButton::smallDiameter
                : FloatingActionButton::regularDiameter;
            // The disc sits 2 px from the left and 1 px from the top of the button.
            return QRect(b->geometry().topLeft() + QPoint(2, 1), QSize(d, d));
        };
        // A column of small buttons, top to bottom, and a row of them, left to right.
        const QStringList column {QStringLiteral("upload"), QStringLiteral("deleteManualLogs"),
                                  QStringLiteral("loadLastManualLog"), QStringLiteral("loadAllManualLogs")};
        for (int i = 1; i < column.size(); ++i) {
            // QRect::bottom is top + height − 1, hence the −1. A disc at top 0 with diameter 40
            // ends at 39, so the next one at top 48 leaves a gap of 48 − 39 − 1 = 8.
            QCOMPARE(disc(column[i]).top() - disc(column[i - 1]).bottom() - 1, 8);
        }
        const QStringList row {QStringLiteral("disconnect"), QStringLiteral("selectAll"),
                               QStringLiteral("deleteAutomaticLogs"), QStringLiteral("loadLastAutomaticLog"),
                               QStringLiteral("loadAllAutomaticLogs")};
        for (int i = 1; i < row.size(); ++i) {
            // The same rule applies sideways: QRect::right is left + width − 1.
            QCOMPARE(disc(row[i]).left() - disc(row[i - 1]).right() - 1, 8);
        }
    }

    void deleteCommands_confirmedGoWithoutStrategy_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<DeviceCommand>("command");
        QTest::addColumn<QString>("question");
        QTest::addColumn<Answer>("answer");
        // Only a click on confirm deletes; cancel and Enter, which picks the default Cancel, must
        // send nothing.
        QTest::newRow("manual confirmed")
            << "deleteManualLogs" << DeviceCommand::deleteManualLogs
            << "Are you sure that you want to delete all manual measurements?" << Answer::confirm;
        QTest::newRow("manual cancelled")
            << "deleteManualLogs" << DeviceCommand::deleteManualLogs
            << "Are you sure that you want to delete all manual measurements?" << Answer::cancel;
        QTest::newRow("manual, Enter")
            << "deleteManualLogs" << DeviceCommand::deleteManualLogs
            << "Are you sure that you want to delete all manual measurements?" << Answer::enter;
        QTest::newRow("automatic confirmed")
            << "deleteAutomaticLogs" << DeviceCommand::deleteAutomaticLogs
            << "Are you sure that you want to delete all automatic measurements?" << Answer::confirm;
        QTest::newRow("automatic, Enter")
            << "deleteAutomaticLogs" << DeviceCommand::deleteAutomaticLogs
            << "Are you sure that you want to delete all automatic measurements?" << Answer::enter;
    }
    void deleteCommands_confirmedGoWithoutStrategy()
    {
        QFETCH(QString, button);
        QFETCH(DeviceCommand, command);
        QFETCH(QString, question);
        QFETCH(Answer, answer);
        // Enter counts as not confirming, so its rows expect zero events.
        const bool confirm = answer == Answer::confirm;
        std::unique_ptr<DeviceActionSuite> panel(devicePanel());
        // Even with an empty table, a delete asks for confirmation before sending.
        setState(0, Status::connected);
        panel->button(button)->click();
        auto *dialog = waitForDialog<ConfirmationDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Delete measurements"));
        QVERIFY(dialog->findChild<QLabel *>(QStringLiteral("dialogContent")));
        // The question is read from the label named "dialogContent", after checking the label
        // exists.
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogContent"))->text(), question);
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Ok"));
        answerQuestion(dialog, answer);
        QTRY_VERIFY(noDialogOpen<ConfirmationDialog>());
        QTest::qWait(20);
        const auto events = m_bloc->eventsOf<Events::DeviceCommandSend>();
        QCOMPARE(events.size(), confirm ? 1 : 0);
        if (confirm) {
            QCOMPARE(events.first().deviceCommand, command);
            // A delete command never carries an integration strategy.
            QVERIFY(!events.first().integrationStrategy);
        }
    }

    void disconnect_afterConfirmation()
    {
        // Built for a Bluetooth source, with no state pushed, disconnect still asks first.
        std::unique_ptr<DeviceActionSuite> panel(devicePanel(Source::bluetooth));
        panel->button(QStringLiteral("disconnect"))->click();
        auto *dialog = waitForDialog<ConfirmationDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Disconnect from device"));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(m_bloc->eventsOf<Events::SourceDisconnect>().size(), 1);
        // A user event count of one shows that the disconnect was the only event sent.
        QCOMPARE(m_bloc->userEventCount(), 1);
    }

    void editPanel_layoutAndEvents()
    {
        // No router is given, and the chart button is not clicked here.
        EditActionSuite panel(m_bloc, nullptr);
        // Cells are column, row. Show chart, copy and merge stack in column 2 above main at (2,
        // 3), while edit and delete sit left of main in row 3.
        const QList<QPair<QString, QPoint>> cells {
            {"showChart", {2, 0}}, {"copy", {2, 1}},   {"merge", {2, 2}},
            {"edit", {0, 3}},      {"delete", {1, 3}}, {"main", {2, 3}},
        };
        QCOMPARE(panel.buttonNames().size(), cells.size());
        for (const auto &[name, cell] : cells) {
            QCOMPARE(panel.cellOf(name), std::optional(cell));
        }
        QCOMPARE(panel.button(QStringLiteral("main"))->toolTip(), QStringLiteral("Clear selection"));
        // Show chart uses the same highlight colour as the upload buttons.
        QCOMPARE(panel.button(QStringLiteral("showChart"))->backgroundColor(), QColor(225, 233, 148));
        panel.button(QStringLiteral("copy"))->click();
        panel.button(QStringLiteral("merge"))->click();
        panel.button(QStringLiteral("main"))->click();
        // The three clicks produce three user events, one of each type.
        QTRY_COMPARE(m_bloc->userEventCount(), 3);
        QCOMPARE(m_bloc->eventsOf<Events::MeasurementSelectionCopyToClipboard>().size(), 1);
        QCOMPARE(m_bloc->eventsOf<Events::MeasurementSelectionMerge>().size(), 1);
        QCOMPARE(m_bloc->eventsOf<Events::MeasurementSelectionClear>().size(), 1);
    }

    void editPanel_deleteAfterConfirmation()
    {
        EditActionSuite panel(m_bloc, nullptr);
        panel.button(QStringLiteral("delete"))->click();
        auto *dialog = waitForDialog<ConfirmationDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("dialogContent"))->text(),
                 QStringLiteral("Are you sure that you want to delete the selected measurements locally?"));
        // Enter answers with the default button, which is Cancel for a deletion.
        answerQuestion(dialog, Answer::enter);
        QTRY_VERIFY(noDialogOpen<ConfirmationDialog>());
        QCOMPARE(m_bloc->userEventCount(), 0);
        // A second delete opens a new dialog, and this time a click on confirm sends the delete.
        panel.button(QStringLiteral("delete"))->click();
        dialog = waitForDialog<ConfirmationDialog>();
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(m_bloc->eventsOf<Events::MeasurementSelectionDelete>().size(), 1);
        QCOMPARE(m_bloc->userEventCount(), 1);
    }

    void showChart_opensFirstSelectedInSelectionOrder()
    {
        AppRouter router;
        EditActionSuite panel(m_bloc, &router);
        MeasurementSeriesState state = stateWithSeries(3);
        const Measurement a = state.measurementSeries->measurements.at(0);
        const Measurement b = state.measurementSeries->measurements.at(2);
        // The selection lists the third measurement before the first, so the chart must follow
        // selection order, not table order.
        state.selectedMeasurementIds = {b.id, a.id};
        m_bloc->setState(state);
        panel.button(QStringLiteral("showChart"))->click();
        PageStack *stack = router.nestedStack(RouteNames::measurementLogRouter);
        // Polls until the chart route is on top of the nested log stack.
        QTRY_VERIFY(stack->top() && stack->top()->route.name == RouteNames::measurementLogChart);
        const std::optional<RouteEntry> top = stack->top();
        // The pointer form of `any_cast` gives null when the arguments hold another type, which
        // QVERIFY catches.
        const auto *args = std::any_cast<MeasurementLogChartRouteArgs>(&top->route.arguments);
        QVERIFY(args);
        QCOMPARE(args->logId, b.id);
        QCOMPARE(args->measurement.serialNumber, b.serialNumber);
        // The log id also travels as the "logId" path parameter.
        QCOMPARE(top->route.pathParams.value(QStringLiteral("logId")), b.id);
    }
};

// QTEST_MAIN creates the application and runs the private slots in order. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestActionSuites)
#include "tst_action_suites.moc"
