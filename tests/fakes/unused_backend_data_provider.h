/*
 * Every backend operation here throws std::logic_error("not used"). A fake can derive from this
 * class and override only the calls its test plays, and any other call then fails loudly instead
 * of returning made-up data. Each body also holds a co_return, which makes it a coroutine, so the
 * exception leaves through the coroutine machinery and surfaces through the returned task.
 */
#pragma once

#include "data/data_provider/backend_data_provider.h"

#include <stdexcept>

// A backend whose every operation fails with "not used": fakes derive from it and override
// only what their test plays.
class UnusedBackendDataProvider : public BackendDataProvider
{
public:
    QCoro::Task<trovix::api::PageMeasurementSeries> getMeasurementSeriesPage(int, int) override
    {
        throw std::logic_error("not used");
        // Never reached, because the line above throws. notUsed only gives a return expression for
        // a record type that may have no default value, and it would throw too if it were ever
        // evaluated.
        co_return notUsed<trovix::api::PageMeasurementSeries>();
    }
    QCoro::Task<trovix::api::MeasurementSeries> createMeasurementSeries(MeasurementSeries, QString) override
    {
        throw std::logic_error("not used");
        co_return notUsed<trovix::api::MeasurementSeries>();
    }
    QCoro::Task<> deleteMeasurementSeries(QString) override
    {
        throw std::logic_error("not used");
        // A bare co_return fits the value-less task; it is here only so the body counts as a
        // coroutine.
        co_return;
    }
    QCoro::Task<QList<trovix::api::Measurement>> getMeasurementSeriesMeasurements(QString) override
    {
        throw std::logic_error("not used");
        // Where the result type can be built empty, `{}` serves as the return expression and
        // notUsed is not needed.
        co_return {};
    }
    QCoro::Task<trovix::api::FileUpload> uploadFile(QByteArray, QString) override
    {
        throw std::logic_error("not used");
        co_return notUsed<trovix::api::FileUpload>();
    }
    QCoro::Task<QByteArray> getImage(QString) override
    {
        throw std::logic_error("not used");
        co_return {};
    }
    QCoro::Task<std::pair<QList<trovix::api::User>, PageInfo>> getUsers(int, int) override
    {
        throw std::logic_error("not used");
        co_return {};
    }
    QCoro::Task<trovix::api::User> createUser(UserCreateValues) override
    {
        throw std::logic_error("not used");
        co_return notUsed<trovix::api::User>();
    }
    QCoro::Task<trovix::api::User> updateUser(UserUpdateValues) override
    {
        throw std::logic_error("not used");
        co_return notUsed<trovix::api::User>();
    }
    QCoro::Task<> deleteUser(QString) override
    {
        throw std::logic_error("not used");
        co_return;
    }
    QCoro::Task<std::pair<QList<Partner>, PageInfo>> getPartners(int, int) override
    {
        throw std::logic_error("not used");
        co_return {};
    }
    QCoro::Task<Partner> createPartner(PartnerCreateValues) override
    {
        throw std::logic_error("not used");
        co_return {};
    }
    QCoro::Task<Partner> updatePartner(PartnerUpdateValues) override
    {
        throw std::logic_error("not used");
        co_return {};
    }
    QCoro::Task<> deletePartner(QString) override
    {
        throw std::logic_error("not used");
        co_return;
    }

private:
    // Records without a default value; never reached (the operations throw first).
    template<typename R> static R notUsed() { throw std::logic_error("not used"); }
};
