/*
 * Fetches one cloud picture for display. loadImage tries the shared image cache and, on a miss,
 * downloads through the backend and caches the download. It then publishes success with the bytes,
 * or error.
 */
#include "screens/measurement_series_screen/cubits/image_cubit.h"

#include "data/data_provider/backend_data_provider.h"
#include "service_locator.h"
#include "services/image_cache_service.h"

#include <QPointer>

ImageCubit::ImageCubit(QString imageId, QObject *parent)
    : Cubit(ImageState {}, parent)
    , m_imageId(std::move(imageId))
    , m_backend(locator<BackendDataProvider>())
    , m_cache(locator<ImageCacheService>())
{ }

QCoro::Task<> ImageCubit::loadImage()
{
    QPointer<ImageCubit> self(this);
    // Copies: the cubit may be gone when the download answers.
    const QString id = m_imageId;
    const std::shared_ptr<BackendDataProvider> backend = m_backend;
    const std::shared_ptr<ImageCacheService> cache = m_cache;

    emitState(state().copyWith(ImageStatus::loading));
    std::optional<QByteArray> bytes;
    bool failed = false;
    // Any exception, from the cache or the download, is reduced to the error status with no log
    // line and without its text.
    try {
        bytes = cache->getCachedImage(id);
        if (!bytes) {
            QByteArray downloaded = co_await backend->getImage(id);
            cache->cacheImage(id, downloaded);
            bytes = std::move(downloaded);
        }
    } catch (...) {
        failed = true;
    }
    // The QPointer drops the result if the cubit was destroyed while waiting. A completed download
    // has already been cached by then.
    if (!self) {
        co_return;
    }
    if (failed) {
        emitState(state().copyWith(ImageStatus::error));
        co_return;
    }
    emitState(state().copyWith(ImageStatus::success, [&bytes] { return bytes; }));
}
