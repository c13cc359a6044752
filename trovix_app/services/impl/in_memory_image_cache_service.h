#pragma once

#include "services/image_cache_service.h"

#include <QHash>

// Keeps every cached picture in memory for the life of the process (never emptied or bounded).
class InMemoryImageCacheService : public ImageCacheService
{
public:
    void cacheImage(const QString &id, const QByteArray &bytes) override;
    std::optional<QByteArray> getCachedImage(const QString &id) const override;

private:
    QHash<QString, QByteArray> m_images;
};
