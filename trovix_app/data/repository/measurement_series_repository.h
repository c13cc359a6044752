#pragma once

#include "data/data_provider/storage_data_provider.h"
#include "data/model/backend_connection_configuration.h"
#include "data/model/bluetooth_connection_configuration.h"
#include "data/model/device_command.h"
#include "data/model/measurement_column.h"
#include "data/model/measurement_log_column.h"
#include "data/model/measurement_series.h"
#include "data/model/measurement_series_data_provider_status.h"
#include "data/model/partner.h"
#include "data/model/serial_connection_configuration.h"
#include "data/model/source.h"

#include "trovix_api/model/measurement_records.h"
#include "trovix_api/model/page_records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>

#include <optional>

// The single door through which the workspace and its dialogs reach measurement data: the
// current source (serial, Bluetooth LE or the cloud), the locally stored series and column
// choices, the last baud rate, the partners for the drop-downs and the cloud operations.
//
// The three stream signals exist for the life of the repository and carry the events of
// whichever source is current, so listeners never resubscribe after a source change.
class MeasurementSeriesRepository : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~MeasurementSeriesRepository() override = default;

    // Switches the current source. Fails with std::invalid_argument ("No configuration given
    // for given source Source.<name>") when the source's own configuration is missing; nothing
    // changes then. The new source is not connected yet.
    virtual void
    updateSource(Source source, std::optional<SerialConnectionConfiguration> serialConnectionConfiguration,
                 std::optional<BluetoothConnectionConfiguration> bluetoothConnectionConfiguration,
                 std::optional<BackendConnectionConfiguration> backendConnectionConfiguration)
        = 0;

    // The current source's operations; their errors reach the caller. Without a source each one
    // logs a warning and completes.
    virtual QCoro::Task<> connect() = 0;
    virtual QCoro::Task<> disconnect() = 0;
    virtual QCoro::Task<> sendCommand(DeviceCommand command) = 0;

    // The partner source: the backend when a user is signed in, the local store otherwise.
    virtual void setPartnerDataSource(bool signedIn) = 0;
    // The partners of one page (the drop-downs ask for page 0 with size 2147483647: all).
    virtual QCoro::Task<QList<Partner>> getPartners(int page, int size) = 0;

    // Local storage.
    virtual QCoro::Task<std::optional<MeasurementSeries>> getStoredMeasurementSeries() = 0;
    // The stored series with the store's word on whether measurements that could not be read
    // were left out (StorageDataProvider::readMeasurementSeries).
    virtual QCoro::Task<StoredMeasurementSeries> readStoredMeasurementSeries()
    {
        // No temporaries in the awaiting expression: GCC 12 mishandles their lifetime there.
        std::optional<MeasurementSeries> series = co_await getStoredMeasurementSeries();
        co_return StoredMeasurementSeries {std::move(series), false, 0, {}};
    }
    virtual QCoro::Task<> saveMeasurementSeries(MeasurementSeries series) = 0;
    virtual QCoro::Task<> deleteStoredMeasurementSeries() = 0;
    virtual QCoro::Task<QList<MeasurementColumn>> getStoredMeasurementColumns() = 0;
    virtual QCoro::Task<> saveMeasurementColumns(QList<MeasurementColumn> columns) = 0;
    virtual QCoro::Task<QList<MeasurementLogColumn>> getStoredMeasurementLogColumns() = 0;
    virtual QCoro::Task<> saveMeasurementLogColumns(QList<MeasurementLogColumn> columns) = 0;
    virtual QCoro::Task<std::optional<int>> getStoredLastUsedBaudRate() = 0;
    virtual QCoro::Task<> saveLastUsedBaudRate(int rate) = 0;

    // Cloud operations (the backend's; its errors, HttpException among them, reach the caller).
    virtual QCoro::Task<trovix::api::PageMeasurementSeries> getMeasurementSeriesPage(int page, int size) = 0;
    virtual QCoro::Task<> deleteMeasurementSeries(QString id) = 0;
    // Creates the series in the backend under `name`; answers the created series record.
    virtual QCoro::Task<trovix::api::MeasurementSeries> uploadMeasurementSeries(MeasurementSeries series,
                                                                                QString name)
        = 0;
    virtual QCoro::Task<trovix::api::FileUpload> uploadImage(QByteArray bytes, QString mimeType) = 0;
    virtual QCoro::Task<QByteArray> getImage(QString id) = 0;

Q_SIGNALS:
    // The series answered by the current source.
    void measurementSeriesStream(const MeasurementSeries &series);
    // The series the device sent on its own.
    void onlineMeasurementSeriesStream(const MeasurementSeries &series);
    // The current source's statuses.
    void dataProviderStatusStream(MeasurementSeriesDataProviderStatus status);
    // While the current source's answer is received: its measurements received so far.
    void receivedMeasurementsStream(int count);
};
