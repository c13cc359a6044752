#pragma once

#include "data/model/backend_connection_configuration.h"
#include "data/model/backend_upload_strategy.h"
#include "data/model/bluetooth_connection_configuration.h"
#include "data/model/device_command.h"
#include "data/model/image_info.h"
#include "data/model/measurement.h"
#include "data/model/measurement_column.h"
#include "data/model/measurement_filter.h"
#include "data/model/measurement_log_column.h"
#include "data/model/measurement_series.h"
#include "data/model/measurement_series_data_provider_status.h"
#include "data/model/measurement_series_integration_strategy.h"
#include "data/model/partner.h"
#include "data/model/serial_connection_configuration.h"
#include "data/model/source.h"
#include "data/model/user_profile.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

// The events of MeasurementSeriesBloc. Events only carry data; views and subscriptions add
// them, the state holder handles each in a handler of its own.
namespace MeasurementSeriesEvents {

// Added once by the workspace route right after it creates the state holder: restores the
// stored series and columns and takes over the signed-in user.
struct Init
{
};

// From the repository's streams.
struct MeasurementSeriesReceived
{
    MeasurementSeries measurementSeries;
};
struct OnlineMeasurementSeriesReceived
{
    MeasurementSeries measurementSeries;
};
struct DataProviderStatusUpdate
{
    MeasurementSeriesDataProviderStatus status;
};
// From MeasurementSeriesRepository::receivedMeasurementsStream: an answer's progress.
struct ReceivedMeasurementsUpdate
{
    int count = 0;
};
// From AuthRepository::userStream: the new profile, none after a sign-out.
struct UserChanged
{
    std::optional<UserProfile> user;
};

// Toggles the measurement in the selection.
struct MeasurementSelectionUpdate
{
    Measurement measurement;
};
struct MeasurementSelectionClear
{
};
// Deletes the selected measurements from the working series (after the user confirmed).
struct MeasurementSelectionDelete
{
};
// Appends one measurement made of the selected ones.
struct MeasurementSelectionMerge
{
};
struct MeasurementSelectionCopyToClipboard
{
};
// The edit dialog's result: each value applies only when its flag is set (a none value with
// the flag set clears the field).
struct MeasurementSelectionEdit
{
    std::optional<QString> additionalData;
    bool additionalDataChanged = false;
    std::optional<Partner> partner;
    bool partnerChanged = false;
    std::optional<ImageInfo> image;
    bool imageChanged = false;
};
// Selects every measurement of the working series, hidden ones included.
struct MeasurementSelectAll
{
};
struct ColumnConfigurationChange
{
    QList<MeasurementColumn> selectedColumns;
    QList<MeasurementLogColumn> selectedLogColumns;
};
struct FilterChange
{
    MeasurementFilter measurementFilter;
};

// Switches to another source; carries exactly the configuration of its source.
struct SourceChange
{
    Source source;
    std::optional<SerialConnectionConfiguration> serialConnectionConfiguration;
    std::optional<BluetoothConnectionConfiguration> bluetoothConnectionConfiguration;
    std::optional<BackendConnectionConfiguration> backendConnectionConfiguration;
    std::optional<MeasurementSeriesIntegrationStrategy> integrationStrategy;
};
// Disconnects and connects the current source again (after a failed or lost connection).
struct SourceReconnect
{
};
struct SourceDisconnect
{
};
struct DeviceCommandSend
{
    DeviceCommand deviceCommand;
    std::optional<MeasurementSeriesIntegrationStrategy> integrationStrategy;
};
// Sends the last load or delete command again (after a failed or timed-out command).
struct LastCommandRetry
{
};
// Saves the working series on this computer again (after a failed save).
struct LocalSaveRetry
{
};
struct BackendUpload
{
    QString name;
    BackendUploadStrategy strategy;
};

} // namespace MeasurementSeriesEvents

// Every event of the workspace, in the order in which the handlers are registered.
using MeasurementSeriesEvent = std::variant<
    MeasurementSeriesEvents::Init, MeasurementSeriesEvents::MeasurementSeriesReceived,
    MeasurementSeriesEvents::OnlineMeasurementSeriesReceived,
    MeasurementSeriesEvents::DataProviderStatusUpdate, MeasurementSeriesEvents::ReceivedMeasurementsUpdate,
    MeasurementSeriesEvents::UserChanged,
    MeasurementSeriesEvents::MeasurementSelectionUpdate, MeasurementSeriesEvents::MeasurementSelectionClear,
    MeasurementSeriesEvents::MeasurementSelectionDelete, MeasurementSeriesEvents::MeasurementSelectionMerge,
    MeasurementSeriesEvents::MeasurementSelectionCopyToClipboard,
    MeasurementSeriesEvents::MeasurementSelectionEdit, MeasurementSeriesEvents::MeasurementSelectAll,
    MeasurementSeriesEvents::ColumnConfigurationChange, MeasurementSeriesEvents::FilterChange,
    MeasurementSeriesEvents::SourceChange, MeasurementSeriesEvents::SourceReconnect,
    MeasurementSeriesEvents::SourceDisconnect, MeasurementSeriesEvents::DeviceCommandSend,
    MeasurementSeriesEvents::LastCommandRetry, MeasurementSeriesEvents::LocalSaveRetry,
    MeasurementSeriesEvents::BackendUpload>;
