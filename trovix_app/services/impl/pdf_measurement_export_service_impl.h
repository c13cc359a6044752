#pragma once

#include "services/measurement_export_service.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class BackendDataProvider;
class Clock;

// The A4 report: a head with exporter, date, time and logo; one table with a block of rows per
// measurement (the measurement, its logs, its statistics); and an appendix with the pictures,
// which the serial numbers in the table link to.
class PdfMeasurementExportServiceImpl final : public MeasurementExportService
{
public:
    // Reads a bundled asset by its path ("assets/..."); throws when it is missing.
    using AssetLoader = std::function<QByteArray(const QString &path)>;

    // Looks up BackendDataProvider and the Clock in the service locator. Without a registered
    // backend, pictures stored in the cloud cannot be exported (the export fails with a clear error).
    PdfMeasurementExportServiceImpl();
    PdfMeasurementExportServiceImpl(std::shared_ptr<BackendDataProvider> backend,
                                    std::shared_ptr<Clock> clock, AssetLoader assets, QString logoAsset);

    // A picture that cannot be decoded is left out of the report with a note in its place; the
    // file's notices name the measurement it belongs to.
    QCoro::Task<ExportFile> exportFile(QList<Measurement> measurements, std::optional<UserProfile> user,
                                       AppLocale locale) override;

    // Reads an asset from the application's compiled-in resources.
    static QByteArray loadResourceAsset(const QString &path);

private:
    std::shared_ptr<BackendDataProvider> m_backend;
    std::shared_ptr<Clock> m_clock;
    AssetLoader m_assets;
    QString m_logoAsset;
};
