/*
 * Routes measurement-series work to three holders: the chosen live source, built by a factory as a
 * serial, Bluetooth or backend provider; the local storage provider; and an optional backend
 * provider. updateSource builds the new provider, then forwards its four signals to the
 * repository's own signals, so listeners stay attached to the repository across source changes.
 * Partner lists come from the backend or from storage, depending on setPartnerDataSource, which
 * must run before getPartners. Each operation copies the shared_ptr it uses into a local before
 * awaiting.
 */
#include "data/repository/impl/measurement_series_repository_impl.h"

#include "data/data_provider/impl/backend_measurement_series_data_provider_impl.h"
#include "data/data_provider/impl/bluetooth_measurement_series_data_provider_impl.h"
#include "data/data_provider/impl/serial_measurement_series_data_provider_impl.h"
#include "env.h"
#include "service_locator.h"
#include "util/logger.h"

#include <stdexcept>

// A null argument falls back to the ServiceLocator. The backend is taken only when one is
// registered and otherwise stays null, so cloud calls then fail in backend(). A missing factory
// becomes defaultDataProviderFactory.
MeasurementSeriesRepositoryImpl::MeasurementSeriesRepositoryImpl(std::shared_ptr<StorageDataProvider> storage,
                                                                 std::shared_ptr<BackendDataProvider> backend,
                                                                 MeasurementSeriesDataProviderFactory factory,
                                                                 QObject *parent)
    : MeasurementSeriesRepository(parent)
    , storageDataProvider(storage ? std::move(storage) : locator<StorageDataProvider>())
    , backendDataProvider(backend ? std::move(backend)
                              : ServiceLocator::instance().isRegistered<BackendDataProvider>()
                              ? locator<BackendDataProvider>()
                              : nullptr)
    , m_factory(factory ? std::move(factory) : defaultDataProviderFactory())
{ }

MeasurementSeriesRepositoryImpl::~MeasurementSeriesRepositoryImpl()
{
    // Cuts the four forwarding links before the members, including the provider, are destroyed.
    cancelSubscriptions();
}

MeasurementSeriesDataProviderFactory MeasurementSeriesRepositoryImpl::defaultDataProviderFactory()
{
    return [](Source source, const std::optional<SerialConnectionConfiguration> &serial,
              const std::optional<BluetoothConnectionConfiguration> &bluetooth,
              const std::optional<BackendConnectionConfiguration> &backend)
               -> std::shared_ptr<MeasurementSeriesDataProvider> {
        // Each case dereferences only the configuration of its own source; updateSource has
        // already checked that this one is set.
        switch (source) {
        case Source::serial:
            return std::make_shared<SerialMeasurementSeriesDataProviderImpl>(*serial);
        case Source::bluetooth:
            // Bluetooth sources also get the device Bluetooth settings from the environment,
            // besides the connection configuration.
            return std::make_shared<BluetoothMeasurementSeriesDataProviderImpl>(*bluetooth,
                                                                                env().deviceBluetoothConfig);
        case Source::backend:
            return std::make_shared<BackendMeasurementSeriesDataProviderImpl>(*backend);
        }
        // Reached only for a Source value outside the three named cases, for instance an integer
        // cast to Source.
        throw std::logic_error("Unknown measurement series source");
    };
}

// --- Source -----------------------------------------------------------------------------------

void MeasurementSeriesRepositoryImpl::updateSource(
    Source source, std::optional<SerialConnectionConfiguration> serialConnectionConfiguration,
    std::optional<BluetoothConnectionConfiguration> bluetoothConnectionConfiguration,
    std::optional<BackendConnectionConfiguration> backendConnectionConfiguration)
{
    // Only the configuration that matches `source` counts. For example, source bluetooth with only
    // a serial configuration gives false, throws invalid_argument, and leaves the current provider
    // and its subscriptions untouched.
    const bool configured = (source == Source::serial && serialConnectionConfiguration)
        || (source == Source::bluetooth && bluetoothConnectionConfiguration)
        || (source == Source::backend && backendConnectionConfiguration);
    if (!configured) {
        throw std::invalid_argument("No configuration given for given source Source."
                                    + enumName(source).toStdString());
    }
    // Build first: a source that cannot be built leaves the current one in place.
    std::shared_ptr<MeasurementSeriesDataProvider> next
        = m_factory(source, serialConnectionConfiguration, bluetoothConnectionConfiguration,
                    backendConnectionConfiguration);

    // The old provider's signals are cut before the swap, so once a new source is chosen its
    // emissions can no longer reach the repository's streams.
    cancelSubscriptions();
    // The previous source is dropped, not disconnected (the workspace disconnects it first).
    m_dataProvider = std::move(next);
    MeasurementSeriesDataProvider *provider = m_dataProvider.get();
    // Slots 0 to 3 hold exactly these forwarding links, which cancelSubscriptions later
    // disconnects as a set.
    m_subscriptions[0] = QObject::connect(provider, &MeasurementSeriesDataProvider::dataStream, this,
                                          &MeasurementSeriesRepository::measurementSeriesStream);
    m_subscriptions[1] = QObject::connect(provider, &MeasurementSeriesDataProvider::onlineDataStream, this,
                                          &MeasurementSeriesRepository::onlineMeasurementSeriesStream);
    m_subscriptions[2] = QObject::connect(provider, &MeasurementSeriesDataProvider::statusStream, this,
                                          &MeasurementSeriesRepository::dataProviderStatusStream);
    m_subscriptions[3]
        = QObject::connect(provider, &MeasurementSeriesDataProvider::receivedMeasurementsStream, this,
                           &MeasurementSeriesRepository::receivedMeasurementsStream);
}

void MeasurementSeriesRepositoryImpl::cancelSubscriptions()
{
    for (QMetaObject::Connection &subscription : m_subscriptions) {
        QObject::disconnect(subscription);
        // Resetting to an empty connection makes a second call (the destructor after updateSource)
        // a harmless no-op.
        subscription = {};
    }
}

// The operations hold the provider they started on, so a source replaced meanwhile lives until
// its running operation has finished.
QCoro::Task<> MeasurementSeriesRepositoryImpl::connect()
{
    const std::shared_ptr<MeasurementSeriesDataProvider> provider = m_dataProvider;
    if (!provider) {
        // With no chosen source this only logs and returns normally; the caller sees no error.
        logWarning() << "Cannot connect, no measurement series source chosen";
        co_return;
    }
    co_await provider->connect();
}

QCoro::Task<> MeasurementSeriesRepositoryImpl::disconnect()
{
    const std::shared_ptr<MeasurementSeriesDataProvider> provider = m_dataProvider;
    if (!provider) {
        logWarning() << "Cannot disconnect, no measurement series source chosen";
        co_return;
    }
    co_await provider->disconnect();
}

QCoro::Task<> MeasurementSeriesRepositoryImpl::sendCommand(DeviceCommand command)
{
    const std::shared_ptr<MeasurementSeriesDataProvider> provider = m_dataProvider;
    if (!provider) {
        // enumName puts the command's readable name into the warning.
        logWarning() << "Cannot send command " + enumName(command) + ", no measurement series source chosen";
        co_return;
    }
    co_await provider->sendCommand(command);
}

// --- Partners ---------------------------------------------------------------------------------

void MeasurementSeriesRepositoryImpl::setPartnerDataSource(bool signedIn)
{
    if (signedIn) {
        // backend() throws logic_error when no backend exists; the partner source then stays as it
        // was.
        _partnerDataProvider = backend();
    } else {
        _partnerDataProvider = storageDataProvider;
    }
}

QCoro::Task<QList<Partner>> MeasurementSeriesRepositoryImpl::getPartners(int page, int size)
{
    const std::shared_ptr<PartnerDataProvider> partners = _partnerDataProvider;
    // Null until setPartnerDataSource has run at least once.
    if (!partners) {
        throw std::logic_error("No partner source set");
    }
    auto answer = co_await partners->getPartners(page, size);
    // Only the first part of the answer, the partner list, is returned; the rest is dropped.
    co_return answer.first;
}

// --- Local storage ----------------------------------------------------------------------------

QCoro::Task<std::optional<MeasurementSeries>> MeasurementSeriesRepositoryImpl::getStoredMeasurementSeries()
{
    // The local copy keeps the storage provider alive across the await, in the same way as the
    // other storage operations below.
    const auto storage = storageDataProvider;
    co_return co_await storage->getMeasurementSeries();
}

QCoro::Task<StoredMeasurementSeries> MeasurementSeriesRepositoryImpl::readStoredMeasurementSeries()
{
    const auto storage = storageDataProvider;
    co_return co_await storage->readMeasurementSeries();
}

QCoro::Task<> MeasurementSeriesRepositoryImpl::saveMeasurementSeries(MeasurementSeries series)
{
    const auto storage = storageDataProvider;
    co_await storage->saveMeasurementSeries(std::move(series));
}

QCoro::Task<> MeasurementSeriesRepositoryImpl::deleteStoredMeasurementSeries()
{
    const auto storage = storageDataProvider;
    co_await storage->clearMeasurementSeries();
}

QCoro::Task<QList<MeasurementColumn>> MeasurementSeriesRepositoryImpl::getStoredMeasurementColumns()
{
    const auto storage = storageDataProvider;
    co_return co_await storage->getMeasurementColumns();
}

QCoro::Task<> MeasurementSeriesRepositoryImpl::saveMeasurementColumns(QList<MeasurementColumn> columns)
{
    const auto storage = storageDataProvider;
    co_await storage->saveMeasurementColumns(std::move(columns));
}

QCoro::Task<QList<MeasurementLogColumn>> MeasurementSeriesRepositoryImpl::getStoredMeasurementLogColumns()
{
    const auto storage = storageDataProvider;
    co_return co_await storage->getMeasurementLogColumns();
}

QCoro::Task<> MeasurementSeriesRepositoryImpl::saveMeasurementLogColumns(QList<MeasurementLogColumn> columns)
{
    const auto storage = storageDataProvider;
    co_await storage->saveMeasurementLogColumns(std::move(columns));
}

QCoro::Task<std::optional<int>> MeasurementSeriesRepositoryImpl::getStoredLastUsedBaudRate()
{
    const auto storage = storageDataProvider;
    co_return co_await storage->getLastUsedBaudRate();
}

QCoro::Task<> MeasurementSeriesRepositoryImpl::saveLastUsedBaudRate(int rate)
{
    const auto storage = storageDataProvider;
    co_await storage->saveLastUsedBaudRate(rate);
}

// --- Cloud ------------------------------------------------------------------------------------

std::shared_ptr<BackendDataProvider> MeasurementSeriesRepositoryImpl::backend() const
{
    // Null when none was passed in and none was registered at construction. Every cloud operation
    // goes through here, so it fails with logic_error instead of dereferencing null.
    if (!backendDataProvider) {
        throw std::logic_error("No backend is available in this build");
    }
    return backendDataProvider;
}

QCoro::Task<trovix::api::PageMeasurementSeries>
MeasurementSeriesRepositoryImpl::getMeasurementSeriesPage(int page, int size)
{
    // Resolved before the await, so a missing backend throws at once and the provider stays alive
    // until the call ends.
    const auto provider = backend();
    co_return co_await provider->getMeasurementSeriesPage(page, size);
}

QCoro::Task<QList<trovix::api::Measurement>> MeasurementSeriesRepositoryImpl::getCloudMeasurements(QString id)
{
    const auto provider = backend();
    co_return co_await provider->getMeasurementSeriesMeasurements(std::move(id));
}

QCoro::Task<std::optional<QString>> MeasurementSeriesRepositoryImpl::getStoredLostUploadRecord()
{
    const auto storage = storageDataProvider;
    co_return co_await storage->getLostUploadRecord();
}

QCoro::Task<> MeasurementSeriesRepositoryImpl::saveLostUploadRecord(QString record)
{
    const auto storage = storageDataProvider;
    co_await storage->saveLostUploadRecord(std::move(record));
}

QCoro::Task<trovix::api::MeasurementSeries>
MeasurementSeriesRepositoryImpl::uploadMeasurementSeries(MeasurementSeries series, QString name)
{
    const auto provider = backend();
    co_return co_await provider->createMeasurementSeries(std::move(series), std::move(name));
}

QCoro::Task<trovix::api::FileUpload> MeasurementSeriesRepositoryImpl::uploadImage(QByteArray bytes,
                                                                                  QString mimeType)
{
    const auto provider = backend();
    co_return co_await provider->uploadFile(std::move(bytes), std::move(mimeType));
}

QCoro::Task<> MeasurementSeriesRepositoryImpl::deleteMeasurementSeries(QString id)
{
    const auto provider = backend();
    co_await provider->deleteMeasurementSeries(std::move(id));
}

QCoro::Task<QByteArray> MeasurementSeriesRepositoryImpl::getImage(QString id)
{
    const auto provider = backend();
    co_return co_await provider->getImage(std::move(id));
}
