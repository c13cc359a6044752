/*
 * Declares the measurement records of the wire as X-macro field lists, each handed by name,
 * together with the record name, to TROVIX_API_RECORD from record_support.h. Stored data reads as
 * FileUpload and MeasurementSeries on their own, and as Measurement with an optional list of
 * MeasurementLog. An upload is one MeasurementSeriesCreateRequest holding MeasurementCreateRequest
 * entries, each holding MeasurementLogCreateRequest entries. The create records carry no id and
 * differ from their read counterparts: measurementLogs instead of logs, imageId where a
 * Measurement has fileId, and no partnerName. A record used inside another is declared above it.
 */
#pragma once

// The measurement side of the wire: file uploads, stored series with their measurements and
// logs, and the three create requests of a series upload. Fields in declaration order, which is
// also the order of the JSON keys.

#include "trovix_api/model/record_support.h"

namespace trovix::api {

// Each entry reads X(field name, C++ type, required or optional), and the list expands to whatever
// the macro passed as X makes of each entry, in this order. Every line but the last ends in a
// backslash, so the list is one logical line: a blank line ends it early, a line comment swallows
// the entries after it, and a new last entry needs a backslash added to the line above. Because an
// entry is split into macro arguments at commas, a type with a top-level comma, such as a
// two-parameter template, would break the entry into extra arguments.
#define TROVIX_API_FILE_UPLOAD_FIELDS(X)                                                                     \
    X(id, QString, required)                                                                                 \
    X(fileName, QString, required)                                                                           \
    X(fileExtension, QString, required)
// The list macro is passed by name, not expanded, so TROVIX_API_RECORD can supply its own X to it.
// A field list that names another record, as Measurement does with QList<MeasurementLog> and each
// create request does with its children, needs that record declared above it, so these blocks
// cannot be reordered freely. In the log records, units travel as separate strings beside their
// values, and bulk, atro and their units are each optional on their own, so a value may come
// without its unit or the reverse. The timestamp sits third in MeasurementLog but after the
// required fields in MeasurementLogCreateRequest.
TROVIX_API_RECORD(FileUpload, TROVIX_API_FILE_UPLOAD_FIELDS)

#define TROVIX_API_MEASUREMENT_SERIES_FIELDS(X)                                                              \
    X(id, QString, required)                                                                                 \
    X(name, QString, required)                                                                               \
    X(userId, QString, required)                                                                             \
    X(createdOn, DateTime, required)
TROVIX_API_RECORD(MeasurementSeries, TROVIX_API_MEASUREMENT_SERIES_FIELDS)

// A received log. Its time stamp is optional although the backend should always send one: the
// application uploads logs without it, and such a log comes back without one.
#define TROVIX_API_MEASUREMENT_LOG_FIELDS(X)                                                                 \
    X(id, QString, required)                                                                                 \
    X(logNr, qint64, required)                                                                               \
    X(timestamp, DateTime, optional)                                                                         \
    X(humidity, double, required)                                                                            \
    X(humidityUnit, QString, required)                                                                       \
    X(temperature, double, required)                                                                         \
    X(temperatureUnit, QString, required)                                                                    \
    X(bulk, double, optional)                                                                                \
    X(bulkUnit, QString, optional)                                                                           \
    X(atro, double, optional)                                                                                \
    X(atroUnit, QString, optional)
TROVIX_API_RECORD(MeasurementLog, TROVIX_API_MEASUREMENT_LOG_FIELDS)

#define TROVIX_API_MEASUREMENT_FIELDS(X)                                                                     \
    X(id, QString, required)                                                                                 \
    X(deviceSerialNumber, QString, required)                                                                 \
    X(sensor, QString, required)                                                                             \
    X(calibration, QString, required)                                                                        \
    X(startDateTime, DateTime, required)                                                                     \
    X(endDateTime, DateTime, required)                                                                       \
    X(additionalData, QString, optional)                                                                     \
    X(type, QString, optional)                                                                               \
    X(partnerId, QString, optional)                                                                          \
    X(partnerName, QString, optional)                                                                        \
    X(fileId, QString, optional)                                                                             \
    X(logs, QList<MeasurementLog>, optional)
TROVIX_API_RECORD(Measurement, TROVIX_API_MEASUREMENT_FIELDS)

#define TROVIX_API_MEASUREMENT_LOG_CREATE_REQUEST_FIELDS(X)                                                  \
    X(logNr, qint64, required)                                                                               \
    X(humidity, double, required)                                                                            \
    X(humidityUnit, QString, required)                                                                       \
    X(temperature, double, required)                                                                         \
    X(temperatureUnit, QString, required)                                                                    \
    X(timestamp, DateTime, optional)                                                                         \
    X(bulk, double, optional)                                                                                \
    X(bulkUnit, QString, optional)                                                                           \
    X(atro, double, optional)                                                                                \
    X(atroUnit, QString, optional)
TROVIX_API_RECORD(MeasurementLogCreateRequest, TROVIX_API_MEASUREMENT_LOG_CREATE_REQUEST_FIELDS)

#define TROVIX_API_MEASUREMENT_CREATE_REQUEST_FIELDS(X)                                                      \
    X(deviceSerialNumber, QString, required)                                                                 \
    X(sensor, QString, required)                                                                             \
    X(calibration, QString, required)                                                                        \
    X(startDateTime, DateTime, required)                                                                     \
    X(endDateTime, DateTime, required)                                                                       \
    X(measurementLogs, QList<MeasurementLogCreateRequest>, required)                                         \
    X(additionalData, QString, optional)                                                                     \
    X(type, QString, optional)                                                                               \
    X(partnerId, QString, optional)                                                                          \
    X(imageId, QString, optional)
TROVIX_API_RECORD(MeasurementCreateRequest, TROVIX_API_MEASUREMENT_CREATE_REQUEST_FIELDS)

#define TROVIX_API_MEASUREMENT_SERIES_CREATE_REQUEST_FIELDS(X)                                               \
    X(name, QString, required)                                                                               \
    X(measurements, QList<MeasurementCreateRequest>, required)
TROVIX_API_RECORD(MeasurementSeriesCreateRequest, TROVIX_API_MEASUREMENT_SERIES_CREATE_REQUEST_FIELDS)

} // namespace trovix::api
