#pragma once

#include "data/model/measurement.h"
#include "data/model/user_profile.h"
#include "i18n/strings.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>

#include <optional>

// Turns measurements into the bytes of a finished export file. Two implementations are
// registered in the service locator: "pdfMeasurementExportService" (report) and
// "excelMeasurementExportService" (workbook).
class MeasurementExportService
{
public:
    virtual ~MeasurementExportService() = default;

    // The file of `measurements`, in the order given. `user` is the signed-in user's profile
    // (none when nobody is signed in); texts and date formats follow `locale`. Fails when a
    // measurement has no logs or a picture cannot be read.
    virtual QCoro::Task<QByteArray> exportMeasurements(QList<Measurement> measurements,
                                                       std::optional<UserProfile> user, AppLocale locale)
        = 0;
};
