/*
 * Builds the panel shown while a serial or Bluetooth device is the source: a 6 x 5 grid with
 * upload, six command buttons, disconnect, select-all and the main source button. One command
 * table drives both construction and updateFromState(), and each command's enum name serves as its
 * button's key. Clicks start detached coroutines that ask the user a question (integration
 * strategy or confirmation) and then post an event to the bloc. Each coroutine holds its own
 * QPointer to the bloc, so the answer still reaches the bloc after this panel has been rebuilt.
 */
#include "screens/measurement_series_screen/widgets/device_action_suite.h"

#include "config/theme/theme_config.h"
#include "data/model/enum_names.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_bloc.h"
#include "screens/measurement_series_screen/widgets/measurement_series_integration_strategy_dialog.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "util/detached_task.h"
#include "util/logger.h"
#include "widgets/confirmation_dialog.h"

namespace {
// One command button: the command it sends, the i18n key of its tooltip, its icon in
// WorkspaceIcons and its grid cell (row, column).
struct CommandButton
{
    DeviceCommand command;
    const char16_t *toolTipKey;
    const QString *icon;
    int row;
    int column;
};

const std::array<CommandButton, 6> &commandButtons()
{
    // Manual-log buttons stack in column 5, rows 1 to 3, and automatic-log buttons run along row
    // 4, columns 2 to 4. Together with disconnect at (4,0), select-all at (4,1), main at (4,5) and
    // upload at (0,5), they form an L around the main button.
    static const std::array<CommandButton, 6> buttons {{
        {DeviceCommand::deleteManualLogs, u"screens.measurementSeriesScreen.deleteManualLogs",
         &WorkspaceIcons::deleteManualLogs, 1, 5},
        {DeviceCommand::loadLastManualLog, u"screens.measurementSeriesScreen.loadLastManualLog",
         &WorkspaceIcons::loadLastManualLog, 2, 5},
        {DeviceCommand::loadAllManualLogs, u"screens.measurementSeriesScreen.loadAllManualLogs",
         &WorkspaceIcons::loadAllManualLogs, 3, 5},
        {DeviceCommand::deleteAutomaticLogs, u"screens.measurementSeriesScreen.deleteAutomaticLogs",
         &WorkspaceIcons::deleteAutomaticLogs, 4, 2},
        {DeviceCommand::loadLastAutomaticLog, u"screens.measurementSeriesScreen.loadLastAutomaticLog",
         &WorkspaceIcons::loadLastAutomaticLog, 4, 3},
        {DeviceCommand::loadAllAutomaticLogs, u"screens.measurementSeriesScreen.loadAllAutomaticLogs",
         &WorkspaceIcons::loadAllAutomaticLogs, 4, 4},
    }};
    return buttons;
}

bool isDelete(DeviceCommand command)
{
    return command == DeviceCommand::deleteManualLogs || command == DeviceCommand::deleteAutomaticLogs;
}
} // namespace

QString DeviceActionSuite::buttonName(DeviceCommand command)
{
    // The enum name is the button's key, so construction and updateFromState() look up the same
    // button.
    return enumName(command);
}

DeviceActionSuite::DeviceActionSuite(MeasurementSeriesBloc *bloc, Source source, Callback onSourceSelect,
                                     std::optional<Callback> onUpload, QWidget *parent)
    : ActionSuite(bloc, 6, 5, parent)
    , m_source(source)
{
    setObjectName(QStringLiteral("deviceActionSuite"));
    const QColor primary = ThemeConfig::lightTheme().primary;

    addUploadButton(0, 5, onUpload);
    for (const CommandButton &entry : commandButtons()) {
        FloatingActionButton *button
            = addButton(buttonName(entry.command), entry.row, entry.column, FloatingActionButton::Size::small,
                        WorkspaceIcons::icon(*entry.icon, primary), smallButtonBackground(),
                        i18n::t(QStringView(entry.toolTipKey)));
        // Delete icons get a 9 px inset, one pixel more than the 8 px of the load icons.
        button->setIconInset(isDelete(entry.command) ? 9 : 8);
        const DeviceCommand command = entry.command;
        connect(button, &QAbstractButton::clicked, this, [this, command]() {
            // Delete commands go through a confirmation first; the other commands may ask for an
            // integration strategy.
            if (isDelete(command)) {
                runDetached(_showDeleteMeasurementsConfirmationDialog(command),
                            QStringLiteral("delete confirmation"));
            } else {
                runDetached(_sendDeviceCommand(command), QStringLiteral("device command"));
            }
        });
    }

    FloatingActionButton *disconnectButton
        = addButton(QStringLiteral("disconnect"), 4, 0, FloatingActionButton::Size::small,
                    WorkspaceIcons::icon(WorkspaceIcons::close, primary), smallButtonBackground(),
                    i18n::t(u"screens.measurementSeriesScreen.disconnectFromDevice"));
    connect(disconnectButton, &QAbstractButton::clicked, this, [this]() {
        runDetached(_showSourceDisconnectConfirmationDialog(), QStringLiteral("disconnect confirmation"));
    });
    addSelectAllButton(4, 1);

    FloatingActionButton *main = addButton(
        QStringLiteral("main"), 4, 5, FloatingActionButton::Size::regular,
        WorkspaceIcons::icon(source == Source::serial ? WorkspaceIcons::usb : WorkspaceIcons::bluetooth,
                             Qt::white),
        primary, i18n::t(u"screens.measurementSeriesScreen.selectSource"));
    connect(main, &QAbstractButton::clicked, this, [onSourceSelect]() {
        if (onSourceSelect) {
            onSourceSelect();
        }
    });
    updateFromState();
}

void DeviceActionSuite::updateFromState()
{
    updateUploadButton();
    if (!m_bloc) {
        return;
    }
    const MeasurementSeriesState &state = m_bloc->state();
    const bool executing = state.dataProviderStatus == MeasurementSeriesDataProviderStatus::executing
        && !state.isMeasurementSeriesNullOrEmpty();
    for (const CommandButton &entry : commandButtons()) {
        if (isDelete(entry.command)) {
            continue;
        }
        // Delete buttons are skipped, so they never spin. A load button spins only while the
        // device executes that button's command and the series is not empty.
        button(buttonName(entry.command))
            ->setBusy(executing && state.lastDeviceCommand == entry.command,
                      ThemeConfig::lightTheme().primary);
    }
}

QCoro::Task<std::optional<MeasurementSeriesIntegrationStrategy>>
DeviceActionSuite::_askForIntegrationStrategy()
{
    // Over the window, so that the question outlives this panel when the state moves on.
    return MeasurementSeriesIntegrationStrategyDialog::ask(window());
}

// The flows below answer through the state holder, not through this panel: the screen rebuilds
// its panel whenever the state moves on (a measurement arriving from the device, say), and a
// question that is still open must still act on its answer. Only when the workspace itself
// has gone (and its state holder with it) is the answer dropped.

QCoro::Task<> DeviceActionSuite::_sendDeviceCommand(DeviceCommand command)
{
    // The bloc is copied into a local QPointer at the start, because the panel may be gone once
    // the await resumes and m_bloc would then belong to a destroyed object.
    const QPointer<MeasurementSeriesBloc> bloc = m_bloc;
    if (!bloc) {
        co_return;
    }
    // Replace is the default: with no measurements there is nothing to merge with, so no question
    // is asked.
    std::optional<MeasurementSeriesIntegrationStrategy> strategy
        = MeasurementSeriesIntegrationStrategy::replace;
    if (!bloc->state().isMeasurementSeriesNullOrEmpty()) {
        strategy = co_await _askForIntegrationStrategy();
        // An empty answer ends the flow without sending anything.
        if (!strategy) {
            co_return;
        }
    }
    // Checked again after the await, because the bloc may have been destroyed or closed while the
    // question was open.
    if (!bloc || bloc->isClosed()) {
        logWarning() << "Device command" << enumName(command) << "dropped: the panel is no longer shown";
        co_return;
    }
    bloc->add(MeasurementSeriesEvents::DeviceCommandSend {command, strategy});
}

QCoro::Task<> DeviceActionSuite::_showDeleteMeasurementsConfirmationDialog(DeviceCommand command)
{
    const QPointer<MeasurementSeriesBloc> bloc = m_bloc;
    // Only deleteManualLogs picks the manual text; any other command reads the automatic one.
    const QString text = command == DeviceCommand::deleteManualLogs
        ? i18n::t(u"screens.measurementSeriesScreen.deleteManualLogsConfirmation")
        : i18n::t(u"screens.measurementSeriesScreen.deleteAutomaticLogsConfirmation");
    const std::optional<bool> confirmed = co_await ConfirmationDialog::ask(
        window(), i18n::t(u"screens.measurementSeriesScreen.deleteMeasurements"), text, std::nullopt,
        ConfirmationKind::deletion);
    // An empty answer counts as no.
    if (!confirmed.value_or(false)) {
        co_return;
    }
    if (!bloc || bloc->isClosed()) {
        logWarning() << "Device command" << enumName(command) << "dropped: the panel is no longer shown";
        co_return;
    }
    // Unlike loads, deletions are sent without an integration strategy.
    bloc->add(MeasurementSeriesEvents::DeviceCommandSend {command, std::nullopt});
}

QCoro::Task<> DeviceActionSuite::_showSourceDisconnectConfirmationDialog()
{
    const QPointer<MeasurementSeriesBloc> bloc = m_bloc;
    // Asked over the window, like the strategy question, and answered through the bloc copied
    // above.
    const std::optional<bool> confirmed = co_await ConfirmationDialog::ask(
        window(), i18n::t(u"screens.measurementSeriesScreen.disconnectConfirmationTitle"),
        i18n::t(u"screens.measurementSeriesScreen.disconnectConfirmationContent"));
    if (!confirmed.value_or(false)) {
        co_return;
    }
    // As in the other flows, the bloc may have been destroyed or closed while the question was
    // open.
    if (!bloc || bloc->isClosed()) {
        logWarning() << "Disconnect dropped: the panel is no longer shown";
        co_return;
    }
    bloc->add(MeasurementSeriesEvents::SourceDisconnect {});
}
