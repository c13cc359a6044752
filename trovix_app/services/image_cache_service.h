#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Process-wide cache of picture bytes by backend image id.
class ImageCacheService
{
public:
    virtual ~ImageCacheService() = default;

    // Stores the bytes under the id, replacing what was there.
    virtual void cacheImage(const QString &id, const QByteArray &bytes) = 0;
    // The bytes stored under the id, or none.
    virtual std::optional<QByteArray> getCachedImage(const QString &id) const = 0;
};
