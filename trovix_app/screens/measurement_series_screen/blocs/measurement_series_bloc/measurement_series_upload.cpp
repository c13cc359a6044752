#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_upload.h"

#include "data/data_provider/backend_data_provider.h"
#include "exceptions/http_exception.h"
#include "extensions/api_extensions.h"
#include "trovix_api/model/wire_errors.h"
#include "util/detached_task.h"
#include "util/image_files.h"
#include "util/logger.h"
#include "util/uncaught_error.h"
#include "util/worker_task.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QPointer>

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

using namespace MeasurementSeriesEvents;
namespace api = trovix::api;

namespace {

// Thrown out of a wait after which the upload has nobody left to report to.
struct UploadAbandoned
{
};

// Awaits `task`; when the upload went away meanwhile, throws UploadAbandoned instead of
// returning to code that would touch it.
template<typename T> QCoro::Task<T> whileAlive(QPointer<QObject> owner, QCoro::Task<T> task)
{
    T value = co_await std::move(task);
    if (!owner) {
        throw UploadAbandoned {};
    }
    co_return value;
}

QCoro::Task<> whileAlive(QPointer<QObject> owner, QCoro::Task<> task)
{
    co_await std::move(task);
    if (!owner) {
        throw UploadAbandoned {};
    }
}

// The index of the measurement with `id` in `series`, or -1. Reads the list without copying it.
qsizetype indexOfMeasurement(const std::shared_ptr<MeasurementSeries> &series, const QString &id)
{
    if (!series) {
        return -1;
    }
    const QList<Measurement> &measurements = std::as_const(series->measurements);
    for (qsizetype i = 0; i < measurements.size(); ++i) {
        if (measurements[i].id == id) {
            return i;
        }
    }
    return -1;
}

// The picture a measurement waits to upload: the picked one (and the file it may also have) or
// the local file. Used to tell whether an edit replaced it while its upload ran.
struct PendingPicture
{
    std::optional<ImageInfo> imageInfo;
    std::optional<QString> imagePath;

    bool heldBy(const Measurement &measurement) const
    {
        const bool sameInfo = imageInfo.has_value() == measurement.imageInfo.has_value()
            && (!imageInfo
                || (*imageInfo == *measurement.imageInfo
                    && imageInfo->bytes.constData() == measurement.imageInfo->bytes.constData()));
        return sameInfo && imagePath == measurement.imagePath;
    }
};

// What sending one picture gave: its file id, or the failure (which the upload reports after it
// has recorded what the failure means for the measurement).
struct SentPicture
{
    std::optional<QString> fileId;
    std::exception_ptr failure;
};

QCoro::Task<SentPicture> sendPicture(std::shared_ptr<MeasurementSeriesRepository> repository,
                                     PendingPicture pending)
{
    SentPicture sent;
    try {
        if (pending.imageInfo) {
            const api::FileUpload upload
                = co_await repository->uploadImage(pending.imageInfo->bytes, pending.imageInfo->mimeType);
            sent.fileId = upload.id();
            if (pending.imagePath) {
                co_await ImageFiles::cleanupImageFromApplicationDocumentsDir(*pending.imagePath);
            }
        } else if (pending.imagePath) {
            const api::FileUpload upload
                = co_await MeasurementSeriesUpload::uploadImageByImagePath(repository, *pending.imagePath);
            sent.fileId = upload.id();
            co_await ImageFiles::cleanupImageFromApplicationDocumentsDir(*pending.imagePath);
        }
    } catch (...) {
        sent.failure = std::current_exception();
    }
    co_return sent;
}

bool isHttpException(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpException &) {
        return true;
    } catch (...) {
        return false;
    }
}

// Whether a failed creation may still have stored the series: the request went out and its
// answer did not arrive (a time-out, a closed connection, a proxy's 502, 503 or 504) or could
// not be read. Any other status is the backend's refusal; a request that could not be built, or
// that never reached the backend (refused, no route, name not resolved), created nothing.
bool creationMayHaveHappened(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpException &e) {
        if (e.statusCode()) {
            const int status = *e.statusCode();
            return (status >= 200 && status <= 299) || status == 502 || status == 503 || status == 504;
        }
        return !e.neverSent();
    } catch (const UnreadableAnswerError &) {
        return true;
    } catch (const api::MissingFieldError &) {
        return false;
    } catch (const api::NestedBuilderError &) {
        return false;
    } catch (const api::InvalidArgumentError &) {
        return false;
    } catch (const std::invalid_argument &) {
        return false;
    } catch (...) {
        return true;
    }
}

// Removes a cloud series; yields whether it is gone (an answer 404 or 403 counts as gone).
QCoro::Task<bool> removeFromCloud(std::shared_ptr<MeasurementSeriesRepository> repository, QString id)
{
    try {
        co_await repository->deleteMeasurementSeries(id);
        co_return true;
    } catch (const HttpException &e) {
        if (e.statusCode() == 404 || e.statusCode() == 403) {
            co_return true;
        }
        logError() << "Error while deleting existing measurement series, error " + e.toString();
    } catch (const std::exception &e) {
        logError() << "Error while deleting existing measurement series, error "
                + QString::fromUtf8(e.what());
    }
    co_return false;
}

// --- What an attempt sent and what a cloud series holds, in one comparable form ---------------

QString timeText(const QDateTime &time)
{
    return time.isValid() ? QString::number(time.toMSecsSinceEpoch()) : QStringLiteral("-");
}

QString numberText(double value)
{
    return QString::number(value, 'g', 17);
}

struct LogFacts
{
    qint64 logNr = 0;
    QString time;
    QString humidity;
    QString temperature;
};

QString measurementText(const QString &serialNumber, const QDateTime &start, const QDateTime &end,
                        const std::optional<QString> &pictureId, QList<LogFacts> logs)
{
    std::sort(logs.begin(), logs.end(), [](const LogFacts &a, const LogFacts &b) {
        return std::tie(a.logNr, a.time, a.humidity, a.temperature)
            < std::tie(b.logNr, b.time, b.humidity, b.temperature);
    });
    QString text = serialNumber + QLatin1Char('|') + timeText(start) + QLatin1Char('|') + timeText(end)
        + QLatin1Char('|') + pictureId.value_or(QString()) + QLatin1Char('|');
    for (const LogFacts &log : std::as_const(logs)) {
        text += QString::number(log.logNr) + QLatin1Char(',') + log.time + QLatin1Char(',') + log.humidity
            + QLatin1Char(',') + log.temperature + QLatin1Char(';');
    }
    return text;
}

QByteArray digestOf(QStringList measurements)
{
    measurements.sort();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString &text : std::as_const(measurements)) {
        hash.addData(text.toUtf8());
        hash.addData(QByteArrayView("\n"));
    }
    return hash.result().toHex();
}

// The digest of the measurements as the creation sends them.
QByteArray digestOfSent(const QList<Measurement> &measurements)
{
    QStringList texts;
    texts.reserve(measurements.size());
    for (const Measurement &measurement : measurements) {
        const api::MeasurementCreateRequest sent = ApiExtensions::toCreateRequest(measurement);
        QList<LogFacts> logs;
        for (const api::MeasurementLogCreateRequest &log : sent.measurementLogs()) {
            logs.append({log.logNr(),
                         timeText(log.timestamp() ? log.timestamp()->toQDateTime() : QDateTime()),
                         numberText(log.humidity()), numberText(log.temperature())});
        }
        texts.append(measurementText(sent.deviceSerialNumber(), sent.startDateTime().toQDateTime(),
                                     sent.endDateTime().toQDateTime(), sent.imageId(), std::move(logs)));
    }
    return digestOf(std::move(texts));
}

// The digest of the measurements a cloud series holds.
QByteArray digestOfStored(const QList<api::Measurement> &measurements)
{
    QStringList texts;
    texts.reserve(measurements.size());
    for (const api::Measurement &measurement : measurements) {
        QList<LogFacts> logs;
        for (const api::MeasurementLog &log : measurement.logs().value_or(QList<api::MeasurementLog> {})) {
            logs.append({log.logNr(),
                         timeText(log.timestamp() ? log.timestamp()->toQDateTime() : QDateTime()),
                         numberText(log.humidity()), numberText(log.temperature())});
        }
        texts.append(
            measurementText(measurement.deviceSerialNumber(), measurement.startDateTime().toQDateTime(),
                            measurement.endDateTime().toQDateTime(), measurement.fileId(), std::move(logs)));
    }
    return digestOf(std::move(texts));
}

bool createdDuring(const MeasurementSeriesUpload::LostAttempt &attempt, const QDateTime &createdOn)
{
    const qint64 allowance = MeasurementSeriesUpload::clockAllowance.count();
    return createdOn >= attempt.sentAt.addMSecs(-allowance)
        && createdOn <= attempt.endedAt.addMSecs(allowance);
}

// The cloud series that are provably the copies `attempts` (all of `userId`) made: of an
// attempt's name and owner, created during its request, with exactly the measurements it sent.
// When more such series than attempts share one name and content, some are not this
// application's: none of them is taken. Throws when the cloud cannot be read.
QCoro::Task<QStringList> findLostCopies(std::shared_ptr<MeasurementSeriesRepository> repository,
                                        QList<MeasurementSeriesUpload::LostAttempt> attempts, QString userId,
                                        QSet<QString> excluded)
{
    QDateTime earliest;
    for (const auto &attempt : std::as_const(attempts)) {
        if (!earliest.isValid() || attempt.sentAt < earliest) {
            earliest = attempt.sentAt;
        }
    }
    earliest = earliest.addMSecs(-MeasurementSeriesUpload::clockAllowance.count());
    struct Candidate
    {
        QString id;
        QString name;
        QDateTime createdOn;
    };
    QList<Candidate> candidates;
    // The list comes newest first: reading stops at the first series older than every attempt.
    for (int page = 0; page < 100; ++page) {
        auto reading = repository->getMeasurementSeriesPage(page, 20);
        const api::PageMeasurementSeries answer = co_await std::move(reading);
        const QList<api::MeasurementSeries> content
            = answer.content().value_or(QList<api::MeasurementSeries> {});
        bool reachedOlder = false;
        for (const api::MeasurementSeries &series : content) {
            const QDateTime createdOn = series.createdOn().toQDateTime();
            if (createdOn < earliest) {
                reachedOlder = true;
                continue;
            }
            if (excluded.contains(series.id()) || series.userId() != userId) {
                continue;
            }
            const bool possible = std::any_of(attempts.cbegin(), attempts.cend(), [&](const auto &attempt) {
                return attempt.name == series.name() && createdDuring(attempt, createdOn);
            });
            if (possible) {
                candidates.append({series.id(), series.name(), createdOn});
            }
        }
        if (reachedOlder || content.isEmpty() || answer.last().value_or(true)) {
            break;
        }
    }

    // Per name and content: the series found and the attempts they may stem from.
    std::map<std::pair<QString, QByteArray>, std::pair<QStringList, QSet<int>>> groups;
    for (const Candidate &candidate : std::as_const(candidates)) {
        auto reading = repository->getCloudMeasurements(candidate.id);
        const QList<api::Measurement> measurements = co_await std::move(reading);
        const qsizetype count = measurements.size();
        auto digesting = worker::run([measurements] { return digestOfStored(measurements); });
        const QByteArray digest = co_await std::move(digesting);
        for (int i = 0; i < attempts.size(); ++i) {
            const auto &attempt = attempts[i];
            if (attempt.name == candidate.name && attempt.measurementCount == count
                && attempt.digest == digest && createdDuring(attempt, candidate.createdOn)) {
                auto &group = groups[{candidate.name, digest}];
                if (!group.first.contains(candidate.id)) {
                    group.first.append(candidate.id);
                }
                group.second.insert(i);
            }
        }
    }
    QStringList found;
    for (const auto &[key, group] : groups) {
        if (group.first.size() <= group.second.size()) {
            found.append(group.first);
        } else {
            logWarning() << QStringLiteral(
                                "Left %1 cloud series named \"%2\" in place: more of them match the "
                                "lost upload than it could have made")
                                .arg(group.first.size())
                                .arg(key.first);
        }
    }
    co_return found;
}

} // namespace

// --- The record of lost attempts ---------------------------------------------------------------

QString MeasurementSeriesUpload::LostAttempts::toJson() const
{
    QJsonArray keys;
    for (const QString &key : measurementKeys) {
        keys.append(key);
    }
    QJsonArray list;
    for (const LostAttempt &attempt : attempts) {
        list.append(QJsonObject {
            {QStringLiteral("name"), attempt.name},
            {QStringLiteral("userId"), attempt.userId ? QJsonValue(*attempt.userId) : QJsonValue()},
            {QStringLiteral("sentAt"), attempt.sentAt.toUTC().toString(Qt::ISODateWithMs)},
            {QStringLiteral("endedAt"), attempt.endedAt.toUTC().toString(Qt::ISODateWithMs)},
            {QStringLiteral("measurementCount"), static_cast<qint64>(attempt.measurementCount)},
            {QStringLiteral("digest"), QString::fromLatin1(attempt.digest)},
        });
    }
    const QJsonObject record {
        {QStringLiteral("seriesId"), seriesId ? QJsonValue(*seriesId) : QJsonValue()},
        {QStringLiteral("measurements"), keys},
        {QStringLiteral("attempts"), list},
    };
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

std::optional<MeasurementSeriesUpload::LostAttempts>
MeasurementSeriesUpload::LostAttempts::fromJson(const QString &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject record = document.object();
    LostAttempts read;
    if (record.value(QStringLiteral("seriesId")).isString()) {
        read.seriesId = record.value(QStringLiteral("seriesId")).toString();
    }
    for (const QJsonValue &key : record.value(QStringLiteral("measurements")).toArray()) {
        read.measurementKeys.insert(key.toString());
    }
    for (const QJsonValue &value : record.value(QStringLiteral("attempts")).toArray()) {
        const QJsonObject object = value.toObject();
        LostAttempt attempt;
        attempt.name = object.value(QStringLiteral("name")).toString();
        if (object.value(QStringLiteral("userId")).isString()) {
            attempt.userId = object.value(QStringLiteral("userId")).toString();
        }
        attempt.sentAt
            = QDateTime::fromString(object.value(QStringLiteral("sentAt")).toString(), Qt::ISODateWithMs);
        attempt.endedAt
            = QDateTime::fromString(object.value(QStringLiteral("endedAt")).toString(), Qt::ISODateWithMs);
        attempt.measurementCount = object.value(QStringLiteral("measurementCount")).toInteger(-1);
        attempt.digest = object.value(QStringLiteral("digest")).toString().toLatin1();
        // An attempt read only in part can never be matched; it is dropped.
        if (!attempt.sentAt.isValid() || !attempt.endedAt.isValid() || attempt.measurementCount < 0
            || attempt.digest.isEmpty()) {
            return std::nullopt;
        }
        read.attempts.append(std::move(attempt));
    }
    return read;
}

// --- Upload ------------------------------------------------------------------------------------

QString MeasurementSeriesUpload::measurementKey(const Measurement &measurement)
{
    return measurement.serialNumber + QLatin1Char('|') + timeText(measurement.startDateTime);
}

MeasurementSeriesUpload::MeasurementSeriesUpload(std::shared_ptr<MeasurementSeriesRepository> repository,
                                                 Workspace workspace, QObject *parent)
    : QObject(parent)
    , m_repository(std::move(repository))
    , m_workspace(std::move(workspace))
{ }

QCoro::Task<api::FileUpload>
MeasurementSeriesUpload::uploadImageByImagePath(std::shared_ptr<MeasurementSeriesRepository> repository,
                                                QString path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault()) {
        throw std::invalid_argument("Can not infer mime type from image path " + path.toStdString());
    }
    const QString mimeType = type.name();
    QByteArray bytes = co_await ImageFiles::readImageFile(path);
    co_return co_await repository->uploadImage(std::move(bytes), mimeType);
}

void MeasurementSeriesUpload::publishStatus(BackendUploadStatus status)
{
    MeasurementSeriesState next = state();
    next.backendUploadStatus = status;
    m_workspace.publish(std::move(next));
}

void MeasurementSeriesUpload::storeCurrentWorkingSeries()
{
    if (const std::shared_ptr<MeasurementSeries> series = state().measurementSeries) {
        m_workspace.storeLocally(*series);
    }
}

void MeasurementSeriesUpload::keepLostAttempts(std::optional<LostAttempts> attempts)
{
    if (attempts && attempts->attempts.isEmpty()) {
        attempts.reset();
    }
    m_lostAttempts = std::move(attempts);
    // The store takes the value at once and writes it in order with other changes.
    runDetached(m_repository->saveLostUploadRecord(m_lostAttempts ? m_lostAttempts->toJson() : QString()),
                QStringLiteral("record of lost uploads"));
}

// Every failure of an upload ends here, once the upload knows it is still wanted: it is logged
// and told through the status.
QCoro::Task<> MeasurementSeriesUpload::run(BackendUpload event)
{
    if (!state().measurementSeries || state().backendUploadStatus == BackendUploadStatus::uploading) {
        co_return;
    }
    QPointer<MeasurementSeriesUpload> self(this);
    publishStatus(BackendUploadStatus::uploading);
    Progress progress;
    BackendUploadStatus outcome = BackendUploadStatus::error;
    std::exception_ptr failure;
    try {
        outcome = co_await upload(std::move(event), progress);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        outcome = settleFailure(failure, progress);
    }
    publishStatus(outcome);
}

BackendUploadStatus MeasurementSeriesUpload::settleFailure(const std::exception_ptr &failure,
                                                           const Progress &progress)
{
    const QString reason = UncaughtError::describe(failure);
    switch (progress.stage) {
    case Stage::pictures:
        logError() << "Error while uploading images of measurement series to backend, error " + reason;
        return BackendUploadStatus::error;
    case Stage::lookup:
        logError() << "Error while looking for an earlier upload of the measurement series, error " + reason;
        return BackendUploadStatus::outcomeUnknown;
    case Stage::preparing:
        logError() << "Error while uploading measurement series to backend, error " + reason;
        return BackendUploadStatus::error;
    case Stage::creation:
        break;
    }
    logError() << "Error while uploading measurement series to backend, error " + reason;
    if (!progress.attempt || !creationMayHaveHappened(failure)) {
        return BackendUploadStatus::error;
    }
    LostAttempt attempt = *progress.attempt;
    attempt.endedAt = QDateTime::currentDateTimeUtc();
    std::optional<LostAttempts> kept = m_lostAttempts;
    if (!kept) {
        kept.emplace();
        const std::shared_ptr<MeasurementSeries> current = state().measurementSeries;
        kept->seriesId = current ? current->id : std::nullopt;
        kept->measurementKeys = progress.walkedKeys;
    }
    kept->attempts.append(std::move(attempt));
    keepLostAttempts(std::move(kept));
    return BackendUploadStatus::outcomeUnknown;
}

// Other handlers run during every wait here: the user may select, edit, merge or delete, and a
// source may deliver a series. So the upload never holds on to measurement objects: each step
// looks its measurement up by id in the working series current at that moment, a measurement
// removed meanwhile is skipped, and the series sent and published at the end is the working
// series current then (a measurement added meanwhile stays in it and goes up next time).
QCoro::Task<BackendUploadStatus> MeasurementSeriesUpload::upload(BackendUpload event, Progress &progress)
{
    QPointer<QObject> self(this);
    const auto repository = m_repository;

    // Pictures that are still local go first, in series order. `walked` is every measurement
    // this upload sends.
    QList<QString> withPictures;
    progress.walked.reserve(state().measurementSeries->measurements.size());
    for (const Measurement &measurement : std::as_const(state().measurementSeries->measurements)) {
        progress.walked.append(measurement.id);
        progress.walkedKeys.insert(measurementKey(measurement));
        if (measurement.imageInfo || measurement.imagePath) {
            withPictures.append(measurement.id);
        }
    }
    progress.stage = Stage::pictures;
    co_await uploadPictures(withPictures);

    // Earlier attempts of this series whose answer was lost may have created it already: their
    // copies are looked for now and removed once this creation is confirmed, so that the cloud
    // does not end up with two. While the cloud cannot be read, nothing is created.
    progress.stage = Stage::lookup;
    const QStringList copies = co_await lostCopies();

    // The creation sends the measurements this upload walked, from the working series current
    // now. The cloud series it replaces is removed only once the new one exists: a failed
    // creation leaves the old one in place, a failed removal a duplicate, never a loss.
    progress.stage = Stage::preparing;
    const std::shared_ptr<MeasurementSeries> working = state().measurementSeries;
    if (!working) {
        throw std::runtime_error("the measurement series was removed during the upload");
    }
    const std::optional<QString> replacedId
        = event.strategy == BackendUploadStrategy::updateExisting ? working->id : std::nullopt;
    MeasurementSeries outgoing;
    {
        const QSet<QString> walkedIds(progress.walked.cbegin(), progress.walked.cend());
        outgoing.id = working->id;
        outgoing.name = working->name;
        for (const Measurement &measurement : std::as_const(working->measurements)) {
            if (walkedIds.contains(measurement.id)) {
                outgoing.measurements.append(measurement);
            }
        }
    }
    LostAttempt attempt;
    attempt.name = event.name;
    attempt.userId = state().currentUser ? std::optional<QString>(state().currentUser->id()) : std::nullopt;
    attempt.measurementCount = outgoing.measurements.size();
    {
        const QList<Measurement> sent = outgoing.measurements;
        auto digest = worker::run([sent] { return digestOfSent(sent); });
        attempt.digest = co_await whileAlive(self, std::move(digest));
    }
    attempt.sentAt = QDateTime::currentDateTimeUtc();
    progress.attempt = attempt;
    progress.stage = Stage::creation;
    auto creation = repository->uploadMeasurementSeries(std::move(outgoing), event.name);
    const api::MeasurementSeries created = co_await whileAlive(self, std::move(creation));

    // The creation settles every lost attempt of the series: what they left is removed below.
    if (m_lostAttempts) {
        keepLostAttempts(std::nullopt);
    }

    // The working series carries the new series' id and name from now on (and is stored so),
    // whatever the removals below answer: a later "update existing" replaces the new one.
    {
        MeasurementSeriesState next = state();
        if (next.measurementSeries) {
            const QString createdId = created.id();
            const QString createdName = created.name();
            auto uploaded = std::make_shared<MeasurementSeries>(next.measurementSeries->copyWith(
                {.id = [createdId] { return std::optional<QString>(createdId); },
                 .name = [createdName] { return std::optional<QString>(createdName); }}));
            next.measurementSeries = uploaded;
            m_workspace.publish(std::move(next));
            m_workspace.storeLocally(*uploaded);
        }
    }

    QStringList removals = copies;
    if (replacedId) {
        removals.prepend(*replacedId);
    }
    removals.removeAll(created.id());
    removals.removeDuplicates();
    BackendUploadStatus outcome = BackendUploadStatus::success;
    for (const QString &removedId : std::as_const(removals)) {
        auto removal = removeFromCloud(repository, removedId);
        if (!co_await whileAlive(self, std::move(removal))) {
            outcome = BackendUploadStatus::successReplacedNotRemoved;
        }
    }
    co_return outcome;
}

QCoro::Task<> MeasurementSeriesUpload::uploadPictures(const QList<QString> &withPictures)
{
    QPointer<QObject> self(this);
    const auto repository = m_repository;
    for (const QString &id : withPictures) {
        const qsizetype index = indexOfMeasurement(state().measurementSeries, id);
        if (index < 0) {
            continue;
        }
        const Measurement &current = std::as_const(state().measurementSeries->measurements)[index];
        const PendingPicture pending {current.imageInfo, current.imagePath};
        auto sending = sendPicture(repository, pending);
        const SentPicture sent = co_await whileAlive(self, std::move(sending));
        co_await whileAlive(self, m_workspace.ownMeasurementList(state().measurementSeries));
        const qsizetype changed = indexOfMeasurement(state().measurementSeries, id);
        Measurement *measurement = changed < 0 ? nullptr : &state().measurementSeries->measurements[changed];
        if (sent.failure) {
            // A file that cannot be read (or whose type is unknown) will not be readable next
            // time either; a backend failure keeps the picture for the next upload. The file
            // ids recorded for earlier measurements stay.
            if (!isHttpException(sent.failure) && measurement
                && measurement->imagePath == pending.imagePath) {
                measurement->imagePath.reset();
            }
            storeCurrentWorkingSeries();
            std::rethrow_exception(sent.failure);
        }
        // An edit that gave the measurement another picture meanwhile wins: that one goes up
        // next time.
        if (sent.fileId && measurement && pending.heldBy(*measurement)) {
            measurement->imageId = sent.fileId;
            measurement->imageInfo.reset();
            measurement->imagePath.reset();
        }
        storeCurrentWorkingSeries();
    }
}

QCoro::Task<QStringList> MeasurementSeriesUpload::lostCopies()
{
    QPointer<QObject> self(this);
    const auto repository = m_repository;
    if (!m_lostAttemptsRead) {
        auto reading = repository->getStoredLostUploadRecord();
        const std::optional<QString> stored = co_await whileAlive(self, std::move(reading));
        if (!m_lostAttemptsRead) {
            m_lostAttemptsRead = true;
            m_lostAttempts = stored ? LostAttempts::fromJson(*stored) : std::nullopt;
            if (stored && !m_lostAttempts) {
                logWarning() << "Dropped the unreadable record of lost uploads";
            }
        }
    }
    if (!m_lostAttempts) {
        co_return QStringList {};
    }
    // The attempts belong to the working series of that id that still holds one of their
    // measurements; copies made for another series are left alone.
    const std::shared_ptr<MeasurementSeries> current = state().measurementSeries;
    const bool sameSeries = current && current->id == m_lostAttempts->seriesId
        && std::any_of(current->measurements.cbegin(), current->measurements.cend(),
                       [this](const Measurement &m) {
                           return m_lostAttempts->measurementKeys.contains(measurementKey(m));
                       });
    if (!sameSeries) {
        keepLostAttempts(std::nullopt);
        co_return QStringList {};
    }
    // Only the signed-in user's own series can be such a copy; without one nothing is.
    if (!state().currentUser) {
        co_return QStringList {};
    }
    const QString userId = state().currentUser->id();
    QList<LostAttempt> own;
    for (const LostAttempt &attempt : std::as_const(m_lostAttempts->attempts)) {
        if (attempt.userId == userId) {
            own.append(attempt);
        }
    }
    if (own.isEmpty()) {
        co_return QStringList {};
    }
    QSet<QString> excluded;
    if (current->id) {
        excluded.insert(*current->id);
    }
    auto finding = findLostCopies(repository, std::move(own), userId, std::move(excluded));
    co_return co_await whileAlive(self, std::move(finding));
}
