#pragma once

#include "services/measurement_export_service.h"

// The workbook: one sheet per measurement with its data at the top left, its statistics at the
// top right and a table of its logs below. The exporting user is not part of it.
class ExcelMeasurementExportServiceImpl final : public MeasurementExportService
{
public:
    // A text longer than a cell holds is cut to the limit, ending in "…"; the file's notices then
    // say so, once.
    QCoro::Task<ExportFile> exportFile(QList<Measurement> measurements, std::optional<UserProfile> user,
                                       AppLocale locale) override;

    // The workbook's bytes, built at once.
    static QByteArray buildWorkbook(const QList<Measurement> &measurements, AppLocale locale);
};
