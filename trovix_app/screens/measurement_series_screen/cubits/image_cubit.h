#pragma once

#include "util/state_holder.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class BackendDataProvider;
class ImageCacheService;

enum class ImageStatus { initial, loading, success, error };

struct ImageState
{
    ImageStatus status = ImageStatus::initial;
    std::optional<QByteArray> imageBytes;

    // `imageBytes` is passed as a function so that it can be cleared; without it the bytes stay.
    ImageState copyWith(std::optional<ImageStatus> newStatus,
                        std::function<std::optional<QByteArray>()> bytes = {}) const
    {
        return {newStatus ? *newStatus : status, bytes ? bytes() : imageBytes};
    }
};

// Loads one picture stored in the cloud: from the process-wide cache when it is there, else
// from the backend (and then into the cache).
class ImageCubit : public Cubit<ImageState>
{
    Q_OBJECT
public:
    // Looks up BackendDataProvider and ImageCacheService in the service locator.
    explicit ImageCubit(QString imageId, QObject *parent = nullptr);

    const QString &imageId() const { return m_imageId; }

    // loading, then success with the bytes or error (earlier bytes stay). A download that
    // finishes after close() still fills the cache.
    QCoro::Task<> loadImage();

private:
    QString m_imageId;
    std::shared_ptr<BackendDataProvider> m_backend;
    std::shared_ptr<ImageCacheService> m_cache;
};
