#pragma once

#include "data/data_provider/backend_data_provider.h"
#include "data/data_provider/measurement_series_data_provider.h"
#include "data/data_provider/storage_data_provider.h"
#include "data/repository/measurement_series_repository.h"

#include <QMetaObject>

#include <array>
#include <functional>
#include <memory>

// Builds the provider of a source from its configuration (the one of the source is present).
using MeasurementSeriesDataProviderFactory = std::function<std::shared_ptr<MeasurementSeriesDataProvider>(
    Source, const std::optional<SerialConnectionConfiguration> &,
    const std::optional<BluetoothConnectionConfiguration> &,
    const std::optional<BackendConnectionConfiguration> &)>;

// MeasurementSeriesRepository over the registered StorageDataProvider and BackendDataProvider.
// It holds nothing of its own but the current source and its three subscriptions.
//
// A replaced source is released as soon as no operation on it is still running, which closes
// its port or link; its events are no longer forwarded from the moment it is replaced.
class MeasurementSeriesRepositoryImpl : public MeasurementSeriesRepository
{
    Q_OBJECT
public:
    // Without arguments the providers are taken from the ServiceLocator (the backend only when
    // one is registered) and sources are built by defaultDataProviderFactory().
    explicit MeasurementSeriesRepositoryImpl(std::shared_ptr<StorageDataProvider> storageDataProvider
                                             = nullptr,
                                             std::shared_ptr<BackendDataProvider> backendDataProvider
                                             = nullptr,
                                             MeasurementSeriesDataProviderFactory factory = nullptr,
                                             QObject *parent = nullptr);
    ~MeasurementSeriesRepositoryImpl() override;

    // The serial, Bluetooth LE and cloud providers of the product.
    static MeasurementSeriesDataProviderFactory defaultDataProviderFactory();

    void updateSource(Source source,
                      std::optional<SerialConnectionConfiguration> serialConnectionConfiguration,
                      std::optional<BluetoothConnectionConfiguration> bluetoothConnectionConfiguration,
                      std::optional<BackendConnectionConfiguration> backendConnectionConfiguration) override;

    QCoro::Task<> connect() override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<> sendCommand(DeviceCommand command) override;

    void setPartnerDataSource(bool signedIn) override;
    QCoro::Task<QList<Partner>> getPartners(int page, int size) override;

    QCoro::Task<std::optional<MeasurementSeries>> getStoredMeasurementSeries() override;
    QCoro::Task<StoredMeasurementSeries> readStoredMeasurementSeries() override;
    QCoro::Task<> saveMeasurementSeries(MeasurementSeries series) override;
    QCoro::Task<> deleteStoredMeasurementSeries() override;
    QCoro::Task<QList<MeasurementColumn>> getStoredMeasurementColumns() override;
    QCoro::Task<> saveMeasurementColumns(QList<MeasurementColumn> columns) override;
    QCoro::Task<QList<MeasurementLogColumn>> getStoredMeasurementLogColumns() override;
    QCoro::Task<> saveMeasurementLogColumns(QList<MeasurementLogColumn> columns) override;
    QCoro::Task<std::optional<int>> getStoredLastUsedBaudRate() override;
    QCoro::Task<> saveLastUsedBaudRate(int rate) override;
    QCoro::Task<std::optional<QString>> getStoredLostUploadRecord() override;
    QCoro::Task<> saveLostUploadRecord(QString record) override;

    QCoro::Task<trovix::api::PageMeasurementSeries> getMeasurementSeriesPage(int page, int size) override;
    QCoro::Task<> deleteMeasurementSeries(QString id) override;
    QCoro::Task<QList<trovix::api::Measurement>> getCloudMeasurements(QString id) override;
    QCoro::Task<trovix::api::MeasurementSeries> uploadMeasurementSeries(MeasurementSeries series,
                                                                        QString name) override;
    QCoro::Task<trovix::api::FileUpload> uploadImage(QByteArray bytes, QString mimeType) override;
    QCoro::Task<QByteArray> getImage(QString id) override;

    // The current source, for diagnostics and tests.
    MeasurementSeriesDataProvider *dataProvider() const { return m_dataProvider.get(); }

private:
    std::shared_ptr<BackendDataProvider> backend() const;
    void cancelSubscriptions();

    std::shared_ptr<StorageDataProvider> storageDataProvider;
    std::shared_ptr<BackendDataProvider> backendDataProvider;
    std::shared_ptr<PartnerDataProvider> _partnerDataProvider;
    MeasurementSeriesDataProviderFactory m_factory;
    std::shared_ptr<MeasurementSeriesDataProvider> m_dataProvider;
    std::array<QMetaObject::Connection, 4> m_subscriptions;
};
