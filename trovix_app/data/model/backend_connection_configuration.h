#pragma once

#include "trovix_api/model/measurement_records.h"

// What the cloud source loads: the backend's record of the series chosen in the cloud source
// dialog (its id is fetched, its name kept).
struct BackendConnectionConfiguration
{
    trovix::api::MeasurementSeries measurementSeries;

    bool operator==(const BackendConnectionConfiguration &) const = default;
};
