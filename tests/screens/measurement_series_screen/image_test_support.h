/*
 * Gives image tests a fresh service locator holding the fake image backend and the real in-memory
 * cache, and empties it again on destruction. Also provides a helper that encodes a one-colour
 * square as PNG bytes.
 */
#pragma once

#include "fakes/fake_image_backend.h"
#include "support/big_photo.h"
#include "service_locator.h"
#include "services/impl/in_memory_image_cache_service.h"

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <memory>

// Registers a fresh fake backend and the real in-memory cache.
struct ImageServices
{
    std::shared_ptr<FakeImageBackend> backend = std::make_shared<FakeImageBackend>();
    std::shared_ptr<ImageCacheService> cache;

    ImageServices()
    {
        // Resetting before registering keeps services from earlier tests out of the locator.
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
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

