#pragma once

#include "data/model/device_command.h"
#include "data/model/measurement_series_integration_strategy.h"
#include "data/model/source.h"
#include "screens/measurement_series_screen/widgets/action_suite.h"

#include <QCoroTask>

// The panel while a meter is connected: the commands of the manual memory in a column above
// the main button, those of the automatic memory in the row to its left, and disconnect,
// select-all and upload. Load commands with measurements in the table first ask whether to
// replace or merge; delete commands and disconnect ask for confirmation.
class DeviceActionSuite : public ActionSuite
{
    Q_OBJECT
public:
    DeviceActionSuite(MeasurementSeriesBloc *bloc, Source source, Callback onSourceSelect,
                      std::optional<Callback> onUpload, QWidget *parent = nullptr);

    Source source() const { return m_source; }
    // The button name of a command ("loadAllManualLogs").
    static QString buttonName(DeviceCommand command);

    void updateFromState() override;

private:
    QCoro::Task<> _sendDeviceCommand(DeviceCommand command);
    QCoro::Task<std::optional<MeasurementSeriesIntegrationStrategy>> _askForIntegrationStrategy();
    QCoro::Task<> _showDeleteMeasurementsConfirmationDialog(DeviceCommand command);
    QCoro::Task<> _showSourceDisconnectConfirmationDialog();

    Source m_source;
};
