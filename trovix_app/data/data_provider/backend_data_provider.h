#pragma once

#include "data/data_provider/partner_data_provider.h"
#include "data/model/page_info.h"
#include "trovix_api/model/organisation_records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <utility>

// The application's bridge to the backend: measurement series, files, partners and tenant
// users. Failed exchanges reach the caller as HttpException.
//
// The operations that answer with the backend's own records (the page of series, the created
// series, the file upload) are declared together with those records.
class BackendDataProvider : public PartnerDataProvider
{
public:
    virtual QCoro::Task<> deleteMeasurementSeries(QString id) = 0;
    // The picture bytes of a stored file.
    virtual QCoro::Task<QByteArray> getImage(QString id) = 0;

    // The tenant's users of one page (empty when the page has no content) and the paging answer.
    virtual QCoro::Task<std::pair<QList<trovix::api::User>, PageInfo>> getUsers(int page, int size) = 0;
    // `role` is the role's wire text ("ROLE_TENANT_ADMIN", "ROLE_TENANT_USER"); any other text
    // fails before anything is sent.
    virtual QCoro::Task<trovix::api::User> createUser(QString email, QString role, QString tenantId) = 0;
    // An unknown role text leaves the role out of the request.
    virtual QCoro::Task<trovix::api::User> updateUser(bool active, QString id, QString role, QString tenantId)
        = 0;
    virtual QCoro::Task<> deleteUser(QString id) = 0;
};
