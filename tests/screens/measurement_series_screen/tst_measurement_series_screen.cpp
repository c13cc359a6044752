// ctest: tz-berlin
#include "config/routing/router.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/measurement_series_screen.h"
#include "screens/measurement_series_screen/widgets/action_suite.h"
#include "screens/measurement_series_screen/widgets/backend_source_dialog.h"
#include "screens/measurement_series_screen/widgets/backend_upload_dialog.h"
#include "screens/measurement_series_screen/widgets/backend_upload_strategy_dialog.h"
#include "screens/measurement_series_screen/widgets/measurement_column_configuration_dialog.h"
#include "screens/measurement_series_screen/widgets/measurement_edit_dialog.h"
#include "screens/measurement_series_screen/widgets/measurement_list.h"
#include "screens/measurement_series_screen/widgets/measurement_series_integration_strategy_dialog.h"
#include "screens/measurement_series_screen/widgets/serial_source_dialog_io.h"
#include "screens/measurement_series_screen/widgets/serial_source_form.h"
#include "screens/measurement_series_screen/widgets/source_selection_dialog.h"
#include "screens/measurement_series_screen/workspace_test_support.h"
#include "service_locator.h"
#include "services/impl/in_memory_image_cache_service.h"
#include "services/serial_port_library.h"
#include "support/user_profiles.h"
#include "util/logger.h"
#include "widgets/app_bar.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/form/form_fields.h"
#include "widgets/global_snackbar.h"
#include <QListWidget>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

using Status = MeasurementSeriesDataProviderStatus;
using Body = MeasurementSeriesScreen::BodyCase;
using Panel = MeasurementSeriesScreen::PanelKind;
namespace Events = MeasurementSeriesEvents;

namespace {
// Serial port library that always lists the single port /dev/ttyUSB3 and opens none, since
// portByName returns null; the serial source flow expects that name in its SourceChange.
class OnePortLibrary : public SerialPortLibrary
{
public:
    QStringList availablePorts() override { return {QStringLiteral("/dev/ttyUSB3")}; }
    std::unique_ptr<SerialPort> portByName(const QString &) override { return nullptr; }
};

// Builds a state from stateWithSeries, then sets the source, the status and the connection
// configuration for that source, so body texts and messages can name it: /dev/ttyUSB0 for serial,
// Meter 7 for bluetooth, a cloud series with id 42 for backend.
MeasurementSeriesState sourceState(std::optional<Source> source, std::optional<Status> status,
                                   std::optional<int> measurements)
{
    MeasurementSeriesState state = stateWithSeries(measurements);
    state.source = source;
    state.dataProviderStatus = status;
    // Comparing an optional to an enum value is false when the optional is empty, so with no
    // source no configuration is set at all.
    if (source == Source::serial) {
        state.serialConnectionConfiguration = SerialConnectionConfiguration {QStringLiteral("/dev/ttyUSB0")};
    } else if (source == Source::bluetooth) {
        BleDiscovery device;
        device.advertisement.name = QStringLiteral("Meter 7");
        state.bluetoothConnectionConfiguration = BluetoothConnectionConfiguration {device};
    } else if (source == Source::backend) {
        state.backendConnectionConfiguration = BackendConnectionConfiguration {
            trovix::api::MeasurementSeries([](trovix::api::MeasurementSeriesBuilder &b) {
                b.id(QStringLiteral("42"))
                    .name(QStringLiteral("Hall"))
                    .userId(QStringLiteral("acme-user"))
                    .createdOn(trovix::api::DateTime(QDateTime::currentDateTimeUtc()));
            })};
    }
    return state;
}
// Stop hint expected after the executing text and in the transfer bar; comparisons use this exact
// string, with its typographic quotes and cross sign written as escapes.
const QString stopHintEn
    = QStringLiteral("To stop the transfer, press \u201cDisconnect\u201d (\u2715) in the panel.");
// The same hint as it must read once the locale is German.
const QString stopHintDe = QStringLiteral(
    "Um die \u00dcbertragung abzubrechen, dr\u00fccken Sie \u201eTrennen\u201c (\u2715) im Bedienfeld.");
} // namespace

// Widget tests of the measurement series screen driven through a RecordingBloc. Each test sets
// states or emits signals on the bloc, then inspects the screen's body, panel, notices and
// dialogs, or counts the events the screen added to the bloc.
class TestMeasurementSeriesScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Raw pointer; the creation test expects the bloc to be destroyed together with the window, so
    // it is stale after cleanup.
    RecordingBloc *m_bloc = nullptr;
    // Child of m_window; two tests delete it directly to check dialog callbacks that run after the
    // screen is gone.
    MeasurementSeriesScreen *m_screen = nullptr;
    // Text of every snackbar shown since makeScreen, in order; tests compare the whole list, so an
    // extra or repeated message fails them.
    QStringList m_messages;
    // Parented to the window, so it is destroyed with it; the help tests read its root stack.
    AppRouter *m_router = nullptr;

    // Builds a fresh window holding the router, a recording bloc and the screen filling a
    // margin-less layout, then shows it and waits until it is exposed, so geometry checks see
    // laid-out widgets.
    void makeScreen()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 700);
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_router = new AppRouter(m_window.get());
        m_bloc = new RecordingBloc;
        // Registered before the screen is constructed, so the bloc's repository is in the locator
        // from the moment the screen exists.
        ServiceLocator::instance().registerSingleton<MeasurementSeriesRepository>(m_bloc->repository);
        m_screen = new MeasurementSeriesScreen(m_router, m_bloc, m_window.get());
        layout->addWidget(m_screen);
        m_window->show();
        // On failure QVERIFY returns from makeScreen only, marking the running test as failed.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // The listener is connected after the screen exists, so only messages caused by the test
        // itself are collected.
        m_messages.clear();
        connect(SnackBarHost::of(m_window.get()), &SnackBarHost::messageShown, this,
                [this](const QString &message) { m_messages << message; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        initEnvironment();
        // Ten milliseconds keeps every snackbar short-lived; the damage notice test waits 100 ms
        // to show the notice outlasts such a message.
        SnackBarHost::setDisplayDuration(std::chrono::milliseconds(10));
    }
    void init()
    {
        // Registered before each screen, so the serial source dialog lists only /dev/ttyUSB3.
        ServiceLocator::instance().registerSingleton<SerialPortLibrary>(std::make_shared<OnePortLibrary>());
        makeScreen();
    }
    void cleanup()
    {
        // The window, and with it the screen, router and bloc, is destroyed before the locator is
        // emptied, so their teardown runs while the services are still registered.
        m_window.reset();
        ServiceLocator::instance().reset();
    }

    void selectionToggle_keepsTheTableInputsAndNeverCopiesTheSeries()
    {
        MeasurementSeriesState state = stateWithSeries(50);
        // Keeps the series pointer, so sharing can be checked against the original list
        // throughout.
        const std::shared_ptr<MeasurementSeries> series = state.measurementSeries;
        m_bloc->setState(state);
        MeasurementList *list = m_screen->measurementList();
        // isSharedWith is true only when both lists use the same implicitly shared data, which
        // proves the table holds no copy.
        QVERIFY(list->measurements().isSharedWith(series->measurements));
        // The sort is set before the toggles, so any table rebuilt or given a new list would show
        // a changed or reset id order at the end.
        list->setSort(MeasurementColumn::serialNumber, SortDirection::descending);
        const QStringList shown = list->shownMeasurementIds();

        // Selecting shows the selection panel, reads the selection (panel, export) and repaints
        // the rows; none of it may copy the series or hand the table a new list.
        for (int i : {3, 7, 3}) {
            // Toggles measurement 3, then 7, then 3 again: removeOne is false while the id is
            // absent, so the first two passes append and the third removes, leaving only 7
            // selected and the edit panel shown throughout.
            MeasurementSeriesState next = m_bloc->state();
            const QString id = series->measurements.at(i).id;
            if (!next.selectedMeasurementIds.removeOne(id)) {
                next.selectedMeasurementIds.append(id);
            }
            m_bloc->setState(next);
            QCOMPARE(m_screen->panelKind(), Panel::editSuite);
            QVERIFY(!MeasurementSeriesScreen::measurementsToExport(m_bloc->state()).isEmpty());
            QVERIFY(list->measurements().isSharedWith(series->measurements));
        }
        // The same MeasurementList instance survives all toggles and keeps its sorted order.
        QCOMPARE(m_screen->measurementList(), list);
        QCOMPARE(list->shownMeasurementIds(), shown);

        // A series changed in place (a delete) is told apart from the same one.
        MeasurementSeriesState deleted = m_bloc->state();
        // The state copy shares the series, so removeAt edits that series; it detaches the series'
        // list from the table's, and the table must then take the 49-item list and share it again.
        deleted.measurementSeries->measurements.removeAt(0);
        deleted.selectedMeasurementIds = {};
        m_bloc->setState(deleted);
        QCOMPARE(list->measurements().size(), 49);
        QVERIFY(list->measurements().isSharedWith(series->measurements));
    }

    void emptiedSeries_nextTableStartsAnew()
    {
        m_bloc->setState(stateWithSeries(20));
        MeasurementList *first = m_screen->measurementList();
        // A sort and a column width are set on the first table, so the table shown after the empty
        // state can be checked for starting from defaults.
        first->setSort(MeasurementColumn::start, SortDirection::descending);
        first->headerController()->resizeColumn(MeasurementColumn::serialNumber, 60);
        QVERIFY(first->sortColumn());

        // Zero measurements after a successful serial run gives the deviceIsEmpty body instead of
        // the table.
        MeasurementSeriesState empty = sourceState(Source::serial, Status::executionSucceeded, 0);
        m_bloc->setState(empty);
        QCOMPARE(m_screen->bodyCase(), Body::deviceIsEmpty);

        m_bloc->setState(stateWithSeries(5));
        QCOMPARE(m_screen->bodyCase(), Body::table);
        // Fetched anew, since the table after the empty state may differ from the first; QTRY
        // waits until its header controller exists.
        MeasurementList *next = m_screen->measurementList();
        QTRY_VERIFY(next->headerController());
        QCOMPARE(next->sortColumn(), std::nullopt);
        QCOMPARE(next->sortDirection(), SortDirection::none);
        const auto &widths = next->headerController()->value().columnWidths;
        // Default widths split the table width evenly: a 1000 px table with 10 columns gives each
        // column 100 px.
        const double share = *next->tableWidth() / double(widths.size());
        for (const auto &entry : widths) {
            QVERIFY(qFuzzyCompare(entry.second, share));
        }
        // Rows still report selections to the workspace.
        Q_EMIT next->selectionToggled(m_bloc->state().measurementSeries->measurements.at(1).id);
        // QTRY, as the event may reach the bloc only after the emit returns.
        QTRY_COMPARE(m_bloc->eventsOf<Events::MeasurementSelectionUpdate>().size(), 1);
    }

    void creation_addsInitAndClosesHolderWithTheScreen()
    {
        // The screen adds exactly one Init on creation; QTRY allows for it arriving after
        // construction.
        QTRY_COMPARE(m_bloc->eventsOf<Events::Init>().size(), 1);
        // QPointer clears itself when the bloc is destroyed, so the last check sees whether
        // closing the window deleted it.
        QPointer<MeasurementSeriesBloc> bloc(m_bloc);
        QSignalSpy closed(m_bloc, &StateHolder::closed);
        m_window.reset();
        // Checked right after reset: closed must be emitted while the window is destroyed, with no
        // wait.
        QCOMPARE(closed.size(), 1);
        QVERIFY(!bloc);
    }

    void body_firstMatchingCase_data()
    {
        // Columns: the state's source, status and measurement count, then the expected body case,
        // body text, button label (empty for none) and busy indicator.
        QTest::addColumn<std::optional<Source>>("source");
        QTest::addColumn<std::optional<Status>>("status");
        QTest::addColumn<std::optional<int>>("measurements");
        QTest::addColumn<Body>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("busy");
        using S = Source;
        // Used as the count when a row calls stateWithSeries without a number, which differs from
        // a count of 0.
        const std::optional<int> none;
        const QString failed = QStringLiteral("Failed to load measurements due to an unexpected error.");
        // A series with rows shows the table whatever the status, here a time-out, with no body
        // text, no button and no busy indicator.
        QTest::newRow("table wins over any status")
            << std::optional(S::serial) << std::optional(Status::commandTimeout) << std::optional(3)
            << Body::table << ""
            << "" << false;
        // The connecting text names the serial line, or the device name for bluetooth; the cloud
        // gets a plain fetching text.
        QTest::newRow("connecting serial") << std::optional(S::serial) << std::optional(Status::connecting)
                                           << none << Body::connecting << "Connecting to /dev/ttyUSB0..."
                                           << "" << true;
        QTest::newRow("connecting bluetooth")
            << std::optional(S::bluetooth) << std::optional(Status::connecting) << none << Body::connecting
            << "Connecting to Meter 7..."
            << "" << true;
        QTest::newRow("connecting cloud") << std::optional(S::backend) << std::optional(Status::connecting)
                                          << none << Body::connecting << "Fetching measurements..."
                                          << "" << true;
        // Without a source the connecting text is empty, but the busy indicator still shows.
        QTest::newRow("connecting without source")
            << std::optional<S>() << std::optional(Status::connecting) << none << Body::connecting << ""
            << "" << true;
        // Executing into an empty series shows the fetching text and, after a newline, the stop
        // hint.
        QTest::newRow("executing") << std::optional(S::serial) << std::optional(Status::executing)
                                   << std::optional(0) << Body::executing
                                   << QStringLiteral("Fetching measurements...\n") + stopHintEn << "" << true;
        QTest::newRow("execution failed")
            << std::optional(S::serial) << std::optional(Status::executionFailed) << none
            << Body::executionFailed << failed << "Retry" << false;
        // Only a serial connection failure adds the replug advice; bluetooth names the device
        // only, and the cloud falls back to the general error text.
        QTest::newRow("connection failed serial")
            << std::optional(S::serial) << std::optional(Status::connectionFailed) << none
            << Body::connectionFailed
            << "Failed to establish a connection to /dev/ttyUSB0. Try replugging the cable and reconnecting."
            << "Retry" << false;
        QTest::newRow("connection failed bluetooth")
            << std::optional(S::bluetooth) << std::optional(Status::connectionFailed) << none
            << Body::connectionFailed << "Failed to establish a connection to Meter 7."
            << "Retry" << false;
        QTest::newRow("connection failed cloud")
            << std::optional(S::backend) << std::optional(Status::connectionFailed) << none
            << Body::connectionFailed << failed << "Retry" << false;
        // A lost bluetooth link offers Reconnect; bodyButtons_addTheirEvents expects that button
        // to add SourceReconnect.
        QTest::newRow("lost bluetooth link, empty table")
            << std::optional(S::bluetooth) << std::optional(Status::unexpectedDisconnect) << std::optional(0)
            << Body::unexpectedDisconnect << "The connection to Meter 7 was unexpectedly lost."
            << "Reconnect" << false;
        // A lost link is not told for a cloud source: the body falls through to the nothing-loaded
        // case without a button.
        QTest::newRow("lost link reported for cloud")
            << std::optional(S::backend) << std::optional(Status::unexpectedDisconnect) << none
            << Body::noMeasurementsLoaded << "No measurements loaded yet."
            << "" << false;
        QTest::newRow("time-out") << std::optional(S::serial) << std::optional(Status::commandTimeout) << none
                                  << Body::commandTimeout << "Failed to load measurements due to timeout."
                                  << "Retry" << false;
        // The device-empty case needs both executionSucceeded and an empty series.
        QTest::newRow("device empty")
            << std::optional(S::serial) << std::optional(Status::executionSucceeded) << std::optional(0)
            << Body::deviceIsEmpty << "The device does not contain any measurements."
            << "" << false;
        // No device message without a device: a stored series of which nothing could be kept,
        // or an empty cloud series.
        QTest::newRow("empty series without source")
            << std::optional<S>() << std::optional<Status>() << std::optional(0) << Body::noSourceSelected
            << "No data, please select a source."
            << "Select source" << false;
        // An empty cloud series is not a device that is empty, so the generic nothing-loaded text
        // is shown.
        QTest::newRow("empty cloud series")
            << std::optional(S::backend) << std::optional(Status::connected) << std::optional(0)
            << Body::noMeasurementsLoaded << "No measurements loaded yet."
            << "" << false;
        QTest::newRow("no source") << std::optional<S>() << std::optional<Status>() << none
                                   << Body::noSourceSelected << "No data, please select a source."
                                   << "Select source" << false;
        // Connected with no series yet: nothing loaded, no button, no busy indicator.
        QTest::newRow("connected, nothing loaded")
            << std::optional(S::serial) << std::optional(Status::connected) << none
            << Body::noMeasurementsLoaded << "No measurements loaded yet."
            << "" << false;
    }
    void body_firstMatchingCase()
    {
        QFETCH(std::optional<Source>, source);
        QFETCH(std::optional<Status>, status);
        QFETCH(std::optional<int>, measurements);
        QFETCH(Body, body);
        QFETCH(QString, text);
        QFETCH(QString, button);
        QFETCH(bool, busy);
        m_bloc->setState(sourceState(source, status, measurements));
        QCOMPARE(m_screen->bodyCase(), body);
        QCOMPARE(m_screen->bodyText(), text);
        // bodyButton is null when no button is shown, and an empty expected label covers that
        // case.
        QCOMPARE(m_screen->bodyButton() ? m_screen->bodyButton()->text() : QString(), button);
        QCOMPARE(m_screen->isBodyBusy(), busy);
        // The table is visible only in the table case, and hidden behind every other body.
        QCOMPARE(m_screen->measurementList()->isVisible(), body == Body::table);
        if (body == Body::table) {
            // Every row expecting the table gives a count, so the dereference has a value.
            QCOMPARE(m_screen->measurementList()->measurements().size(), *measurements);
        }
    }

    void bodyButtons_addTheirEvents()
    {
        // Each state replaces the previous one before its button is clicked: a time-out's Retry
        // adds LastCommandRetry, while a connection failure's Retry and a lost link's Reconnect
        // both add SourceReconnect, hence counts of one and two.
        m_bloc->setState(sourceState(Source::serial, Status::commandTimeout, std::nullopt));
        QTest::mouseClick(m_screen->bodyButton(), Qt::LeftButton);
        m_bloc->setState(sourceState(Source::serial, Status::connectionFailed, std::nullopt));
        QTest::mouseClick(m_screen->bodyButton(), Qt::LeftButton);
        m_bloc->setState(sourceState(Source::bluetooth, Status::unexpectedDisconnect, std::nullopt));
        QTest::mouseClick(m_screen->bodyButton(), Qt::LeftButton);
        // Waits for all three user events before counting them by type.
        QTRY_COMPARE(m_bloc->userEventCount(), 3);
        QCOMPARE(m_bloc->eventsOf<Events::LastCommandRetry>().size(), 1);
        QCOMPARE(m_bloc->eventsOf<Events::SourceReconnect>().size(), 2);
        // "Select source" opens the source question.
        m_bloc->setState(sourceState(std::nullopt, std::nullopt, std::nullopt));
        QTest::mouseClick(m_screen->bodyButton(), Qt::LeftButton);
        SourceSelectionDialog *dialog = waitForDialog<SourceSelectionDialog>();
        QVERIFY(dialog);
        // The sources come in this order; the flows below pick row 1 for serial and row 2 for the
        // cloud.
        QCOMPARE(dialog->sources(), (QList<Source> {Source::bluetooth, Source::serial, Source::backend}));
        dialog->reject();
    }

    void filterBadge_countsSetParts_data()
    {
        // Which filter parts are set and the badge count expected: from and to together count as
        // one part, the partner name as another, so from with partner gives 2.
        QTest::addColumn<bool>("from");
        QTest::addColumn<bool>("to");
        QTest::addColumn<bool>("partner");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << false << false << false << 0;
        QTest::newRow("from and to") << true << true << false << 1;
        QTest::newRow("to only") << false << true << false << 1;
        QTest::newRow("from and partner") << true << false << true << 2;
        QTest::newRow("partner only") << false << false << true << 1;
    }
    void filterBadge_countsSetParts()
    {
        QFETCH(bool, from);
        QFETCH(bool, to);
        QFETCH(bool, partner);
        QFETCH(int, count);
        MeasurementSeriesState state = stateWithSeries(2);
        // A fixed local time; the to bound, when set, lies three days later.
        const QDateTime time(QDate(2024, 5, 1), QTime(8, 0), Qt::LocalTime);
        if (from) {
            state.measurementFilter.from = time;
        }
        if (to) {
            state.measurementFilter.to = time.addDays(3);
        }
        if (partner) {
            state.measurementFilter.partnerName = QStringLiteral("Holz");
        }
        m_bloc->setState(state);
        QCOMPARE(m_screen->filterButton()->badgeCount(), count);
    }

    void panel_chosenFromState_data()
    {
        // Expected panel by source, status and whether a measurement is selected; a selection
        // overrides any source and status.
        QTest::addColumn<std::optional<Source>>("source");
        QTest::addColumn<std::optional<Status>>("status");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<Panel>("panel");
        using S = Source;
        QTest::newRow("selection wins")
            << std::optional(S::serial) << std::optional(Status::connected) << true << Panel::editSuite;
        QTest::newRow("serial connected")
            << std::optional(S::serial) << std::optional(Status::connected) << false << Panel::deviceSuite;
        QTest::newRow("bluetooth executing")
            << std::optional(S::bluetooth) << std::optional(Status::executing) << false << Panel::deviceSuite;
        QTest::newRow("serial command failed")
            << std::optional(S::serial) << std::optional(Status::executionFailed) << false
            << Panel::deviceSuite;
        QTest::newRow("serial time-out") << std::optional(S::serial) << std::optional(Status::commandTimeout)
                                         << false << Panel::deviceSuite;
        // A loaded cloud series gets the backend panel rather than the device one.
        QTest::newRow("cloud loaded")
            << std::optional(S::backend) << std::optional(Status::executionSucceeded) << false
            << Panel::backendSuite;
        // Connecting and a lost link fall back to the default panel, even with a device source.
        QTest::newRow("connecting") << std::optional(S::serial) << std::optional(Status::connecting) << false
                                    << Panel::defaultSuite;
        QTest::newRow("link lost") << std::optional(S::serial) << std::optional(Status::unexpectedDisconnect)
                                   << false << Panel::defaultSuite;
        // A status without a source also gives the default panel.
        QTest::newRow("no source") << std::optional<S>() << std::optional(Status::connected) << false
                                   << Panel::defaultSuite;
    }
    void panel_chosenFromState()
    {
        QFETCH(std::optional<Source>, source);
        QFETCH(std::optional<Status>, status);
        QFETCH(bool, selected);
        QFETCH(Panel, panel);
        // Two measurements, so the table is shown and row 1 can be selected.
        MeasurementSeriesState state = sourceState(source, status, 2);
        if (selected) {
            state.selectedMeasurementIds = {state.measurementSeries->measurements.at(1).id};
        }
        m_bloc->setState(state);
        QCOMPARE(m_screen->panelKind(), panel);
        if (selected) {
            saveScreenshot(m_window.get(), QStringLiteral("workspace_selection_en"));
        }
        ActionSuite *suite = m_screen->actionSuite();
        QVERIFY(suite);
        // Bottom right corner of the screen, 16 px in.
        QCOMPARE(suite->geometry().right(), m_screen->width() - 17);
        QCOMPARE(suite->geometry().bottom(), m_screen->height() - 17);
    }

    void restoredSeriesWithoutSource_defaultPanelOffersUploadAndSelectAll()
    {
        // A series without source or status gives the default panel, which still offers upload and
        // select all.
        m_bloc->setState(stateWithSeries(2));
        QCOMPARE(m_screen->panelKind(), Panel::defaultSuite);
        QVERIFY(m_screen->actionSuite()->button(QStringLiteral("upload")));
        QVERIFY(m_screen->actionSuite()->button(QStringLiteral("selectAll")));
        // An empty state has no series, and then the upload button is gone.
        m_bloc->setState(MeasurementSeriesState {});
        QVERIFY(!m_screen->actionSuite()->button(QStringLiteral("upload")));
    }

    // The panel floats over the table: scrolled to its end, the table's last row lies clear of
    // it, with every cell of the row, whichever panel is shown.
    void tableScrolledToEnd_lastRowClearOfThePanel_data()
    {
        // Source, status and selection pick the panel; count is the number of rows. Nine bluetooth
        // rows give a short table whose last row starts behind the device panel.
        QTest::addColumn<std::optional<Source>>("source");
        QTest::addColumn<std::optional<Status>>("status");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<int>("count");
        QTest::newRow("default panel") << std::optional<Source>() << std::optional<Status>() << false << 40;
        QTest::newRow("device panel")
            << std::optional(Source::serial) << std::optional(Status::connected) << false << 40;
        QTest::newRow("selection panel") << std::optional<Source>() << std::optional<Status>() << true << 40;
        QTest::newRow("device panel, table ending behind it")
            << std::optional(Source::bluetooth) << std::optional(Status::connected) << false << 9;
    }
    void tableScrolledToEnd_lastRowClearOfThePanel()
    {
        QFETCH(std::optional<Source>, source);
        QFETCH(std::optional<Status>, status);
        QFETCH(bool, selected);
        QFETCH(int, count);
        MeasurementSeriesState state = sourceState(source, status, count);
        if (selected) {
            // Selecting the last measurement brings up the selection panel.
            state.selectedMeasurementIds = {state.measurementSeries->measurements.at(count - 1).id};
        }
        m_bloc->setState(state);
        MeasurementList *list = m_screen->measurementList();
        QWidget *viewport = list->viewport();
        const QString last = list->shownMeasurementIds().constLast();
        // Waits until the first row has a title rectangle, that is until the rows are laid out.
        QTRY_VERIFY(!list->titleRect(list->shownMeasurementIds().constFirst()).isEmpty());
        ActionSuite *panel = m_screen->actionSuite();
        // The panel's top left is mapped from screen to viewport coordinates, so its area compares
        // directly with row rectangles.
        const QRectF panelArea(
            QRect(viewport->mapFrom(m_screen, panel->geometry().topLeft()), panel->size()));
        // Unscrolled, the last row is below the screen or behind the panel.
        const QRectF unscrolled = list->titleRect(last);
        // Guards the setup: an empty rectangle means the row is not shown; if it were already
        // clear of the panel, scrolling would prove nothing.
        QVERIFY(unscrolled.isEmpty() || unscrolled.bottom() > panelArea.top());

        // Scrolled to the maximum, the last row must end at or above the panel's top and inside
        // the viewport.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        const QRectF row = list->titleRect(last);
        QVERIFY(!row.isEmpty());
        QVERIFY2(row.bottom() <= panelArea.top(),
                 qPrintable(QStringLiteral("last row ends at %1, the panel starts at %2")
                                .arg(row.bottom())
                                .arg(panelArea.top())));
        QVERIFY(row.bottom() <= viewport->height());
    }

    // The panel floats over the table but never over the app bar or the table's header. In a
    // short window (the workspace of a 1280 x 720 screen at twice the scale, above the
    // navigation bar) a tall panel lays its buttons out in one row; where there is room it
    // keeps its grid.
    void panel_staysBelowTheHeader_data()
    {
        // Window size, source (serial gives the device panel), whether a row is selected, and
        // whether the panel must lay its buttons in one row, which only the short window with the
        // selection or device panel expects.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<std::optional<Source>>("source");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("inOneRow");
        const std::optional<Source> none;
        const std::optional<Source> serial(Source::serial);
        QTest::newRow("short window, selection panel") << QSize(632, 252) << none << true << true;
        QTest::newRow("short window, device panel") << QSize(632, 252) << serial << false << true;
        QTest::newRow("short window, default panel") << QSize(632, 252) << none << false << false;
        QTest::newRow("beside the rail at scale 2 on 1920 x 1080, selection panel")
            << QSize(696, 500) << none << true << false;
        QTest::newRow("beside the rail at scale 2 on 1920 x 1080, device panel")
            << QSize(696, 500) << serial << false << false;
        QTest::newRow("tall window, selection panel") << QSize(1000, 700) << none << true << false;
    }
    void panel_staysBelowTheHeader()
    {
        QFETCH(QSize, size);
        QFETCH(std::optional<Source>, source);
        QFETCH(bool, selected);
        QFETCH(bool, inOneRow);
        // The screen fills the window with no margins, so QTRY below waits for the screen to reach
        // exactly this size.
        m_window->resize(size);
        MeasurementSeriesState state
            = sourceState(source, source ? std::optional(Status::connected) : std::nullopt, 20);
        if (selected) {
            state.selectedMeasurementIds = {state.measurementSeries->measurements.at(0).id};
        }
        m_bloc->setState(state);
        QTRY_COMPARE(m_screen->size(), size);
        MeasurementList *list = m_screen->measurementList();
        ActionSuite *panel = m_screen->actionSuite();
        QVERIFY(list && panel);
        // Top of the table in screen coordinates; it must lie below the app bar.
        const int tableTop = list->mapTo(m_screen, QPoint(0, 0)).y();
        QVERIFY(tableTop >= m_screen->findChild<AppBar *>()->height());
        // QTRY, as the panel may be placed only after a later layout pass; its top must clear the
        // table's header row as well.
        QTRY_VERIFY2(
            panel->geometry().top() >= tableTop + MeasurementList::headerHeight,
            qPrintable(
                QStringLiteral("panel at %1, table at %2").arg(panel->geometry().top()).arg(tableTop)));
        QCOMPARE(panel->isInOneRow(), inOneRow);
        // The panel must lie wholly inside the screen.
        QVERIFY(m_screen->rect().contains(panel->geometry()));
        // Every button in the panel's box, none over another, the main button bottom right.
        QList<QRect> discs;
        // Each disc is checked against those collected before it, so every pair is compared once.
        for (const QString &name : panel->buttonNames()) {
            const QRect disc = panel->button(name)->geometry();
            QVERIFY(panel->rect().contains(disc));
            for (const QRect &other : std::as_const(discs)) {
                QVERIFY(!other.intersects(disc));
            }
            discs << disc;
        }
        // The main button is the bottom-right extreme: no disc reaches further right or lower.
        const QRect main = panel->button(QStringLiteral("main"))->geometry();
        for (const QRect &disc : std::as_const(discs)) {
            QVERIFY(disc.right() <= main.right() && disc.bottom() <= main.bottom());
        }
    }

    void messages_onStatusChange_data()
    {
        // Source, new status, series size and the expected snackbar; an empty message expects none
        // at all.
        QTest::addColumn<std::optional<Source>>("source");
        QTest::addColumn<Status>("status");
        QTest::addColumn<std::optional<int>>("measurements");
        QTest::addColumn<QString>("message"); // empty: none
        using S = Source;
        QTest::newRow("serial connected")
            << std::optional(S::serial) << Status::connected << std::optional<int>()
            << "Connection to /dev/ttyUSB0 was successfully established.";
        // A cloud source shows no message on connecting, nor on a lost link; without a source a
        // failure shows nothing.
        QTest::newRow("cloud connected")
            << std::optional(S::backend) << Status::connected << std::optional<int>() << "";
        QTest::newRow("bluetooth failed")
            << std::optional(S::bluetooth) << Status::connectionFailed << std::optional<int>()
            << "Failed to establish a connection to Meter 7.";
        QTest::newRow("cloud failed")
            << std::optional(S::backend) << Status::connectionFailed << std::optional<int>()
            << "Failed to load measurements due to an unexpected error.";
        QTest::newRow("failed without source")
            << std::optional<S>() << Status::connectionFailed << std::optional<int>() << "";
        QTest::newRow("link lost over table")
            << std::optional(S::bluetooth) << Status::unexpectedDisconnect << std::optional(2)
            << "The connection to Meter 7 was unexpectedly lost.";
        QTest::newRow("link lost, cloud")
            << std::optional(S::backend) << Status::unexpectedDisconnect << std::optional(2) << "";
        // A failed command or time-out is told only over a table with rows; over an empty table or
        // with no series no message is shown.
        QTest::newRow("command failed over table")
            << std::optional(S::serial) << Status::executionFailed << std::optional(2)
            << "Failed to load measurements due to an unexpected error.";
        QTest::newRow("command failed, empty table")
            << std::optional(S::serial) << Status::executionFailed << std::optional(0) << "";
        QTest::newRow("time-out over table")
            << std::optional(S::serial) << Status::commandTimeout << std::optional(1)
            << "Failed to load measurements due to timeout.";
        QTest::newRow("time-out, no series")
            << std::optional(S::serial) << Status::commandTimeout << std::optional<int>() << "";
        // Executing shows no message.
        QTest::newRow("executing") << std::optional(S::serial) << Status::executing << std::optional(1) << "";
    }
    void messages_onStatusChange()
    {
        QFETCH(std::optional<Source>, source);
        QFETCH(Status, status);
        QFETCH(std::optional<int>, measurements);
        QFETCH(QString, message);
        m_bloc->setState(sourceState(source, status, measurements));
        // The same status again is no change.
        m_bloc->setState(sourceState(source, status, measurements));
        // 30 ms gives any message time to appear, longer than the 10 ms display time set in
        // initTestCase.
        QTest::qWait(30);
        // At most one message: the repeated status must not add a second.
        QCOMPARE(m_messages, message.isEmpty() ? QStringList {} : QStringList {message});
    }

    void messages_onUploadChange()
    {
        // Uploading and the repeated success show nothing, so three messages are expected, in
        // order: success, error and the replaced-but-not-removed case.
        MeasurementSeriesState state = stateWithSeries(1);
        state.backendUploadStatus = BackendUploadStatus::uploading;
        m_bloc->setState(state);
        state.backendUploadStatus = BackendUploadStatus::success;
        m_bloc->setState(state);
        // The same success again is expected to add no second message.
        m_bloc->setState(state);
        state.backendUploadStatus = BackendUploadStatus::error;
        m_bloc->setState(state);
        state.backendUploadStatus = BackendUploadStatus::uploading;
        m_bloc->setState(state);
        state.backendUploadStatus = BackendUploadStatus::successReplacedNotRemoved;
        m_bloc->setState(state);
        QTRY_COMPARE(m_messages,
                     (QStringList {"Measurement series was uploaded successfully.",
                                   "An error occurred while uploading the measurement series.",
                                   "Measurement series was uploaded, but the series it replaces could not be "
                                   "removed from the cloud. Both are in the cloud now."}));
    }

    // While the stored series is read, the body says so with the busy indicator; the table
    // follows once the store has answered.
    void storedSeriesAnsweringLate_showsLoadingUntilItIsThere()
    {
        // With forward set, the added Init is expected to reach the repository and change the
        // state, not only be recorded.
        m_bloc->forward = true;
        m_bloc->repository->storedSeries = sampleSeries(5);
        // The closed gate holds the stored series back, so the loading body can be observed.
        m_bloc->repository->storedSeriesGate.setOpen(false);
        m_bloc->add(Events::Init {});
        QTRY_COMPARE(m_screen->bodyCase(), Body::loadingStoredSeries);
        QCOMPARE(m_screen->bodyText(), QStringLiteral("Loading the stored measurements..."));
        QVERIFY(m_screen->isBodyBusy());
        QVERIFY(!m_screen->bodyButton());

        // Releasing the gate lets the answer through; the table follows with all five rows.
        m_bloc->repository->storedSeriesGate.release();
        QTRY_COMPARE(m_screen->bodyCase(), Body::table);
        QCOMPARE(m_screen->measurementList()->measurements().size(), 5);
    }

    // A damaged store is told in a notice above the table that says how many measurements were
    // kept and where the damaged file is, in the interface's language, and that stays until the
    // user closes it.
    void storeDamageNotice_staysUntilClosed_data()
    {
        // Kept count, damaged-file path (empty for none) and the expected texts: a count of 1 uses
        // the singular, a path adds a sentence, and 0 kept uses a text of its own.
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        const QString path = QStringLiteral("/home/u/.local/share/Trovix/preferences.json.damaged-1");
        QTest::newRow("29 kept, file named")
            << 29 << path
            << QStringLiteral("Some stored measurements could not be read and were left out. 29 measurements "
                              "were kept. The damaged file was kept as %1.")
                   .arg(path)
            << QStringLiteral("Einige gespeicherte Messungen konnten nicht gelesen werden und wurden "
                              "ausgelassen. 29 Messungen wurden behalten. Die beschädigte Datei wurde als %1 "
                              "aufbewahrt.")
                   .arg(path);
        QTest::newRow("1 kept") << 1 << QString()
                                << QStringLiteral("Some stored measurements could not be read and were left "
                                                  "out. 1 measurement was kept.")
                                << QStringLiteral(
                                       "Einige gespeicherte Messungen konnten nicht gelesen werden "
                                       "und wurden ausgelassen. 1 Messung wurde behalten.");
        QTest::newRow("none kept")
            << 0 << path
            << QStringLiteral("Stored data could not be read, and no stored measurements could be kept. The "
                              "damaged file was kept as %1.")
                   .arg(path)
            << QStringLiteral("Gespeicherte Daten konnten nicht gelesen werden, und keine gespeicherten "
                              "Messungen konnten erhalten werden. Die beschädigte Datei wurde als %1 "
                              "aufbewahrt.")
                   .arg(path);
    }
    void storeDamageNotice_staysUntilClosed()
    {
        QFETCH(int, kept);
        QFETCH(QString, path);
        QFETCH(QString, english);
        QFETCH(QString, german);
        QLabel *notice = m_screen->storeDamageNotice();
        QVERIFY(notice->isHidden());
        // With nothing kept the state has no count; otherwise a series of that size.
        m_bloc->setState(stateWithSeries(kept > 0 ? std::optional<int>(kept) : std::nullopt));
        // The notice follows this signal, not the state.
        Q_EMIT m_bloc->storedMeasurementsDamaged(kept, path);
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), english);
        // Not a message that goes: it is still there long after a message would have gone.
        QTest::qWait(100);
        QVERIFY(notice->isVisible());
        // The notice must not also be shown as a snackbar.
        QCOMPARE(m_messages, QStringList {});

        // Switching the locale rewrites the shown notice; QTRY waits for the change to reach it.
        LocaleSettings::instance().setLocale(AppLocale::de);
        QTRY_COMPARE(notice->text(), german);
        QCOMPARE(m_screen->closeStoreDamageButton()->text(), QStringLiteral("Schließen"));
        saveScreenshot(m_window.get(), QStringLiteral("workspace_store_damaged_de_%1").arg(kept));
        // Back to English, so the notice text returns and later tests start in English.
        LocaleSettings::instance().setLocale(AppLocale::en);
        QTRY_COMPARE(notice->text(), english);
        saveScreenshot(m_window.get(), QStringLiteral("workspace_store_damaged_en_%1").arg(kept));

        QTest::mouseClick(m_screen->closeStoreDamageButton(), Qt::LeftButton);
        QVERIFY(notice->isHidden());
        // A new state must not bring a closed notice back.
        m_bloc->setState(stateWithSeries(3));
        QVERIFY(notice->isHidden());
    }

    // A store of which nothing could be kept, read through the state holder: the notice says so
    // and the body asks for a source; no device is named.
    void storeWithNothingKept_noDeviceMessage()
    {
        m_bloc->forward = true;
        // An empty stored series flagged incomplete stands for a store of which nothing was kept.
        m_bloc->repository->storedSeries = MeasurementSeries {};
        m_bloc->repository->storedIncomplete = true;
        m_bloc->add(Events::Init {});
        QTRY_VERIFY(m_screen->storeDamageNotice()->isVisible());
        QVERIFY(m_screen->storeDamageNotice()->text().startsWith(
            QStringLiteral("Stored data could not be read, and no stored measurements could be kept.")));
        // The body asks for a source rather than telling of an empty device.
        QCOMPARE(m_screen->bodyCase(), Body::noSourceSelected);
        QCOMPARE(m_screen->bodyText(), QStringLiteral("No data, please select a source."));
    }

    // While the measurements are not saved, the notice offers to save again; the button adds
    // the event, waits while that save runs, and goes with the notice once a save worked.
    void saveFailureNotice_offersToSaveAgain()
    {
        MeasurementSeriesState state = stateWithSeries(3);
        QVERIFY(m_screen->saveFailureNotice()->isHidden());
        // Any save error shows the notice; the error text itself is not checked here.
        state.localSaveError = QStringLiteral("No space left on device");
        m_bloc->setState(state);
        QVERIFY(m_screen->saveFailureNotice()->isVisible());
        QPushButton *again = m_screen->saveAgainButton();
        QVERIFY(again->isVisible());
        QCOMPARE(again->text(), QStringLiteral("Save again"));
        QTest::mouseClick(again, Qt::LeftButton);
        // One click gives exactly one LocalSaveRetry.
        QTRY_COMPARE(m_bloc->eventsOf<Events::LocalSaveRetry>().size(), 1);

        // While retrying, the button is disabled: the click must add no second event, and 20 ms
        // gives a stray one time to arrive.
        state.localSaveRetrying = true;
        m_bloc->setState(state);
        QVERIFY(!again->isEnabled());
        QTest::mouseClick(again, Qt::LeftButton);
        QTest::qWait(20);
        QCOMPARE(m_bloc->eventsOf<Events::LocalSaveRetry>().size(), 1);

        state.localSaveRetrying = false;
        m_bloc->setState(state);
        QVERIFY(again->isEnabled());
        // The button's label follows the locale and comes back in English.
        LocaleSettings::instance().setLocale(AppLocale::de);
        QTRY_COMPARE(again->text(), QStringLiteral("Erneut speichern"));
        LocaleSettings::instance().setLocale(AppLocale::en);
        QTRY_COMPARE(again->text(), QStringLiteral("Save again"));

        // Clearing the error hides the notice and its button together.
        state.localSaveError.reset();
        m_bloc->setState(state);
        QVERIFY(m_screen->saveFailureNotice()->isHidden());
        QVERIFY(!again->isVisible());
    }

    void messages_onStoreError()
    {
        // errorOccurred must show the general error snackbar.
        Q_EMIT m_bloc->errorOccurred();
        QTRY_COMPARE(m_messages, QStringList {"An error occurred."});
    }

    void sourceFlow_serialEndsInSourceChange()
    {
        // With no series the main button opens the source question.
        m_screen->actionSuite()->button(QStringLiteral("main"))->click();
        SourceSelectionDialog *choice = waitForDialog<SourceSelectionDialog>();
        QVERIFY(choice);
        // Row 1 is serial, in the order checked in bodyButtons_addTheirEvents.
        QTest::mouseClick(choice->rows().at(1), Qt::LeftButton);
        SerialSourceDialog *serial = waitForDialog<SerialSourceDialog>();
        QVERIFY(serial);
        // Index 0 is /dev/ttyUSB3, the only port OnePortLibrary lists.
        serial->sourceForm()->serialLineInput()->comboBox()->setCurrentIndex(0);
        QTest::mouseClick(serial->applyButton(), Qt::LeftButton);
        QTRY_COMPARE(m_bloc->eventsOf<Events::SourceChange>().size(), 1);
        const Events::SourceChange change = m_bloc->eventsOf<Events::SourceChange>().first();
        QCOMPARE(change.source, Source::serial);
        QCOMPARE(change.serialConnectionConfiguration->serialLine, QStringLiteral("/dev/ttyUSB3"));
        // The baud rate is expected at 9600 without being set in the form.
        QCOMPARE(change.serialConnectionConfiguration->baudRate, 9600);
        // Only the serial configuration is filled.
        QVERIFY(!change.bluetoothConnectionConfiguration && !change.backendConnectionConfiguration);
    }

    void sourceFlow_cloudWhileSignedOut_onlyTheMessage()
    {
        m_screen->actionSuite()->button(QStringLiteral("main"))->click();
        SourceSelectionDialog *choice = waitForDialog<SourceSelectionDialog>();
        QVERIFY(choice);
        // Row 2 is the cloud; signed out, only the login message shows, with no dialog and no
        // event.
        QTest::mouseClick(choice->rows().at(2), Qt::LeftButton);
        QTRY_COMPARE(m_messages, QStringList {QStringLiteral("You have to be logged in to continue.")});
        QVERIFY(noDialogOpen<QDialog>());
        QCOMPARE(m_bloc->userEventCount(), 0);
    }

    // Signed in with measurements in the table: the cloud dialog, then replace or merge.
    void sourceFlow_cloudWhileSignedIn_changesToTheChosenSeries()
    {
        // The repository's page of cloud series, one entry parsed from JSON, is what the cloud
        // dialog is expected to list.
        m_bloc->repository->seriesPage = trovix::api::Serializers::fromJsonText<
            trovix::api::PageMeasurementSeries>(
            R"({"content":[{"id":"c-7","name":"Roof beams","userId":"u1","createdOn":"2024-03-05T07:08:09.010Z"}],)"
            R"("number":0,"last":true})");
        MeasurementSeriesState state = stateWithSeries(2);
        // A current user makes the flow continue past the login check.
        state.currentUser = testsupport::userProfile(QStringLiteral("u1"), QStringLiteral("a@b.c"), {}, {});
        m_bloc->setState(state);
        m_screen->actionSuite()->button(QStringLiteral("main"))->click();
        SourceSelectionDialog *choice = waitForDialog<SourceSelectionDialog>();
        QVERIFY(choice);
        QTest::mouseClick(choice->rows().at(2), Qt::LeftButton);
        BackendSourceDialog *cloud = waitForDialog<BackendSourceDialog>();
        QVERIFY(cloud);
        // QTRY, as the list fills only once the page has been fetched.
        QTRY_COMPARE(cloud->seriesList()->count(), 1);
        QListWidget *list = cloud->seriesList();
        // Clicks the centre of the single row, in viewport coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        MeasurementSeriesIntegrationStrategyDialog *strategy
            = waitForDialog<MeasurementSeriesIntegrationStrategyDialog>();
        QVERIFY(strategy);
        // Row 1 of the strategy dialog is merge, as the check below expects.
        QTest::mouseClick(strategy->rows().at(1), Qt::LeftButton);
        QTRY_COMPARE(m_bloc->eventsOf<Events::SourceChange>().size(), 1);
        const auto change = m_bloc->eventsOf<Events::SourceChange>().first();
        QCOMPARE(change.source, Source::backend);
        QVERIFY(change.backendConnectionConfiguration);
        QCOMPARE(change.backendConnectionConfiguration->measurementSeries.id(), QStringLiteral("c-7"));
        QCOMPARE(change.integrationStrategy, std::optional(MeasurementSeriesIntegrationStrategy::merge));
        // The signed-in cloud flow shows no snackbar.
        QVERIFY(m_messages.isEmpty());
    }

    void sourceFlow_screenGoneAfterChoice_stopsSilently()
    {
        m_screen->actionSuite()->button(QStringLiteral("main"))->click();
        SourceSelectionDialog *choice = waitForDialog<SourceSelectionDialog>();
        QVERIFY(choice);
        // The choice is parented to the window, so it outlives the screen.
        delete m_screen;
        QTest::mouseClick(choice->rows().at(1), Qt::LeftButton);
        QVERIFY(noDialogOpen<SerialSourceDialog>());
    }

    void uploadFlow_signedOutShowsMessage()
    {
        m_bloc->setState(stateWithSeries(2));
        // Signed out, upload shows the login message and opens no dialog.
        m_screen->actionSuite()->button(QStringLiteral("upload"))->click();
        QTRY_COMPARE(m_messages, QStringList {QStringLiteral("You have to be logged in to continue.")});
        QVERIFY(noDialogOpen<BackendUploadDialog>());
    }

    void uploadFlow_asksStrategyOnlyForSeriesWithId_data()
    {
        // Series id: none for a new series, set for one that came from the cloud.
        QTest::addColumn<std::optional<QString>>("id");
        QTest::newRow("new series") << std::optional<QString>();
        QTest::newRow("from the cloud") << std::optional<QString>(QStringLiteral("s-1"));
    }
    void uploadFlow_asksStrategyOnlyForSeriesWithId()
    {
        QFETCH(std::optional<QString>, id);
        MeasurementSeriesState state = stateWithSeries(2);
        // The strategy question is expected only when the series has an id.
        state.measurementSeries->id = id;
        state.currentUser = testsupport::userProfile(QStringLiteral("u1"), QStringLiteral("a@b.c"));
        m_bloc->setState(state);
        m_screen->actionSuite()->button(QStringLiteral("upload"))->click();
        BackendUploadDialog *dialog = waitForDialog<BackendUploadDialog>();
        QVERIFY(dialog);
        // The typed name must be handed over in the BackendUpload event.
        dialog->nameInput()->lineEdit()->setText(QStringLiteral("Attic"));
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        BackendUploadStrategy expected = BackendUploadStrategy::createNew;
        if (id) {
            BackendUploadStrategyDialog *strategy = waitForDialog<BackendUploadStrategyDialog>();
            QVERIFY(strategy);
            // Row 1 stands for updating the existing cloud series.
            QTest::mouseClick(strategy->rows().at(1), Qt::LeftButton);
            expected = BackendUploadStrategy::updateExisting;
        } else {
            QVERIFY(noDialogOpen<BackendUploadStrategyDialog>());
        }
        QTRY_COMPARE(m_bloc->eventsOf<Events::BackendUpload>().size(), 1);
        QCOMPARE(m_bloc->eventsOf<Events::BackendUpload>().first().name, QStringLiteral("Attic"));
        QCOMPARE(m_bloc->eventsOf<Events::BackendUpload>().first().strategy, expected);
    }

    void columnFlow_endsInColumnChange()
    {
        QTest::mouseClick(m_screen->columnButton(), Qt::LeftButton);
        auto *dialog = waitForDialog<MeasurementColumnConfigurationDialog>();
        QVERIFY(dialog);
        // Applied unchanged, so the event must carry the default columns of a fresh state.
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        QTRY_COMPARE(m_bloc->eventsOf<Events::ColumnConfigurationChange>().size(), 1);
        const auto change = m_bloc->eventsOf<Events::ColumnConfigurationChange>().first();
        QCOMPARE(change.selectedColumns, MeasurementSeriesState {}.selectedColumns);
        QCOMPARE(change.selectedLogColumns, MeasurementSeriesState {}.selectedLogColumns);
    }

    void exportFlow_handsOverSelectionOrWholeSeries()
    {
        MeasurementSeriesState state = stateWithSeries(3);
        // The filter hides the first measurement: the export still gets all three.
        state.measurementFilter.from = state.measurementSeries->measurements.at(1).startDateTime;
        QCOMPARE(state.filteredMeasurements().size(), 2);
        // Export ignores the filter: 3 measurements, not the 2 it shows.
        QCOMPARE(MeasurementSeriesScreen::measurementsToExport(state).size(), 3);
        // Selected in reverse order, 2 then 0.
        state.selectedMeasurementIds = {state.measurementSeries->measurements.at(2).id,
                                        state.measurementSeries->measurements.at(0).id};
        const QList<Measurement> selected = MeasurementSeriesScreen::measurementsToExport(state);
        QCOMPARE(selected.size(), 2);
        QCOMPARE(selected.at(0).id, state.measurementSeries->measurements.at(0).id); // series order
        // A state without series exports nothing.
        QVERIFY(MeasurementSeriesScreen::measurementsToExport(MeasurementSeriesState {}).isEmpty());
    }

    void helpFlow_confirmPushesIntroduction()
    {
        QTest::mouseClick(m_screen->helpButton(), Qt::LeftButton);
        auto *dialog = waitForDialog<ConfirmationDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("View the introduction"));
        QCOMPARE(dialog->confirmButton()->text(), QStringLiteral("Yes"));
        // Confirming must push the onboarding route onto the root stack.
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(m_router->rootStack().routeNames(), QStringList {RouteNames::onboarding});
    }

    void helpFlow_screenGoneLogsWarning()
    {
        QStringList warnings;
        // Collects only warnings whose text says the screen is no longer shown.
        Logger::setSink([&warnings](QtMsgType type, const QString &line) {
            if (type == QtWarningMsg && line.contains(QStringLiteral("no longer shown"))) {
                warnings << line;
            }
        });
        QTest::mouseClick(m_screen->helpButton(), Qt::LeftButton);
        auto *dialog = waitForDialog<ConfirmationDialog>();
        QVERIFY(dialog);
        // The dialog outlives the screen; confirming then is expected to log one warning and push
        // no route.
        delete m_screen;
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(warnings.size(), 1);
        // Restores the default sink before the stack check.
        Logger::setSink({});
        QVERIFY(m_router->rootStack().isEmpty());
    }

    void table_rowSelectionBecomesEvent()
    {
        m_bloc->setState(stateWithSeries(3));
        const QString id = m_bloc->state().measurementSeries->measurements.at(1).id;
        // The list's signal must become one MeasurementSelectionUpdate for that measurement.
        Q_EMIT m_screen->measurementList()->selectionToggled(id);
        QTRY_COMPARE(m_bloc->eventsOf<Events::MeasurementSelectionUpdate>().size(), 1);
        QCOMPARE(m_bloc->eventsOf<Events::MeasurementSelectionUpdate>().first().measurement.id, id);
    }

    void table_followsInPlaceChangesOfTheSeries()
    {
        MeasurementSeriesState state = stateWithSeries(3);
        m_bloc->setState(state);
        QCOMPARE(m_screen->measurementList()->measurements().size(), 3);
        // Delete changes the shared series in place and publishes it again.
        state.measurementSeries->measurements.removeFirst();
        // The same state again, now with the shorter list; the table must follow.
        m_bloc->setState(state);
        QCOMPARE(m_screen->measurementList()->measurements().size(), 2);
        state.selectedMeasurementIds = {state.measurementSeries->measurements.at(0).id};
        // Selecting shows the edit panel without changing the rows.
        m_bloc->setState(state);
        QCOMPARE(m_screen->measurementList()->measurements().size(), 2);
        QCOMPARE(m_screen->panelKind(), Panel::editSuite);
    }

    // Merge, Delete and an applied Edit pressed with the keyboard on the panel: the keyboard goes
    // back to the table, with a current row (the merged one after a merge), and not to the
    // window. The state holder carries the events out.
    void panelWork_returnsTheFocusToTheTable_data()
    {
        // Panel button by name; clearing the selection is the main button of the selection panel.
        QTest::addColumn<QString>("button");
        QTest::newRow("merge") << "merge";
        QTest::newRow("delete") << "delete";
        QTest::newRow("edit") << "edit";
        QTest::newRow("clear selection") << "main";
    }
    void panelWork_returnsTheFocusToTheTable()
    {
        QFETCH(QString, button);
        // An image cache is registered for this test, which init does not do.
        ServiceLocator::instance().registerSingleton<ImageCacheService>(
            std::make_shared<InMemoryImageCacheService>());
        m_bloc->forward = true;
        MeasurementSeriesState state = stateWithSeries(4);
        const QList<Measurement> rows = state.measurementSeries->measurements;
        // Two of four rows selected: merging them adds one row, giving five; deleting them leaves
        // two.
        state.selectedMeasurementIds = {rows.at(1).id, rows.at(2).id};
        m_bloc->setState(state);
        QCOMPARE(m_screen->panelKind(), Panel::editSuite);
        // Keyboard focus needs an active window, so the test activates it and waits.
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        FloatingActionButton *pressed = m_screen->actionSuite()->button(button);
        QVERIFY(pressed);
        pressed->setFocus(Qt::TabFocusReason);
        QVERIFY(pressed->hasFocus());
        // Space presses the focused button as a keyboard user would.
        QTest::keyClick(pressed, Qt::Key_Space);
        if (button == QLatin1String("delete")) {
            auto *confirm = waitForDialog<ConfirmationDialog>();
            QVERIFY(confirm);
            confirm->confirmButton()->click();
        } else if (button == QLatin1String("edit")) {
            auto *edit = waitForDialog<MeasurementEditDialog>();
            QVERIFY(edit);
            // Return on the apply button applies the edit.
            QTest::keyClick(edit->applyButton(), Qt::Key_Return);
        }
        MeasurementList *table = m_screen->measurementList();
        // QTRY, as the focus returns only after the events have been handled.
        QTRY_COMPARE(m_window->focusWidget(), table);
        QVERIFY(!table->currentMeasurementId().isEmpty());
        if (button == QLatin1String("merge")) {
            // The merged measurement is added at the end and is the current row.
            QCOMPARE(m_screen->panelKind(), Panel::defaultSuite);
            QCOMPARE(table->measurements().size(), 5);
            QCOMPARE(table->currentMeasurementId(), table->shownMeasurementIds().last());
        } else if (button == QLatin1String("delete")) {
            // QTRY, as the delete runs through the bloc after the confirmation.
            QTRY_COMPARE(table->measurements().size(), 2);
        } else if (button == QLatin1String("edit")) {
            QCOMPARE(m_screen->panelKind(), Panel::editSuite);
            QTRY_COMPARE(m_bloc->eventsOf<Events::MeasurementSelectionEdit>().size(), 1);
        }
    }

    // While a long answer is received the loading text counts its measurements, grouped as the
    // language writes numbers.
    void executing_countsReceivedMeasurements()
    {
        MeasurementSeriesState state = sourceState(Source::serial, Status::executing, 0);
        // 1234 received must read 1,234 in English and 1.234 in German.
        state.receivedMeasurementCount = 1234;
        m_bloc->setState(state);
        QCOMPARE(m_screen->bodyCase(), Body::executing);
        QCOMPARE(m_screen->bodyText(),
                 QStringLiteral("Fetching measurements... (1,234 received)\n") + stopHintEn);
        QVERIFY(m_screen->isBodyBusy());
        // Over an empty table the count is in the body, and the transfer bar stays hidden.
        QVERIFY(m_screen->transferBar()->isHidden());
        LocaleSettings::instance().setLocale(AppLocale::de);
        // QTRY waits until the locale change has been applied.
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::de);
        QCOMPARE(m_screen->bodyText(),
                 QStringLiteral("Messungen werden abgerufen... (1.234 empfangen)\n") + stopHintDe);
        LocaleSettings::instance().setLocale(AppLocale::en);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::en);
        // With zero received the count is left out.
        state.receivedMeasurementCount = 0;
        m_bloc->setState(state);
        QCOMPARE(m_screen->bodyText(), QStringLiteral("Fetching measurements...\n") + stopHintEn);
    }

    // A transfer into a table that has rows (a load merged into them): the bar above the rows
    // counts what has arrived and names the button that stops it, in both languages; it goes
    // when the transfer ends, and a cloud load (no device to disconnect) never shows it.
    void transferIntoRows_barCountsAndNamesTheStop()
    {
        // Three rows keep the table shown while executing, so the count goes to the bar instead of
        // the body.
        MeasurementSeriesState state = sourceState(Source::bluetooth, Status::executing, 3);
        state.lastDeviceCommand = DeviceCommand::loadAllManualLogs;
        state.receivedMeasurementCount = 1234;
        m_bloc->setState(state);
        QCOMPARE(m_screen->bodyCase(), Body::table);
        QWidget *bar = m_screen->transferBar();
        QVERIFY(bar->isVisible());
        // The bar ends at or above the table's top.
        QVERIFY(bar->geometry().bottom() <= m_screen->measurementList()->mapTo(m_screen, QPoint(0, 0)).y());
        QCOMPARE(m_screen->transferTextLabel()->text(),
                 QStringLiteral("Fetching measurements... (1,234 received)"));
        QCOMPARE(m_screen->transferHintLabel()->text(), stopHintEn);
        // The hint must quote the disconnect button's tooltip, so it names the button the user
        // sees.
        QVERIFY(m_screen->transferHintLabel()->text().contains(
            m_screen->actionSuite()->button(QStringLiteral("disconnect"))->toolTip()));
        state.receivedMeasurementCount = 1500;
        m_bloc->setState(state);
        QCOMPARE(m_screen->transferTextLabel()->text(),
                 QStringLiteral("Fetching measurements... (1,500 received)"));
        LocaleSettings::instance().setLocale(AppLocale::de);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::de);
        QCOMPARE(m_screen->transferTextLabel()->text(),
                 QStringLiteral("Messungen werden abgerufen... (1.500 empfangen)"));
        QCOMPARE(m_screen->transferHintLabel()->text(), stopHintDe);
        QVERIFY(m_screen->transferHintLabel()->text().contains(
            m_screen->actionSuite()->button(QStringLiteral("disconnect"))->toolTip()));
        saveScreenshot(m_window.get(), QStringLiteral("workspace_transfer_bar_de"));
        LocaleSettings::instance().setLocale(AppLocale::en);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::en);
        saveScreenshot(m_window.get(), QStringLiteral("workspace_transfer_bar_en"));

        // A finished transfer hides the bar.
        state.dataProviderStatus = Status::executionSucceeded;
        m_bloc->setState(state);
        QVERIFY(bar->isHidden());
        // A cloud load over rows shows no bar.
        m_bloc->setState(sourceState(Source::backend, Status::executing, 3));
        QVERIFY(bar->isHidden());
    }

    void germanTexts()
    {
        LocaleSettings::instance().setLocale(AppLocale::de);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::de);
        // German texts are checked against the translation table by key rather than against
        // literals.
        QCOMPARE(m_screen->titleLabel()->text(), i18n::t(AppLocale::de, u"common.measurements"));
        QCOMPARE(m_screen->bodyText(),
                 i18n::t(AppLocale::de, u"screens.measurementSeriesScreen.noSourceSelected"));
        QCOMPARE(m_screen->actionSuite()->button(QStringLiteral("main"))->toolTip(),
                 i18n::t(AppLocale::de, u"screens.measurementSeriesScreen.selectSource"));
        // The body must no longer read the English text.
        QVERIFY(m_screen->bodyText() != QStringLiteral("No data, please select a source."));
        saveScreenshot(m_window.get(), QStringLiteral("workspace_empty_de"));
        MeasurementSeriesState state = sourceState(Source::bluetooth, Status::unexpectedDisconnect, 0);
        m_bloc->setState(state);
        // The lost-link button uses the retryToConnect text.
        QCOMPARE(m_screen->bodyButton()->text(),
                 i18n::t(AppLocale::de, u"screens.measurementSeriesScreen.retryToConnect"));
        saveScreenshot(m_window.get(), QStringLiteral("workspace_link_lost_de"));
        state = sourceState(Source::serial, Status::connected, 3);
        state.selectedMeasurementIds = {state.measurementSeries->measurements.at(0).id};
        m_bloc->setState(state);
        saveScreenshot(m_window.get(), QStringLiteral("workspace_selection_de"));
        // Back to English, so later tests start in English.
        LocaleSettings::instance().setLocale(AppLocale::en);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::en);
    }
};

// Creates the application and runs initTestCase, then init, each test slot and cleanup in
// declaration order.
QTEST_MAIN(TestMeasurementSeriesScreen)
#include "tst_measurement_series_screen.moc"
