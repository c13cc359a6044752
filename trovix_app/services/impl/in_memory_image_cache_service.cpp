/*
 * Keeps picture bytes in memory by image id; storing under an existing id replaces them.
 */
#include "services/impl/in_memory_image_cache_service.h"

void InMemoryImageCacheService::cacheImage(const QString &id, const QByteArray &bytes)
{
    m_images.insert(id, bytes);
}

std::optional<QByteArray> InMemoryImageCacheService::getCachedImage(const QString &id) const
{
    // A missing id gives none, so empty stored bytes still count as cached.
    const auto it = m_images.constFind(id);
    if (it == m_images.constEnd()) {
        return std::nullopt;
    }
    return *it;
}
