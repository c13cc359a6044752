#pragma once

#include "data/repository/auth_repository.h"
#include "data/repository/measurement_series_repository.h"
#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_event.h"
#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_state.h"
#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_upload.h"
#include "util/state_holder.h"

#include <QMetaObject>

#include <array>
#include <memory>

// The state holder of the measurement workspace. It owns the working series, the selection,
// the source and its status, the last device command, the integration strategy of the next
// received series, the upload status, the filter, the visible columns and the signed-in user.
// Views only add events and read the published states.
//
// Handlers start in the order their events arrive and run interleaved at their waits (never in
// parallel). Each one reads the current state afresh after every wait and publishes a copy of
// it with its changes. An error that escapes a handler ends that handler only.
class MeasurementSeriesBloc : public Bloc<MeasurementSeriesState, MeasurementSeriesEvent>
{
    Q_OBJECT
public:
    // Without arguments the repository and the sign-in session come from the ServiceLocator.
    explicit MeasurementSeriesBloc(std::shared_ptr<MeasurementSeriesRepository> repository = nullptr,
                                   std::shared_ptr<AuthRepository> authRepository = nullptr,
                                   QObject *parent = nullptr);
    ~MeasurementSeriesBloc() override;

Q_SIGNALS:
    // Storing one of the pictures failed; the screen shows the general error message. (A failed
    // save of the working series is published as the state's localSaveError instead.) Not
    // emitted once the holder is closed.
    void errorOccurred();
    // A load command was answered without measurements while the table has some, which stay;
    // the screen says that the device is empty. Not emitted once the holder is closed.
    void deviceIsEmpty();
    // The device answered a load only after it had been found empty, and its measurements were
    // integrated by the strategy chosen for that load; the screen says so. Not emitted once the
    // holder is closed.
    void lateAnswerLoaded();
    // Stored measurements could not be read at start-up and were left out: `keptMeasurements`
    // were kept (and are published), and the damaged store was put at `damagedFilePath` (empty
    // when the store names no file). The screen says so until the user closes its notice.
    // Emitted once, after the state holding what was kept is published.
    void storedMeasurementsDamaged(int keptMeasurements, const QString &damagedFilePath);
    // A merge appended the measurement `mergedId` (after the state holding it was published);
    // the screen brings its row into view. Not emitted once the holder is closed.
    void measurementMerged(const QString &mergedId);

protected:
    QCoro::Task<> onEvent(MeasurementSeriesEvent event) override;
    // Cancels the four subscriptions.
    void onClose() override;

private:
    using State = MeasurementSeriesState;

    QCoro::Task<> _onInit(MeasurementSeriesEvents::Init event);

    // Sources, device commands, received series, status and user.
    QCoro::Task<> _onSourceChange(MeasurementSeriesEvents::SourceChange event);
    QCoro::Task<> _onSourceReconnect(MeasurementSeriesEvents::SourceReconnect event);
    QCoro::Task<> _onSourceDisconnect(MeasurementSeriesEvents::SourceDisconnect event);
    void _onDeviceCommandSend(const MeasurementSeriesEvents::DeviceCommandSend &event);
    void _onLastCommandRetry(const MeasurementSeriesEvents::LastCommandRetry &event);
    void _onDataProviderStatusUpdate(const MeasurementSeriesEvents::DataProviderStatusUpdate &event);
    // Sets whether a series answering a command is awaited; forgets what the device sent on its
    // own meanwhile.
    void expectAnswer(bool expected);
    void _onMeasurementSeriesReceived(MeasurementSeriesEvents::MeasurementSeriesReceived event);
    void _handleReplaceIntegrationStrategy(MeasurementSeries received);
    void _handleMergeIntegrationStrategy(MeasurementSeries received);
    // A series that arrived after the outcome of its command was reported: joined, never
    // replacing what is there.
    void _integrateLateMeasurementSeries(MeasurementSeries received);
    QCoro::Task<> _saveMeasurementSeriesLocally(MeasurementSeries series);
    // Saves the working series as it is now, in the background.
    void _storeCurrentWorkingSeries();
    // Saves the working series again after a failed save; one retry at a time.
    QCoro::Task<> _onLocalSaveRetry(MeasurementSeriesEvents::LocalSaveRetry event);
    void reportError();
    void _onOnlineMeasurementSeriesReceived(MeasurementSeriesEvents::OnlineMeasurementSeriesReceived event);
    void _onUserChanged(const MeasurementSeriesEvents::UserChanged &event);

    // Selection, delete, merge, edit, clipboard, columns and filter.
    void _onMeasurementSelectionUpdate(const MeasurementSeriesEvents::MeasurementSelectionUpdate &event);
    void _onMeasurementSelectionClear(const MeasurementSeriesEvents::MeasurementSelectionClear &event);
    void _onMeasurementSelectAll(const MeasurementSeriesEvents::MeasurementSelectAll &event);
    QCoro::Task<> _onMeasurementSelectionDelete(MeasurementSeriesEvents::MeasurementSelectionDelete event);
    QCoro::Task<> _onMeasurementSelectionMerge(MeasurementSeriesEvents::MeasurementSelectionMerge event);
    void _onMeasurementSelectionCopyToClipboard(
        const MeasurementSeriesEvents::MeasurementSelectionCopyToClipboard &event);
    QCoro::Task<> _onMeasurementSelectionEdit(MeasurementSeriesEvents::MeasurementSelectionEdit event);
    void _onColumnConfigurationChange(const MeasurementSeriesEvents::ColumnConfigurationChange &event);
    void _onFilterChange(const MeasurementSeriesEvents::FilterChange &event);
    // Takes the measurements that the filter of `next` hides out of its selection (which keeps
    // its order): the selection's actions only ever reach rows that are shown.
    static void dropHiddenFromSelection(State &next);

    // The cloud upload (MeasurementSeriesUpload).
    QCoro::Task<> _onBackendUpload(MeasurementSeriesEvents::BackendUpload event);
    // Before a change in place: gives `series` a list of its own. The list is shared with the
    // table and the store, so the first change copies it, which takes longer than a frame for a
    // large series; that copy is made on a worker. A change in place made meanwhile has copied
    // the list already. Callers read the state again afterwards.
    static QCoro::Task<> _ownMeasurementList(std::shared_ptr<MeasurementSeries> series);

    std::shared_ptr<MeasurementSeriesRepository> m_repository;
    std::shared_ptr<AuthRepository> m_authRepository;
    std::array<QMetaObject::Connection, 5> m_subscriptions;
    // Set while a load command (or the cloud source's load on connecting) waits for its
    // series: only that series is integrated by the chosen strategy. Cleared by the series
    // and by every status that reports the outcome.
    bool m_answerExpected = false;
    // What the device sent on its own while the answer was awaited: joined into a replacing
    // answer, so that it is not lost.
    QList<MeasurementSeries> m_pushedDuringAnswer;
    // The strategy of the last load, kept when the device was found empty: should its answer
    // still come, it is integrated so. Cleared by the next command and a change of source.
    std::optional<MeasurementSeriesIntegrationStrategy> m_lateAnswerStrategy;
    // Saves of the working series started so far, and the latest of them whose outcome is
    // published (an older outcome that arrives later is not).
    quint64 m_localSavesStarted = 0;
    quint64 m_localSaveSettled = 0;
    // The cloud upload; a child of this holder.
    MeasurementSeriesUpload *m_upload = nullptr;
};

// The measurement that merging `measurements` (in series order, at least one) gives: device
// fields of the first, "????" as additional data, the earliest start and latest end, the
// common partner, every log in time order renumbered from 1, no picture, a new id. Logs
// without a time stamp keep their place among the others.
Measurement mergeMeasurements(const QList<Measurement> &measurements);

// The working series joined with a series the device sent on its own: a received measurement
// with the serial number and start of one already there extends it (later end, union of the
// logs); any other is appended.
MeasurementSeries joinOnlineMeasurementSeries(const MeasurementSeries &working,
                                              const MeasurementSeries &received);
