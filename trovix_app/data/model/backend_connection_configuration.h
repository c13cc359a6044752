#pragma once

#include <QString>

#include <optional>

// What the cloud source needs to load: the series chosen in the cloud source dialog (its id is
// fetched, its name kept).
//
// Holds the chosen series' id and name until the backend's series record is available here.
struct BackendConnectionConfiguration
{
    QString measurementSeriesId;
    std::optional<QString> measurementSeriesName;

    bool operator==(const BackendConnectionConfiguration &) const = default;
};
