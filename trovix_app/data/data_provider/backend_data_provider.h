#pragma once

#include "data/data_provider/partner_data_provider.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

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
};
