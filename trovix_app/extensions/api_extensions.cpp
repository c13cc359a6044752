/*
 * Converts between the backend's wire records and the application's measurement, log and partner
 * records, and between a user and its local JSON map. Incoming logs get their units looked up by
 * label: moisture and temperature units are required, bulk and atro units are optional. Outgoing
 * requests are filled in through the API's builder callbacks, and a measurement request nests one
 * log request per log. fromMap checks the shape, the active flag and the role before it builds the
 * user.
 */
#include "extensions/api_extensions.h"

#include "data/model/json_fields.h"
#include "exceptions/format_exception.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace api = trovix::api;

namespace ApiExtensions {

namespace {

// An unknown label throws std::logic_error naming the kind, for example "Unknown moisture unit: "
// followed by the label.
Unit requiredUnit(const QString &label, const char *what)
{
    const std::optional<Unit> unit = unitFromLabel(label);
    if (!unit) {
        throw std::logic_error(std::string("Unknown ") + what + " unit: " + label.toStdString());
    }
    return *unit;
}

// An absent label and an unknown label both give none, so an unrecognised bulk or atro unit is
// dropped without failing the log.
std::optional<Unit> optionalUnit(const std::optional<QString> &label)
{
    return label ? unitFromLabel(*label) : std::nullopt;
}

// The outgoing counterpart: none stays none, otherwise the unit's label.
std::optional<QString> unitLabel(const std::optional<Unit> &unit)
{
    return unit ? std::optional<QString>(label(*unit)) : std::nullopt;
}

} // namespace

MeasurementLog measurementLogFromApi(const api::MeasurementLog &log)
{
    MeasurementLog result;
    result.logNr = static_cast<int>(log.logNr());
    // With no timestamp on the wire, result.timestamp keeps its default.
    if (log.timestamp()) {
        result.timestamp = log.timestamp()->toQDateTime();
    }
    result.moisture = log.humidity();
    result.moistureUnit = requiredUnit(log.humidityUnit(), "moisture");
    result.temperature = log.temperature();
    result.temperatureUnit = requiredUnit(log.temperatureUnit(), "temperature");
    result.bulk = log.bulk();
    result.bulkUnit = optionalUnit(log.bulkUnit());
    result.atro = log.atro();
    result.atroUnit = optionalUnit(log.atroUnit());
    return result;
}

Measurement measurementFromApi(const api::Measurement &measurement)
{
    Measurement result;
    result.id = measurement.id();
    result.serialNumber = measurement.deviceSerialNumber();
    result.additionalData = measurement.additionalData();
    result.calibration = measurement.calibration();
    result.sensor = measurement.sensor();
    result.startDateTime = measurement.startDateTime().toQDateTime();
    result.endDateTime = measurement.endDateTime().toQDateTime();
    if (measurement.logs()) {
        result.logs.reserve(measurement.logs()->size());
        for (const api::MeasurementLog &log : *measurement.logs()) {
            result.logs.append(measurementLogFromApi(log));
        }
        // stable_sort keeps logs with equal numbers in wire order: numbers 3, 1, 3 become 1, 3, 3
        // with the two 3s as received. Absent logs leave the list empty.
        std::stable_sort(result.logs.begin(), result.logs.end(),
                         [](const MeasurementLog &a, const MeasurementLog &b) { return a.logNr < b.logNr; });
    }
    result.partnerId = measurement.partnerId();
    result.partnerName = measurement.partnerName();
    result.imageId = measurement.fileId();
    return result;
}

Partner partnerFromApi(const api::Partner &partner)
{
    Partner result;
    result.id = partner.id();
    result.user = partner.user();
    result.number = partner.number();
    result.name = partner.name();
    if (partner.type()) {
        // The wire enum is turned into its text and looked up as the application's type; no type
        // on the wire leaves result.type unset.
        result.type = partnerTypeFromApiValue(api::enumNameText(*partner.type()));
    }
    result.uId = partner.uId();
    result.street = partner.street();
    result.zip = partner.zip();
    result.city = partner.city();
    result.country = partner.country();
    return result;
}

api::MeasurementLogCreateRequest toCreateRequest(const MeasurementLog &log)
{
    return api::MeasurementLogCreateRequest([&](api::MeasurementLogCreateRequestBuilder &b) {
        b.logNr(qint64(log.logNr));
        b.humidity(log.moisture);
        b.humidityUnit(label(log.moistureUnit));
        b.temperature(log.temperature);
        b.temperatureUnit(label(log.temperatureUnit));
        // The timestamp is set only when present. Bulk, atro and their units are passed on even
        // when they are none.
        if (log.timestamp) {
            b.timestamp(api::DateTime(*log.timestamp));
        }
        b.bulk(log.bulk);
        b.bulkUnit(unitLabel(log.bulkUnit));
        b.atro(log.atro);
        b.atroUnit(unitLabel(log.atroUnit));
    });
}

api::MeasurementCreateRequest toCreateRequest(const Measurement &measurement)
{
    return api::MeasurementCreateRequest([&](api::MeasurementCreateRequestBuilder &b) {
        b.deviceSerialNumber(measurement.serialNumber);
        b.sensor(measurement.sensor);
        b.calibration(measurement.calibration);
        b.startDateTime(api::DateTime(measurement.startDateTime));
        b.endDateTime(api::DateTime(measurement.endDateTime));
        // Log requests are added in the measurement's stored order, which is sorted by number when
        // the measurement was loaded from the backend.
        api::ListBuilder<api::MeasurementLogCreateRequest> &logs = b.measurementLogs();
        logs.reserve(measurement.logs.size());
        for (const MeasurementLog &log : measurement.logs) {
            logs.add(toCreateRequest(log));
        }
        b.additionalData(measurement.additionalData);
        b.partnerId(measurement.partnerId);
        b.imageId(measurement.imageId);
    });
}

} // namespace ApiExtensions

namespace UserExtension {

nlohmann::ordered_json toMap(const api::User &user)
{
    // ordered_json keeps insertion order, so the keys are written in exactly this order.
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    map["id"] = user.id().toStdString();
    map["active"] = user.active();
    map["email"] = user.email().toStdString();
    // The role's enum name is stored, not its wire text, because fromMap reads it back with
    // valueOf.
    map["role"] = std::string(api::enumName(user.role()));
    map["tenantId"] = user.tenantId().toStdString();
    map["tenantName"] = user.tenantName().toStdString();
    return map;
}

api::User fromMap(const nlohmann::ordered_json &map)
{
    // The shape is checked before any key is looked up.
    JsonFields::requireObject(map, "a partner's owner");
    const QString roleName = JsonFields::requiredText(map, "role");
    const nlohmann::ordered_json &active = JsonFields::require(map, "active");
    // active must be a JSON boolean before get<bool>() reads it; any other type goes to wrongType.
    if (!active.is_boolean()) {
        JsonFields::wrongType("active", "a boolean");
    }
    api::UserRoleEnum role;
    try {
        role = api::valueOf<api::UserRoleEnum>(roleName);
    } catch (const api::InvalidArgumentError &) {
        throw FormatException(QStringLiteral("Unknown role of a partner's owner: ") + roleName);
    }
    return api::User([&](api::UserBuilder &b) {
        // The remaining keys are read inside the builder; a missing one fails in requiredText.
        b.id(JsonFields::requiredText(map, "id"));
        b.active(active.get<bool>());
        b.email(JsonFields::requiredText(map, "email"));
        b.role(role);
        b.tenantId(JsonFields::requiredText(map, "tenantId"));
        b.tenantName(JsonFields::requiredText(map, "tenantName"));
    });
}

} // namespace UserExtension
