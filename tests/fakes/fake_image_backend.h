#pragma once

#include "fakes/unused_backend_data_provider.h"

#include <QByteArray>
#include <QCoroTimer>
#include <QHash>
#include <QStringList>

#include <chrono>
#include <stdexcept>

// The backend's picture download, answered from a table after `delayMs`; an id that is not in
// the table fails like a backend error. Every requested id is recorded.
class FakeImageBackend : public UnusedBackendDataProvider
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
};
