/*
 * Defines the wire model's record types and the helpers they use: one prints date-times, two build
 * read errors that name the record and field being read. An empty record name marks a top-level
 * read (fromJsonText passes empty names), so those helpers then leave out the record and field
 * context.
 */
#include "trovix_api/model/page_records.h"
#include "trovix_api/model/record_impl.h"

namespace trovix::api {

namespace detail {

// Valid UTC values go through formatUtcDateTime; invalid or non-UTC values fall back to Qt's ISO
// text with milliseconds.
QString printedDateTime(const DateTime &value)
{
    if (value.isValid() && value.isUtc()) {
        return QString::fromStdString(formatUtcDateTime(value));
    }
    return value.toQDateTime().toString(Qt::ISODateWithMs);
}

void wrongKind(const JsonReader &reader, std::string_view record, std::string_view field,
               const char *expected, JsonReader::Kind found)
{
    // Without a record name the message names only the expected and found kinds.
    if (record.empty()) {
        reader.fail(std::string("Expected ") + expected + " but found " + JsonReader::kindName(found));
    }
    reader.fail("Cannot read \"" + std::string(record) + "\": field \"" + std::string(field) + "\" expects "
                + expected + " but holds " + JsonReader::kindName(found));
}

// Throws in both branches: it rethrows the error unchanged at top level, or rethrows it with a
// "Cannot read" prefix naming the record and field.
void fieldFailure(std::string_view record, std::string_view field, const JsonReadError &error)
{
    if (record.empty()) {
        throw error;
    }
    throw JsonReadError("Cannot read \"" + std::string(record) + "\": field \"" + std::string(field)
                        + "\": " + error.what());
}

} // namespace detail

// These are the same 25 records the Serializers constructor registers; a record defined here but
// not registered there gets null from serializerFor.
TROVIX_API_DEFINE_RECORD(FileUpload)
TROVIX_API_DEFINE_RECORD(MeasurementSeries)
TROVIX_API_DEFINE_RECORD(MeasurementLog)
TROVIX_API_DEFINE_RECORD(Measurement)
TROVIX_API_DEFINE_RECORD(MeasurementLogCreateRequest)
TROVIX_API_DEFINE_RECORD(MeasurementCreateRequest)
TROVIX_API_DEFINE_RECORD(MeasurementSeriesCreateRequest)
TROVIX_API_DEFINE_RECORD(User)
TROVIX_API_DEFINE_RECORD(Partner)
TROVIX_API_DEFINE_RECORD(PartnerCreateRequest)
TROVIX_API_DEFINE_RECORD(PartnerUpdateRequest)
TROVIX_API_DEFINE_RECORD(UserCreateRequest)
TROVIX_API_DEFINE_RECORD(UserUpdateRequest)
TROVIX_API_DEFINE_RECORD(TenantAuthority)
TROVIX_API_DEFINE_RECORD(UserProfile)
TROVIX_API_DEFINE_RECORD(Tenant)
TROVIX_API_DEFINE_RECORD(TenantCreateRequest)
TROVIX_API_DEFINE_RECORD(TenantUpdateRequest)
TROVIX_API_DEFINE_RECORD(SortObject)
TROVIX_API_DEFINE_RECORD(PageableObject)
TROVIX_API_DEFINE_RECORD(PageMeasurement)
TROVIX_API_DEFINE_RECORD(PageMeasurementSeries)
TROVIX_API_DEFINE_RECORD(PagePartner)
TROVIX_API_DEFINE_RECORD(PageTenant)
TROVIX_API_DEFINE_RECORD(PageUser)

} // namespace trovix::api
