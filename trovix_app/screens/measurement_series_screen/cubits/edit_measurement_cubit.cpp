/*
 * Keeps the edit dialog's partner list and, when a single measurement is edited, its starting
 * picture. The constructor picks one picture source in this order: bytes already held by the
 * measurement, then a cloud image id (cache first, else a repository download that is then
 * cached), then a file path read on a worker. Each load publishes loading and then done or error,
 * and checks on a worker that the bytes decode. A load's answer is dropped when the cubit was
 * destroyed meanwhile, which a QPointer detects.
 */
#include "screens/measurement_series_screen/cubits/edit_measurement_cubit.h"

#include "data/repository/measurement_series_repository.h"
#include "service_locator.h"
#include "services/image_cache_service.h"
#include "util/image_content.h"
#include "util/logger.h"
#include "util/worker_result.h"

#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <climits>
#include <stdexcept>

namespace {

// Turns a captured exception into log text: the what() of a std::exception, or a fixed text for
// anything else.
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Fails unless the bytes are a complete picture, so that a broken cached, cloud or file
// picture shows the dialog's image error instead of an empty box. Runs on a worker.
QCoro::Task<> requireDecodable(QByteArray bytes)
{
    // The bytes are captured by value, so the worker keeps them while the coroutine waits.
    QFuture<bool> work
        = QtConcurrent::run([bytes] { return ImageContent::decodableMimeType(bytes).has_value(); });
    const bool decodable = co_await workerResult(work);
    if (!decodable) {
        throw std::runtime_error("the picture cannot be decoded");
    }
}

EditMeasurementState initialState(QList<Measurement> measurements)
{
    EditMeasurementState state;
    state.measurements = std::move(measurements);
    return state;
}

} // namespace

EditMeasurementCubit::EditMeasurementCubit(QList<Measurement> measurements, QObject *parent)
    : Cubit(initialState(std::move(measurements)), parent)
    , m_repository(locator<MeasurementSeriesRepository>())
    , m_cache(locator<ImageCacheService>())
{
    // Zero or several measurements have no single starting picture, so the image status stays
    // initial.
    if (state().measurements.size() != 1) {
        return;
    }
    const Measurement &measurement = state().measurements.constFirst();
    // Bytes already in memory are published as done at once, without the decodability check.
    if (measurement.imageInfo) {
        const QByteArray bytes = measurement.imageInfo->bytes;
        emitState(state().copyWith(std::nullopt, std::nullopt, InitialImageStatus::done,
                                   [bytes] { return std::optional<QByteArray>(bytes); }));
    } else if (measurement.imageId) {
        runDetached(loadInitialImageById(*measurement.imageId), QStringLiteral("initial image by id"));
    } else if (measurement.imagePath) {
        runDetached(loadInitialImageByPath(*measurement.imagePath), QStringLiteral("initial image by path"));
    }
}

QCoro::Task<> EditMeasurementCubit::fetchPartners()
{
    // The repository is copied to a local so the coroutine keeps it if the cubit goes away.
    // Afterwards, self tells whether publishing is still possible.
    QPointer<EditMeasurementCubit> self(this);
    const std::shared_ptr<MeasurementSeriesRepository> repository = m_repository;
    emitState(state().copyWith(PartnerFetchStatus::loading));
    QList<Partner> partners;
    std::exception_ptr error;
    try {
        partners = co_await repository->getPartners(0, INT_MAX);
    } catch (...) {
        error = std::current_exception();
    }
    // Destroyed while waiting: nothing is logged or published.
    if (!self) {
        co_return;
    }
    // On failure only the status changes; partners keeps its earlier contents.
    if (error) {
        logError() << QStringLiteral("Error while fetching partners, error ") + errorText(error);
        emitState(state().copyWith(PartnerFetchStatus::error));
        co_return;
    }
    emitState(state().copyWith(PartnerFetchStatus::done, std::move(partners)));
}

QCoro::Task<> EditMeasurementCubit::loadInitialImageById(QString id)
{
    QPointer<EditMeasurementCubit> self(this);
    // Copies: the cubit may be gone when the download answers, and the cache is filled anyway.
    const std::shared_ptr<MeasurementSeriesRepository> repository = m_repository;
    const std::shared_ptr<ImageCacheService> cache = m_cache;
    emitState(state().copyWith(std::nullopt, std::nullopt, InitialImageStatus::loading));
    std::optional<QByteArray> bytes;
    std::exception_ptr error;
    try {
        // A cached picture skips the download. A downloaded one is cached before the decodability
        // check.
        bytes = cache->getCachedImage(id);
        if (!bytes) {
            QByteArray downloaded = co_await repository->getImage(id);
            cache->cacheImage(id, downloaded);
            bytes = std::move(downloaded);
        }
        // A picture that cannot be decoded ends as an error, just like a failed download.
        co_await requireDecodable(*bytes);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (error) {
        logError() << QStringLiteral("Error while fetching initial image, error: ") + errorText(error);
        emitState(state().copyWith(std::nullopt, std::nullopt, InitialImageStatus::error));
        co_return;
    }
    // The lambda captures bytes by reference; copyWith calls it at once, while bytes is still
    // alive.
    emitState(
        state().copyWith(std::nullopt, std::nullopt, InitialImageStatus::done, [&bytes] { return bytes; }));
}

QCoro::Task<> EditMeasurementCubit::loadInitialImageByPath(QString path)
{
    QPointer<EditMeasurementCubit> self(this);
    emitState(state().copyWith(std::nullopt, std::nullopt, InitialImageStatus::loading));
    std::optional<QByteArray> bytes;
    std::exception_ptr error;
    try {
        // The worker answers the bytes or the reason it could not read them.
        QFuture<std::pair<QByteArray, QString>> work
            = QtConcurrent::run([path]() -> std::pair<QByteArray, QString> {
                  QFile file(path);
                  if (!file.open(QIODevice::ReadOnly)) {
                      // The reason names the file, as the system's error text followed by the path
                      // in brackets.
                      return {{}, file.errorString() + QStringLiteral(" (") + path + QLatin1Char(')')};
                  }
                  QByteArray all = file.readAll();
                  // A read that fails after a successful open is reported the same way.
                  if (file.error() != QFileDevice::NoError) {
                      return {{}, file.errorString() + QStringLiteral(" (") + path + QLatin1Char(')')};
                  }
                  return {all, QString()};
              });
        std::pair<QByteArray, QString> answer = co_await workerResult(work);
        // A non-empty reason means failure; it becomes the exception text that gets logged.
        if (!answer.second.isEmpty()) {
            throw std::runtime_error(answer.second.toStdString());
        }
        QByteArray read = std::move(answer.first);
        co_await requireDecodable(read);
        bytes = std::move(read);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (error) {
        logError() << QStringLiteral("Error while loading initial image by path, error: ") + errorText(error);
        emitState(state().copyWith(std::nullopt, std::nullopt, InitialImageStatus::error));
        co_return;
    }
    emitState(
        state().copyWith(std::nullopt, std::nullopt, InitialImageStatus::done, [&bytes] { return bytes; }));
}
