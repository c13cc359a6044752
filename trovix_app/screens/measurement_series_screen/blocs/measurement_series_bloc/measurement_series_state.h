#pragma once

#include "data/model/backend_connection_configuration.h"
#include "data/model/bluetooth_connection_configuration.h"
#include "data/model/device_command.h"
#include "data/model/measurement_column.h"
#include "data/model/measurement_filter.h"
#include "data/model/measurement_log_column.h"
#include "data/model/measurement_series.h"
#include "data/model/measurement_series_data_provider_status.h"
#include "data/model/measurement_series_integration_strategy.h"
#include "data/model/serial_connection_configuration.h"
#include "data/model/source.h"
#include "data/model/user_profile.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// State of the cloud upload: initial until the first upload, uploading while one runs, then
// success or error until the next one starts. successReplacedNotRemoved: the series was
// created, but the cloud series it replaces could not be removed (both are in the cloud now).
// outcomeUnknown: the creation got no readable answer, so the series may be in the cloud;
// the next upload looks for it first (and stops with this status while it cannot).
enum class BackendUploadStatus { initial, uploading, success, error, successReplacedNotRemoved, outcomeUnknown };

template<> struct EnumNames<BackendUploadStatus>
{
    static constexpr std::array<std::u16string_view, 6> names {
        u"initial", u"uploading", u"success", u"error", u"successReplacedNotRemoved", u"outcomeUnknown"};
};

// What the workspace shows. Every published state is a new value, so views rebuild on each.
//
// The working series is shared: states published one after the other may hold the same series
// object, which delete, merge and edit change in place before they publish again; replace,
// merge of a received series, the online join and a sign-out publish a new series object. The
// selection and column lists of a published state are never changed afterwards.
struct MeasurementSeriesState
{
    // The working series; none before anything was loaded or after everything was deleted.
    std::shared_ptr<MeasurementSeries> measurementSeries;
    // Ids of the selected measurements, in the order in which they were selected.
    QList<QString> selectedMeasurementIds;
    // The source in use; none until the user chooses one and after a disconnect.
    std::optional<Source> source;
    // Configurations of the last change to each kind of source (kept once set).
    std::optional<SerialConnectionConfiguration> serialConnectionConfiguration;
    std::optional<BluetoothConnectionConfiguration> bluetoothConnectionConfiguration;
    std::optional<BackendConnectionConfiguration> backendConnectionConfiguration;
    // The last status the source reported; none until it reported one.
    std::optional<MeasurementSeriesDataProviderStatus> dataProviderStatus;
    // The last load or delete command sent (used by retry and the busy indicator).
    std::optional<DeviceCommand> lastDeviceCommand;
    // While a device answer is received: how many of its measurements have arrived so far.
    int receivedMeasurementCount = 0;
    // How the next series of the source is integrated.
    MeasurementSeriesIntegrationStrategy nextMeasurementSeriesIntegrationStrategy
        = MeasurementSeriesIntegrationStrategy::replace;
    BackendUploadStatus backendUploadStatus = BackendUploadStatus::initial;
    // The table's filter; starts empty on every start of the application.
    MeasurementFilter measurementFilter;
    // Visible columns, in enum order.
    QList<MeasurementColumn> selectedColumns {MeasurementColumn::serialNumber,
                                              MeasurementColumn::additionalData, MeasurementColumn::start,
                                              MeasurementColumn::logCount};
    QList<MeasurementLogColumn> selectedLogColumns {
        MeasurementLogColumn::pos,         MeasurementLogColumn::time, MeasurementLogColumn::moisture,
        MeasurementLogColumn::temperature, MeasurementLogColumn::bulk, MeasurementLogColumn::atro};
    // The signed-in user, none while signed out.
    std::optional<UserProfile> currentUser;
    // Why the last save of the working series on this computer failed (the system's text); none
    // while the stored series is what the workspace shows. Set until a save succeeds.
    std::optional<QString> localSaveError;
    // While a save asked for again (LocalSaveRetry) runs.
    bool localSaveRetrying = false;
    // While the stored series is read at start-up: the workspace shows that it is loading.
    bool loadingStoredSeries = false;

    // No series, or a series without measurements.
    bool isMeasurementSeriesNullOrEmpty() const;
    // The measurements that match the filter, in series order. With an empty filter this is
    // the series' own list (shared with it, so isSharedWith() tells whether it changed).
    QList<Measurement> filteredMeasurements() const;
    // The selected measurements in series order (not selection order); the filter does not
    // apply, so a selected measurement hidden by it still counts.
    QList<Measurement> selectedMeasurements() const;
    // Whether selectedMeasurements() would be non-empty, without copying any measurement.
    bool hasSelectedMeasurements() const;
    bool isSelected(const QString &measurementId) const
    {
        return selectedMeasurementIds.contains(measurementId);
    }
    // The advertised name of the Bluetooth device or the serial line of the current source;
    // none otherwise (views show "-").
    std::optional<QString> sourceDeviceName() const;
};
