#pragma once

#include "data/data_provider/backend_data_provider.h"

#include <QByteArray>
#include <QCoroTimer>
#include <QHash>
#include <QStringList>

#include <chrono>
#include <stdexcept>

// The backend's picture download, answered from a table after `delayMs`; an id that is not in
// the table fails like a backend error. Every requested id is recorded.
class FakeImageBackend : public BackendDataProvider
{
public:
    QHash<QString, QByteArray> images;
    QStringList requested;
    int delayMs = 5;

    QCoro::Task<QByteArray> getImage(QString id) override
    {
        requested.append(id);
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        if (!images.contains(id)) {
            throw std::runtime_error("HttpException: image " + id.toStdString() + " not found");
        }
        co_return images.value(id);
    }
    QCoro::Task<> deleteMeasurementSeries(QString) override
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
    QCoro::Task<std::pair<QList<trovix::api::User>, PageInfo>> getUsers(int, int) override
    {
        throw std::logic_error("not used");
        co_return {};
    }
    QCoro::Task<trovix::api::User> createUser(QString, QString, QString) override
    {
        throw std::logic_error("not used");
    }
    QCoro::Task<trovix::api::User> updateUser(bool, QString, QString, QString) override
    {
        throw std::logic_error("not used");
    }
    QCoro::Task<> deleteUser(QString) override
    {
        throw std::logic_error("not used");
        co_return;
    }
};
