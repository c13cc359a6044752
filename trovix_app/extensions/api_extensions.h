#pragma once

// The only place where the application's records and the backend's wire records meet.

#include "data/model/measurement.h"
#include "data/model/measurement_log.h"
#include "data/model/partner.h"

#include "trovix_api/model/measurement_records.h"
#include "trovix_api/model/organisation_records.h"

#include <nlohmann/json_fwd.hpp>

namespace ApiExtensions {

// A measurement loaded from the backend: its id, the logs sorted by number (none: an empty
// list), fileId as imageId. Throws std::logic_error when a log has an unknown moisture or
// temperature unit.
Measurement measurementFromApi(const trovix::api::Measurement &measurement);
// Units by label; an unknown bulk or atro unit becomes none, an unknown moisture or temperature
// unit throws std::logic_error.
MeasurementLog measurementLogFromApi(const trovix::api::MeasurementLog &log);
// The partner with its owner; a type the application does not know becomes none.
Partner partnerFromApi(const trovix::api::Partner &partner);

// The upload form of a measurement (without id, partner name or picture path). Throws
// MissingFieldError for a measurement without its required values.
trovix::api::MeasurementCreateRequest toCreateRequest(const Measurement &measurement);
trovix::api::MeasurementLogCreateRequest toCreateRequest(const MeasurementLog &log);

} // namespace ApiExtensions

// The local JSON of a partner's owner: "id", "active", "email", "role" (the role's name,
// "ADMIN" or "USER", not its wire text), "tenantId", "tenantName".
namespace UserExtension {

nlohmann::ordered_json toMap(const trovix::api::User &user);
// All six keys are required; an unknown role name throws. Throws FormatException.
trovix::api::User fromMap(const nlohmann::ordered_json &map);

} // namespace UserExtension
