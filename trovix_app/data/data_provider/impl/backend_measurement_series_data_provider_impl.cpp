/*
 * Provides a cloud measurement source: connect() fetches every measurement of the configured
 * backend series in one page, checks that the page is complete and publishes the result as a
 * single MeasurementSeries. Progress and outcome go out only as signals: statusStream carries
 * connecting followed by connected or connectionFailed, and dataStream carries the series.
 * disconnect() and sendCommand() do nothing.
 */
#include "data/data_provider/impl/backend_measurement_series_data_provider_impl.h"

#include "extensions/api_extensions.h"
#include "service_locator.h"
#include "util/logger.h"
#include "util/uncaught_error.h"

#include "trovix_api/trovix_api.h"

#include <QPointer>

#include <stdexcept>

namespace api = trovix::api;

// A null client falls back to the TrovixApi registered with the service locator.
BackendMeasurementSeriesDataProviderImpl::BackendMeasurementSeriesDataProviderImpl(
    BackendConnectionConfiguration configuration, std::shared_ptr<api::TrovixApi> client, QObject *parent)
    : MeasurementSeriesDataProvider(parent)
    , m_api(client ? std::move(client) : locator<api::TrovixApi>())
    , m_configuration(std::move(configuration))
{ }

void BackendMeasurementSeriesDataProviderImpl::_updateStatus(MeasurementSeriesDataProviderStatus status)
{
    Q_EMIT statusStream(status);
}

QCoro::Task<> BackendMeasurementSeriesDataProviderImpl::connect()
{
    // The guard, the client and the chosen series are all taken before the first suspension. After
    // resuming, the code relies only on these copies and on `self`.
    QPointer<BackendMeasurementSeriesDataProviderImpl> self(this);
    const std::shared_ptr<api::TrovixApi> client = m_api;
    const api::MeasurementSeries chosen = m_configuration.measurementSeries;
    // Emitted synchronously, before any request is sent.
    _updateStatus(MeasurementSeriesDataProviderStatus::connecting);

    std::optional<MeasurementSeries> loaded;
    try {
        const api::MeasurementSeriesApi seriesApi = client->getMeasurementSeriesApi();
        // HTTP client errors are not converted here. Every failure lands in the catch-all below.
        const api::ApiResponse<api::PageMeasurement> response
            = co_await seriesApi.getMeasurementSeriesMeasurements(chosen.id(), wholeSeriesPageSize);
        if (!response.data) {
            throw std::runtime_error("The backend answered without a page of measurements");
        }
        const api::PageMeasurement &page = *response.data;
        if (!page.content()) {
            throw std::runtime_error("The page of measurements has no content");
        }
        const QList<api::Measurement> &content = *page.content();
        // A shortened series must never become the working series: an upload that updates
        // the cloud series would replace the complete one with it.
        if (!page.last().value_or(false)
            || (page.totalElements() && *page.totalElements() > content.size())) {
            // The message reports what arrived. For example, 10 measurements of 12 on a page
            // marked as not last reads "(10 of 12, last: false)".
            throw std::runtime_error(
                QStringLiteral("The page of measurements is not complete (%1 of %2, last: %3)")
                    .arg(content.size())
                    .arg(page.totalElements() ? QString::number(*page.totalElements())
                                              : QStringLiteral("unknown"))
                    .arg(page.last() ? (*page.last() ? "true" : "false") : "absent")
                    .toStdString());
        }
        MeasurementSeries series;
        series.id = chosen.id();
        series.name = chosen.name();
        series.measurements.reserve(content.size());
        for (const api::Measurement &measurement : content) {
            series.measurements.append(ApiExtensions::measurementFromApi(measurement));
        }
        loaded = std::move(series);
    } catch (...) {
        // The provider was destroyed while waiting, so nothing is logged or emitted.
        if (!self) {
            co_return;
        }
        logError() << "Error while fetching measurement series, error: "
                + UncaughtError::describe(std::current_exception());
        _updateStatus(MeasurementSeriesDataProviderStatus::connectionFailed);
        co_return;
    }
    if (!self) {
        co_return;
    }
    // The series is emitted before connected, so listeners already hold the data when the status
    // arrives.
    Q_EMIT dataStream(*loaded);
    _updateStatus(MeasurementSeriesDataProviderStatus::connected);
}

QCoro::Task<> BackendMeasurementSeriesDataProviderImpl::disconnect()
{
    co_return;
}

QCoro::Task<> BackendMeasurementSeriesDataProviderImpl::sendCommand(DeviceCommand)
{
    co_return;
}
