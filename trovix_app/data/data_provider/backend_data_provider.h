#pragma once

#include "data/data_provider/partner_data_provider.h"
#include "data/model/measurement_series.h"
#include "data/model/page_info.h"

#include "trovix_api/model/measurement_records.h"
#include "trovix_api/model/organisation_records.h"
#include "trovix_api/model/page_records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <stdexcept>
#include <utility>

// The named values of a new tenant user. `role` is the role's wire text ("ROLE_TENANT_ADMIN",
// "ROLE_TENANT_USER").
struct UserCreateValues
{
    QString email {};
    QString role {};
    QString tenantId {};
};

// The named values of a changed tenant user; a role text that is not one of the two wire texts
// leaves the role unchanged (it is not sent).
struct UserUpdateValues
{
    bool active = true;
    QString id {};
    QString role {};
    QString tenantId {};
};

// The backend answered a request that was sent, but its answer could not be read (not JSON, cut
// short, a record that misses a field): what the request asked for may have been done.
class UnreadableAnswerError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The application's bridge to the backend: measurement series, files, partners and tenant
// users. Every failed exchange reaches the caller as HttpException (with the HTTP status when
// the backend answered). Failures before the exchange (a request that misses a required value,
// an upload type without a known file extension) and an answer without the expected body reach
// the caller unchanged. Nothing is retried or logged here.
class BackendDataProvider : public PartnerDataProvider
{
public:
    // One page of the user's series, newest first ("createdOn,desc"), as the backend sent it.
    virtual QCoro::Task<trovix::api::PageMeasurementSeries> getMeasurementSeriesPage(int page, int size) = 0;
    // Creates a series named `name` with every measurement of `series` in order. An answer that
    // cannot be read fails as UnreadableAnswerError.
    virtual QCoro::Task<trovix::api::MeasurementSeries> createMeasurementSeries(MeasurementSeries series,
                                                                                QString name)
        = 0;
    virtual QCoro::Task<> deleteMeasurementSeries(QString id) = 0;
    // Every measurement of the stored series `id`, in the backend's order. Throws
    // std::runtime_error when the backend answers only a part of them.
    virtual QCoro::Task<QList<trovix::api::Measurement>> getMeasurementSeriesMeasurements(QString id) = 0;
    // Stores a file named "upload.<extension of mimeType>". Throws std::invalid_argument
    // ("Can not determine file extension based on mimetype <type>") before sending anything
    // when the type has no known extension.
    virtual QCoro::Task<trovix::api::FileUpload> uploadFile(QByteArray bytes, QString mimeType) = 0;
    // The picture bytes of a stored file (waits at most 5 s for the answer's data).
    virtual QCoro::Task<QByteArray> getImage(QString id) = 0;

    // The tenant's users of one page (empty when the page has no content) and the paging answer.
    virtual QCoro::Task<std::pair<QList<trovix::api::User>, PageInfo>> getUsers(int page, int size) = 0;
    // Fails before sending when the role text is not one of the two wire texts.
    virtual QCoro::Task<trovix::api::User> createUser(UserCreateValues values) = 0;
    virtual QCoro::Task<trovix::api::User> updateUser(UserUpdateValues values) = 0;
    virtual QCoro::Task<> deleteUser(QString id) = 0;
};
