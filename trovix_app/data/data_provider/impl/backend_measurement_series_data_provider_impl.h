#pragma once

#include "data/data_provider/measurement_series_data_provider.h"
#include "data/model/backend_connection_configuration.h"

#include <memory>

namespace trovix::api {
class TrovixApi;
}

// The cloud source: one series stored at the backend. Connecting loads all its measurements in
// one request and publishes them as one series; the source takes no device commands. The
// outcome of connect() is told by the status stream alone.
class BackendMeasurementSeriesDataProviderImpl : public MeasurementSeriesDataProvider
{
    Q_OBJECT
public:
    // The size of the one page that holds the whole series.
    static constexpr int wholeSeriesPageSize = 2147483647;

    // Without a client the registered TrovixApi is used.
    explicit BackendMeasurementSeriesDataProviderImpl(BackendConnectionConfiguration configuration,
                                                      std::shared_ptr<trovix::api::TrovixApi> api = nullptr,
                                                      QObject *parent = nullptr);

    // connecting, then the series and connected; or connectionFailed without a series when the
    // request fails, the page has no content, is not complete, or a measurement cannot be read.
    QCoro::Task<> connect() override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<> sendCommand(DeviceCommand command) override;

    const BackendConnectionConfiguration &configuration() const noexcept { return m_configuration; }

private:
    void _updateStatus(MeasurementSeriesDataProviderStatus status);

    std::shared_ptr<trovix::api::TrovixApi> m_api;
    BackendConnectionConfiguration m_configuration;
};
