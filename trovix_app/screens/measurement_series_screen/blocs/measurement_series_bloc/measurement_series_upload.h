#pragma once

#include "data/repository/measurement_series_repository.h"
#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_event.h"
#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_state.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The cloud upload of the workspace's working series: the pictures that are still local, the
// creation of the series under the name the user gave, then the removal of the cloud series it
// replaces (when the user chose "Update existing") and of the copies that this application's
// own earlier attempts left when their answer was lost.
//
// Such a copy is removed only when it is provably one: the same name, the same measurements as
// the attempt sent (count, serial numbers, start and end, logs, picture ids), the same owner,
// created while that request was under way. What the application knows of such attempts is
// kept in the preference store until the next upload of the series settles it, so a restart in
// between changes nothing.
//
// The upload works on the workspace through `Workspace`; it lives as a child of the state holder
// and ends quietly when that goes away during one of its waits.
class MeasurementSeriesUpload : public QObject
{
    Q_OBJECT
public:
    struct Workspace
    {
        std::function<const MeasurementSeriesState &()> state;
        std::function<void(MeasurementSeriesState)> publish;
        // Starts storing the series locally (not waited for).
        std::function<void(const MeasurementSeries &)> storeLocally;
        // Gives the series a measurement list of its own before a change in place.
        std::function<QCoro::Task<>(std::shared_ptr<MeasurementSeries>)> ownMeasurementList;
    };

    // How far the backend's clock may be off this computer's when a cloud series is matched
    // to the request that may have created it.
    static constexpr std::chrono::milliseconds clockAllowance {std::chrono::seconds(60)};

    MeasurementSeriesUpload(std::shared_ptr<MeasurementSeriesRepository> repository, Workspace workspace,
                            QObject *parent);

    // Uploads the working series; does nothing without one or while an upload runs.
    QCoro::Task<> run(MeasurementSeriesEvents::BackendUpload event);

    // Uploads a local picture file; throws std::invalid_argument ("Can not infer mime type from
    // image path <path>") when its name tells no MIME type.
    static QCoro::Task<trovix::api::FileUpload>
    uploadImageByImagePath(std::shared_ptr<MeasurementSeriesRepository> repository, QString path);

    // One creation whose answer was lost: what it sent and while it was under way.
    struct LostAttempt
    {
        QString name;
        // The user it was sent for; none when nobody was signed in.
        std::optional<QString> userId;
        QDateTime sentAt;
        QDateTime endedAt;
        qsizetype measurementCount = 0;
        // SHA-256 of the measurements as sent, independent of their order.
        QByteArray digest;
    };
    // The lost attempts of one working series: its id and the measurements it held then, each
    // known by its serial number and start (what a restart keeps of a measurement).
    struct LostAttempts
    {
        std::optional<QString> seriesId;
        QSet<QString> measurementKeys;
        QList<LostAttempt> attempts;

        QString toJson() const;
        // None when `json` is not such a record.
        static std::optional<LostAttempts> fromJson(const QString &json);
    };

private:
    enum class Stage { pictures, lookup, preparing, creation };
    struct Progress
    {
        Stage stage = Stage::pictures;
        QList<QString> walked;
        QSet<QString> walkedKeys;
        std::optional<LostAttempt> attempt;
    };

    QCoro::Task<BackendUploadStatus> upload(MeasurementSeriesEvents::BackendUpload event, Progress &progress);
    QCoro::Task<> uploadPictures(const QList<QString> &withPictures);
    // The cloud series to remove as copies of lost attempts; reads the stored record first.
    QCoro::Task<QStringList> lostCopies();
    // The status an upload ends with after `failure` at `progress`.
    BackendUploadStatus settleFailure(const std::exception_ptr &failure, const Progress &progress);
    void keepLostAttempts(std::optional<LostAttempts> attempts);
    void storeCurrentWorkingSeries();
    void publishStatus(BackendUploadStatus status);
    const MeasurementSeriesState &state() const { return m_workspace.state(); }

    std::shared_ptr<MeasurementSeriesRepository> m_repository;
    Workspace m_workspace;
    // The key of a measurement in LostAttempts::measurementKeys.
    static QString measurementKey(const Measurement &measurement);
    // The lost attempts as last read or written; read from the store by the first upload.
    std::optional<LostAttempts> m_lostAttempts;
    bool m_lostAttemptsRead = false;
};
