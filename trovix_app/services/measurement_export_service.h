#pragma once

#include "data/model/measurement.h"
#include "data/model/user_profile.h"
#include "i18n/strings.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QStringList>

#include <optional>
#include <utility>

// A finished export file and what the user is to be told about it (a picture that was left out,
// a text that was shortened), in the export's language.
struct ExportFile
{
    QByteArray bytes;
    QStringList notices;
};

// Turns measurements into the bytes of a finished export file. Two implementations are
// registered in the service locator: "pdfMeasurementExportService" (report) and
// "excelMeasurementExportService" (workbook).
class MeasurementExportService
{
public:
    virtual ~MeasurementExportService() = default;

    // The file of `measurements`, in the order given, with the notices of the export. `user` is
    // the signed-in user's profile (none when nobody is signed in); texts and date formats
    // follow `locale`. Fails when a measurement has no logs or a picture cannot be loaded (its
    // file read or its download).
    virtual QCoro::Task<ExportFile> exportFile(QList<Measurement> measurements,
                                               std::optional<UserProfile> user, AppLocale locale)
        = 0;

    // The file's bytes alone.
    QCoro::Task<QByteArray> exportMeasurements(QList<Measurement> measurements,
                                               std::optional<UserProfile> user, AppLocale locale)
    {
        QCoro::Task<ExportFile> task = exportFile(std::move(measurements), std::move(user), locale);
        ExportFile file = co_await std::move(task);
        co_return std::move(file.bytes);
    }
};
