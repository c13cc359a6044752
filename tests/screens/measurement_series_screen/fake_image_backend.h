/*
 * Stands in for the backend data provider in screen tests. Only the picture download does any
 * work: it records each requested id, sleeps, then answers from an in-memory table. Every other
 * override throws a logic error. ImageServices resets the service locator, registers this fake
 * beside a real in-memory image cache, and resets the locator again on destruction; pngBytes
 * builds PNG bytes to put in the table.
 */
#pragma once

#include "data/data_provider/backend_data_provider.h"
#include "service_locator.h"
#include "services/impl/in_memory_image_cache_service.h"

#include <QBuffer>
#include <QCoroTimer>
#include <QHash>
#include <QImage>
#include <QStringList>

#include <chrono>
#include <memory>
#include <stdexcept>

// The backend's picture download, answered from a table after `delayMs`; an id that is not in
// the table fails as the backend's "not found" would.
class FakeImageBackend final : public BackendDataProvider
{
public:
    // Picture bytes by id; an id absent here makes getImage throw after the delay.
    QHash<QString, QByteArray> images;
    // Every id passed to getImage, in call order; it is appended before the sleep, so failed and
    // repeated requests are listed too.
    QStringList requested;
    int delayMs = 5;

    QCoro::Task<QByteArray> getImage(QString id) override
    {
        requested.append(id);
        // Suspends the coroutine for delayMs, so the caller sees the download pending in the
        // meantime.
        co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
        if (!images.contains(id)) {
            throw std::runtime_error("HttpException: Http status error [404]");
        }
        co_return images.value(id);
    }
    QCoro::Task<> deleteMeasurementSeries(QString) override
    {
        // The co_return only makes this function a coroutine; the throw surfaces to whoever awaits
        // the task.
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
};

// Registers a fresh fake backend and the real in-memory cache.
struct ImageServices
{
    std::shared_ptr<FakeImageBackend> backend = std::make_shared<FakeImageBackend>();
    std::shared_ptr<ImageCacheService> cache;

    ImageServices()
    {
        // Clears every earlier registration first, so no service from a previous test is found.
        ServiceLocator::instance().reset();
        cache = std::make_shared<InMemoryImageCacheService>();
        ServiceLocator::instance().registerSingleton<BackendDataProvider>(backend);
        ServiceLocator::instance().registerSingleton<ImageCacheService>(cache);
    }
    ~ImageServices() { ServiceLocator::instance().reset(); }
};

// A small PNG of one colour.
inline QByteArray pngBytes(QColor color, int size = 16)
{
    // RGB32 has no alpha channel, so the fill gives an opaque square of size by size pixels.
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    // The buffer writes into bytes, so once save returns, bytes holds the encoded PNG.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
