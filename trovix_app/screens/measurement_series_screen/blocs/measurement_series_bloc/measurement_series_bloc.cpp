#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_bloc.h"

#include "data/data_provider/storage_data_provider.h"
#include "service_locator.h"
#include "services/clipboard_service.h"
#include "util/image_files.h"
#include "util/logger.h"
#include "util/uncaught_error.h"
#include "util/worker_task.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <utility>

using namespace MeasurementSeriesEvents;

namespace {
// From this many measurements a copy of the list or a merge of them takes a millisecond or more,
// and runs on a worker.
constexpr qsizetype kLargeList = 1000;
} // namespace

namespace {

// The working series when it has at least one measurement, otherwise none.
std::shared_ptr<MeasurementSeries> nonEmpty(const std::shared_ptr<MeasurementSeries> &series)
{
    return series && !series->measurements.isEmpty() ? series : nullptr;
}

QString describeCurrentError()
{
    return UncaughtError::describe(std::current_exception());
}

// What the user is told of a failed save: the system's text ("Permission denied", "File too
// large") when the store has it, else the failure's own text.
QString saveFailureReason(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const StorageException &e) {
        if (!e.reason().isEmpty()) {
            return e.reason();
        }
    } catch (...) { }
    return UncaughtError::describe(error);
}

bool isLoadCommand(DeviceCommand command)
{
    switch (command) {
    case DeviceCommand::loadAllManualLogs:
    case DeviceCommand::loadLastManualLog:
    case DeviceCommand::loadAllAutomaticLogs:
    case DeviceCommand::loadLastAutomaticLog:
        return true;
    default:
        return false;
    }
}

bool isDeleteCommand(DeviceCommand command)
{
    return command == DeviceCommand::deleteManualLogs || command == DeviceCommand::deleteAutomaticLogs;
}

// The same moment, and both UTC or both not (the device's times are UTC-flagged).
bool sameStart(const QDateTime &a, const QDateTime &b)
{
    return a == b && (a.timeSpec() == Qt::UTC) == (b.timeSpec() == Qt::UTC);
}

size_t logHash(const MeasurementLog &log)
{
    return qHashMulti(0, log.logNr, log.timestamp ? log.timestamp->toMSecsSinceEpoch() : -1, log.moisture,
                      static_cast<int>(log.moistureUnit), log.temperature,
                      static_cast<int>(log.temperatureUnit), log.bulk.value_or(-1),
                      log.bulkUnit ? static_cast<int>(*log.bulkUnit) : -1, log.atro.value_or(-1),
                      log.atroUnit ? static_cast<int>(*log.atroUnit) : -1);
}

// `first`, then each log of `second`, dropping every log equal to one already taken.
QList<MeasurementLog> logUnion(const QList<MeasurementLog> &first, const QList<MeasurementLog> &second)
{
    QList<MeasurementLog> result;
    result.reserve(first.size() + second.size());
    QHash<size_t, QList<qsizetype>> taken;
    const auto add = [&](const MeasurementLog &log) {
        QList<qsizetype> &bucket = taken[logHash(log)];
        for (qsizetype index : bucket) {
            if (result[index] == log) {
                return;
            }
        }
        bucket.append(result.size());
        result.append(log);
    };
    for (const MeasurementLog &log : first) {
        add(log);
    }
    for (const MeasurementLog &log : second) {
        add(log);
    }
    return result;
}

} // namespace

// --- Records --------------------------------------------------------------------------------

Measurement mergeMeasurements(const QList<Measurement> &measurements)
{
    const Measurement &first = measurements.first();
    QDateTime start = first.startDateTime;
    QDateTime end = first.endDateTime;
    bool samePartner = true;
    QList<MeasurementLog> logs;
    for (const Measurement &measurement : measurements) {
        if (measurement.startDateTime < start) {
            start = measurement.startDateTime;
        }
        if (measurement.endDateTime > end) {
            end = measurement.endDateTime;
        }
        samePartner = samePartner && measurement.partnerId == first.partnerId
            && measurement.partnerName == first.partnerName;
        logs.append(measurement.logs);
    }

    // Logs with a time stamp are put in time order (stable) among the places they occupy; logs
    // without one keep their places.
    QList<qsizetype> timedPlaces;
    QList<MeasurementLog> timed;
    for (qsizetype i = 0; i < logs.size(); ++i) {
        if (logs[i].timestamp) {
            timedPlaces.append(i);
            timed.append(logs[i]);
        }
    }
    std::stable_sort(timed.begin(), timed.end(), [](const MeasurementLog &a, const MeasurementLog &b) {
        return *a.timestamp < *b.timestamp;
    });
    for (qsizetype k = 0; k < timed.size(); ++k) {
        logs[timedPlaces[k]] = timed[k];
    }
    for (qsizetype i = 0; i < logs.size(); ++i) {
        logs[i] = logs[i].copyWith(static_cast<int>(i + 1));
    }

    MeasurementBuilder builder;
    builder.serialNumber = first.serialNumber;
    builder.calibration = first.calibration;
    builder.sensor = first.sensor;
    builder.additionalData = QStringLiteral("????");
    builder.startDateTime = start;
    builder.endDateTime = end;
    builder.logs = logs;
    if (samePartner) {
        builder.partnerId = first.partnerId;
        builder.partnerName = first.partnerName;
    }
    return builder.build();
}

MeasurementSeries joinOnlineMeasurementSeries(const MeasurementSeries &working,
                                              const MeasurementSeries &received)
{
    QList<Measurement> joined;
    joined.reserve(working.measurements.size() + received.measurements.size());
    for (const Measurement &measurement : working.measurements) {
        joined.append(measurement.copyWith());
    }
    for (const Measurement &incoming : received.measurements) {
        const auto found = std::find_if(joined.cbegin(), joined.cend(), [&](const Measurement &each) {
            return each.serialNumber == incoming.serialNumber
                && sameStart(each.startDateTime, incoming.startDateTime);
        });
        if (found == joined.cend()) {
            joined.append(incoming);
            continue;
        }
        const Measurement existing = *found;
        const qsizetype place = std::find_if(joined.cbegin(), joined.cend(),
                                             [&](const Measurement &each) { return each.id == existing.id; })
            - joined.cbegin();
        joined[place] = existing.copyWith({.endDateTime = incoming.endDateTime,
                                           .logs = logUnion(existing.logs, incoming.logs),
                                           .partnerId = {},
                                           .partnerName = {}});
    }
    MeasurementSeries series;
    series.id = received.id ? received.id : working.id;
    series.name = received.name ? received.name : working.name;
    series.measurements = std::move(joined);
    return series;
}

// --- Construction ---------------------------------------------------------------------------

MeasurementSeriesBloc::MeasurementSeriesBloc(std::shared_ptr<MeasurementSeriesRepository> repository,
                                             std::shared_ptr<AuthRepository> authRepository, QObject *parent)
    : Bloc(MeasurementSeriesState {}, parent)
    , m_repository(repository ? std::move(repository) : locator<MeasurementSeriesRepository>())
    , m_authRepository(authRepository ? std::move(authRepository) : locator<AuthRepository>())
{
    // Each event reaches its handler through add(), which posts it to the event loop.
    m_subscriptions[0]
        = connect(m_repository.get(), &MeasurementSeriesRepository::measurementSeriesStream, this,
                  [this](const MeasurementSeries &series) { add(MeasurementSeriesReceived {series}); });
    m_subscriptions[1]
        = connect(m_repository.get(), &MeasurementSeriesRepository::onlineMeasurementSeriesStream, this,
                  [this](const MeasurementSeries &series) { add(OnlineMeasurementSeriesReceived {series}); });
    m_subscriptions[2] = connect(
        m_repository.get(), &MeasurementSeriesRepository::dataProviderStatusStream, this,
        [this](MeasurementSeriesDataProviderStatus status) { add(DataProviderStatusUpdate {status}); });
    m_subscriptions[3] = connect(m_authRepository.get(), &AuthRepository::userStream, this,
                                 [this](const std::optional<UserProfile> &user) { add(UserChanged {user}); });
    m_subscriptions[4] = connect(m_repository.get(), &MeasurementSeriesRepository::receivedMeasurementsStream,
                                 this, [this](int count) { add(ReceivedMeasurementsUpdate {count}); });
    // The upload is a child: it goes with the holder, and ends quietly when it does mid-way.
    m_upload = new MeasurementSeriesUpload(
        m_repository,
        {.state = [this]() -> const State & { return state(); },
         .publish = [this](State next) { emitState(std::move(next)); },
         .storeLocally =
             [this](const MeasurementSeries &series) {
                 runDetached(_saveMeasurementSeriesLocally(series), QStringLiteral("local save"));
             },
         .ownMeasurementList = &MeasurementSeriesBloc::_ownMeasurementList},
        this);
}

MeasurementSeriesBloc::~MeasurementSeriesBloc()
{
    onClose();
}

void MeasurementSeriesBloc::onClose()
{
    for (QMetaObject::Connection &subscription : m_subscriptions) {
        disconnect(subscription);
        subscription = {};
    }
}

QCoro::Task<> MeasurementSeriesBloc::onEvent(MeasurementSeriesEvent event)
{
    if (auto *e = std::get_if<Init>(&event)) {
        co_await _onInit(*e);
    } else if (auto *e = std::get_if<MeasurementSeriesReceived>(&event)) {
        _onMeasurementSeriesReceived(std::move(*e));
    } else if (auto *e = std::get_if<OnlineMeasurementSeriesReceived>(&event)) {
        _onOnlineMeasurementSeriesReceived(std::move(*e));
    } else if (auto *e = std::get_if<DataProviderStatusUpdate>(&event)) {
        _onDataProviderStatusUpdate(*e);
    } else if (auto *e = std::get_if<ReceivedMeasurementsUpdate>(&event)) {
        // Only while an answer is received: a late report after its end changes nothing.
        if (state().dataProviderStatus == MeasurementSeriesDataProviderStatus::executing) {
            State next = state();
            next.receivedMeasurementCount = e->count;
            emitState(std::move(next));
        }
    } else if (auto *e = std::get_if<UserChanged>(&event)) {
        _onUserChanged(*e);
    } else if (auto *e = std::get_if<MeasurementSelectionUpdate>(&event)) {
        _onMeasurementSelectionUpdate(*e);
    } else if (auto *e = std::get_if<MeasurementSelectionClear>(&event)) {
        _onMeasurementSelectionClear(*e);
    } else if (auto *e = std::get_if<MeasurementSelectionDelete>(&event)) {
        co_await _onMeasurementSelectionDelete(*e);
    } else if (auto *e = std::get_if<MeasurementSelectionMerge>(&event)) {
        co_await _onMeasurementSelectionMerge(*e);
    } else if (auto *e = std::get_if<MeasurementSelectionCopyToClipboard>(&event)) {
        _onMeasurementSelectionCopyToClipboard(*e);
    } else if (auto *e = std::get_if<MeasurementSelectionEdit>(&event)) {
        co_await _onMeasurementSelectionEdit(std::move(*e));
    } else if (auto *e = std::get_if<MeasurementSelectAll>(&event)) {
        _onMeasurementSelectAll(*e);
    } else if (auto *e = std::get_if<ColumnConfigurationChange>(&event)) {
        _onColumnConfigurationChange(*e);
    } else if (auto *e = std::get_if<FilterChange>(&event)) {
        _onFilterChange(*e);
    } else if (auto *e = std::get_if<SourceChange>(&event)) {
        co_await _onSourceChange(std::move(*e));
    } else if (auto *e = std::get_if<SourceReconnect>(&event)) {
        co_await _onSourceReconnect(*e);
    } else if (auto *e = std::get_if<SourceDisconnect>(&event)) {
        co_await _onSourceDisconnect(*e);
    } else if (auto *e = std::get_if<DeviceCommandSend>(&event)) {
        _onDeviceCommandSend(*e);
    } else if (auto *e = std::get_if<LastCommandRetry>(&event)) {
        _onLastCommandRetry(*e);
    } else if (auto *e = std::get_if<LocalSaveRetry>(&event)) {
        co_await _onLocalSaveRetry(*e);
    } else if (auto *e = std::get_if<BackendUpload>(&event)) {
        co_await _onBackendUpload(std::move(*e));
    }
}

// --- Start-up -------------------------------------------------------------------------------

QCoro::Task<> MeasurementSeriesBloc::_onInit(Init)
{
    QPointer<MeasurementSeriesBloc> self(this);
    const auto repository = m_repository;
    const auto auth = m_authRepository;

    repository->setPartnerDataSource(auth->userProfile().has_value());
    // The window is up and usable meanwhile: the workspace shows that the stored series is
    // being read, and fills once it is there.
    {
        State next = state();
        next.loadingStoredSeries = true;
        emitState(std::move(next));
    }
    const auto endLoading = [self]() {
        if (self && !self->isClosed() && self->state().loadingStoredSeries) {
            State next = self->state();
            next.loadingStoredSeries = false;
            self->emitState(std::move(next));
        }
    };
    StoredMeasurementSeries stored;
    QList<MeasurementColumn> columns;
    QList<MeasurementLogColumn> logColumns;
    try {
        stored = co_await repository->readStoredMeasurementSeries();
        if (!self) {
            co_return;
        }
        columns = co_await repository->getStoredMeasurementColumns();
        if (!self) {
            co_return;
        }
        logColumns = co_await repository->getStoredMeasurementLogColumns();
        if (!self) {
            co_return;
        }
    } catch (...) {
        // The workspace stays as it is, without a stored series (what arrived meanwhile is
        // stored now); the error is reported.
        endLoading();
        if (self && !self->isClosed()) {
            self->_storeCurrentWorkingSeries();
        }
        throw;
    }

    State next = state();
    next.loadingStoredSeries = false;
    std::shared_ptr<MeasurementSeries> restored
        = stored.series ? std::make_shared<MeasurementSeries>(std::move(*stored.series)) : nullptr;
    const qsizetype restoredCount = restored ? restored->measurements.size() : 0;
    std::shared_ptr<MeasurementSeries> arrived = nonEmpty(next.measurementSeries);
    if (arrived) {
        // A series arrived while the stored one was read (the user chose a source at once): the
        // stored measurements come first and nothing of either is lost. It was not stored
        // meanwhile (that would have replaced the stored series unread), so it is now.
        if (restored) {
            auto joined = std::make_shared<MeasurementSeries>(*arrived);
            joined->measurements = restored->measurements + arrived->measurements;
            next.measurementSeries = joined;
        }
    } else {
        next.measurementSeries = restored;
    }
    if (!columns.isEmpty()) {
        next.selectedColumns = columns;
    }
    if (!logColumns.isEmpty()) {
        next.selectedLogColumns = logColumns;
    }
    next.currentUser = auth->userProfile();
    const std::shared_ptr<MeasurementSeries> toStore = arrived ? next.measurementSeries : nullptr;
    emitState(std::move(next));
    if (toStore) {
        runDetached(_saveMeasurementSeriesLocally(*toStore), QStringLiteral("local save"));
    }
    if (stored.incomplete && !isClosed()) {
        // The store counts what it kept; a store that does not count keeps what it answered.
        const int kept = stored.keptMeasurements > 0 ? stored.keptMeasurements : int(restoredCount);
        Q_EMIT storedMeasurementsDamaged(kept, stored.damagedFilePath);
    }
}

// --- Sources --------------------------------------------------------------------------------

QCoro::Task<> MeasurementSeriesBloc::_onSourceChange(SourceChange event)
{
    if (state().dataProviderStatus == MeasurementSeriesDataProviderStatus::connecting) {
        co_return;
    }
    QPointer<MeasurementSeriesBloc> self(this);
    const auto repository = m_repository;

    if (state().source) {
        try {
            co_await repository->disconnect();
        } catch (...) {
            logWarning() << "Error while disconnecting from previous source, error: "
                    + describeCurrentError();
        }
        if (!self) {
            co_return;
        }
    }

    // A command of the previous source has no answer any more; the cloud source answers the
    // change itself with the series it loads on connecting.
    expectAnswer(event.source == Source::backend);
    if (event.source == Source::backend) {
        // Before the switch: the series the cloud source loads on connecting is integrated so.
        State next = state();
        if (event.integrationStrategy) {
            next.nextMeasurementSeriesIntegrationStrategy = *event.integrationStrategy;
        }
        emitState(std::move(next));
    }

    if (event.source == Source::serial && event.serialConnectionConfiguration) {
        // Only a remembered default: the connection does not depend on it.
        try {
            co_await repository->saveLastUsedBaudRate(event.serialConnectionConfiguration->baudRate);
        } catch (...) {
            logError() << "Error while saving last used baud rate, error: " + describeCurrentError();
        }
        if (!self) {
            co_return;
        }
    }

    try {
        repository->updateSource(event.source, event.serialConnectionConfiguration,
                                 event.bluetoothConnectionConfiguration,
                                 event.backendConnectionConfiguration);
    } catch (...) {
        logWarning() << "Error while updating source, error: " + describeCurrentError();
        co_return;
    }

    State next = state();
    next.source = event.source;
    if (event.serialConnectionConfiguration) {
        next.serialConnectionConfiguration = event.serialConnectionConfiguration;
    }
    if (event.bluetoothConnectionConfiguration) {
        next.bluetoothConnectionConfiguration = event.bluetoothConnectionConfiguration;
    }
    if (event.backendConnectionConfiguration) {
        next.backendConnectionConfiguration = event.backendConnectionConfiguration;
    }
    next.measurementSeries = nonEmpty(next.measurementSeries);
    next.selectedMeasurementIds = {};
    emitState(std::move(next));

    runDetached(repository->connect(), QStringLiteral("source connect"));
}

QCoro::Task<> MeasurementSeriesBloc::_onSourceReconnect(SourceReconnect)
{
    QPointer<MeasurementSeriesBloc> self(this);
    const auto repository = m_repository;
    try {
        co_await repository->disconnect();
    } catch (...) {
        logWarning() << "Error while reconnecting to source, disconnect from previous source failed, error: "
                + describeCurrentError();
    }
    if (!self) {
        co_return;
    }
    expectAnswer(state().source == Source::backend);
    State next = state();
    next.measurementSeries = nonEmpty(next.measurementSeries);
    next.selectedMeasurementIds = {};
    emitState(std::move(next));

    runDetached(repository->connect(), QStringLiteral("source reconnect"));
}

QCoro::Task<> MeasurementSeriesBloc::_onSourceDisconnect(SourceDisconnect)
{
    QPointer<MeasurementSeriesBloc> self(this);
    const auto repository = m_repository;
    try {
        co_await repository->disconnect();
    } catch (...) {
        logWarning() << "Error while disconnecting from source, error: " + describeCurrentError();
    }
    if (!self) {
        co_return;
    }
    State next = state();
    next.source.reset();
    next.measurementSeries = nonEmpty(next.measurementSeries);
    emitState(std::move(next));
}

// --- Device commands and status -------------------------------------------------------------

void MeasurementSeriesBloc::_onDeviceCommandSend(const DeviceCommandSend &event)
{
    using Status = MeasurementSeriesDataProviderStatus;
    if (const auto status = state().dataProviderStatus) {
        switch (*status) {
        case Status::initial:
        case Status::executing:
        case Status::connecting:
        case Status::connectionFailed:
        case Status::unexpectedDisconnect:
            return;
        default:
            break;
        }
    }
    const DeviceCommand command = event.deviceCommand;
    if (isLoadCommand(command)) {
        expectAnswer(true);
        runDetached(m_repository->sendCommand(command), QStringLiteral("device command"));
        State next = state();
        next.lastDeviceCommand = command;
        if (event.integrationStrategy) {
            next.nextMeasurementSeriesIntegrationStrategy = *event.integrationStrategy;
        }
        emitState(std::move(next));
    } else if (isDeleteCommand(command)) {
        runDetached(m_repository->sendCommand(command), QStringLiteral("device command"));
        State next = state();
        next.lastDeviceCommand = command;
        emitState(std::move(next));
    }
}

void MeasurementSeriesBloc::_onLastCommandRetry(const LastCommandRetry &)
{
    // No status gate and no state change: the strategy of the failed command still applies.
    if (const auto command = state().lastDeviceCommand) {
        if (isLoadCommand(*command)) {
            expectAnswer(true);
        }
        runDetached(m_repository->sendCommand(*command), QStringLiteral("device command retry"));
    }
}

void MeasurementSeriesBloc::_onDataProviderStatusUpdate(const DataProviderStatusUpdate &event)
{
    using Status = MeasurementSeriesDataProviderStatus;
    switch (event.status) {
    case Status::connecting:
    case Status::executing:
        break;
    default:
        // The outcome is reported (or the link is gone): what arrives from now on answers
        // no command.
        expectAnswer(false);
        break;
    }
    State next = state();
    next.dataProviderStatus = event.status;
    if (event.status != Status::executing) {
        next.receivedMeasurementCount = 0;
    }
    emitState(std::move(next));
}

// --- Received series ------------------------------------------------------------------------

void MeasurementSeriesBloc::expectAnswer(bool expected)
{
    m_answerExpected = expected;
    m_pushedDuringAnswer.clear();
    // A new command has an answer of its own. (A new source has no late answer: the engine of
    // the old one is gone, and a reconnect ends what the engine waited for.)
    if (expected) {
        m_lateAnswerStrategy.reset();
    }
}

void MeasurementSeriesBloc::_onMeasurementSeriesReceived(MeasurementSeriesReceived event)
{
    bool late = false;
    if (!m_answerExpected) {
        if (!m_lateAnswerStrategy || event.measurementSeries.measurements.isEmpty()) {
            _integrateLateMeasurementSeries(std::move(event.measurementSeries));
            return;
        }
        // The answer of a load that found the device empty: integrated as that load's answer,
        // by the strategy the user chose for it.
        late = true;
        State next = state();
        next.nextMeasurementSeriesIntegrationStrategy = *std::exchange(m_lateAnswerStrategy, std::nullopt);
        emitState(std::move(next));
    }
    const QList<MeasurementSeries> pushed = std::exchange(m_pushedDuringAnswer, {});
    m_answerExpected = false;
    if (event.measurementSeries.measurements.isEmpty() && state().source != Source::backend) {
        m_lateAnswerStrategy = state().nextMeasurementSeriesIntegrationStrategy;
    }

    // A silent meter (switched off, another port) cannot be told from an empty one: an empty
    // answer leaves the measurements there and the store alone, whatever the strategy.
    if (event.measurementSeries.measurements.isEmpty() && state().source != Source::backend
        && !state().isMeasurementSeriesNullOrEmpty()) {
        logInfo() << "The device answered without measurements; the working series stays";
        State next = state();
        next.nextMeasurementSeriesIntegrationStrategy = MeasurementSeriesIntegrationStrategy::replace;
        emitState(std::move(next));
        if (!isClosed()) {
            Q_EMIT deviceIsEmpty();
        }
        return;
    }
    if (state().nextMeasurementSeriesIntegrationStrategy == MeasurementSeriesIntegrationStrategy::merge) {
        _handleMergeIntegrationStrategy(std::move(event.measurementSeries));
    } else {
        // What the meter sent on its own while it answered is kept: the strategy applies to the
        // answer only.
        MeasurementSeries received = std::move(event.measurementSeries);
        for (const MeasurementSeries &own : pushed) {
            received = joinOnlineMeasurementSeries(received, own);
        }
        _handleReplaceIntegrationStrategy(std::move(received));
    }
    if (late && !isClosed()) {
        Q_EMIT lateAnswerLoaded();
    }
}

void MeasurementSeriesBloc::_storeCurrentWorkingSeries()
{
    if (const std::shared_ptr<MeasurementSeries> series = state().measurementSeries) {
        runDetached(_saveMeasurementSeriesLocally(*series), QStringLiteral("local save"));
    }
}

void MeasurementSeriesBloc::_handleReplaceIntegrationStrategy(MeasurementSeries received)
{
    auto series = std::make_shared<MeasurementSeries>(std::move(received));
    runDetached(_saveMeasurementSeriesLocally(*series), QStringLiteral("local save"));
    State next = state();
    next.measurementSeries = series;
    next.selectedMeasurementIds = {};
    emitState(std::move(next));
}

void MeasurementSeriesBloc::_handleMergeIntegrationStrategy(MeasurementSeries received)
{
    const std::shared_ptr<MeasurementSeries> working = state().measurementSeries;
    auto series = std::make_shared<MeasurementSeries>();
    if (working) {
        series->measurements = working->measurements;
    }
    series->measurements.append(received.measurements);
    series->id = received.id ? received.id : (working ? working->id : std::nullopt);
    series->name = received.name ? received.name : (working ? working->name : std::nullopt);

    runDetached(_saveMeasurementSeriesLocally(*series), QStringLiteral("local save"));
    State next = state();
    next.measurementSeries = series;
    next.nextMeasurementSeriesIntegrationStrategy = MeasurementSeriesIntegrationStrategy::replace;
    emitState(std::move(next));
}

void MeasurementSeriesBloc::_integrateLateMeasurementSeries(MeasurementSeries received)
{
    // A device that goes on sending after its command timed out, or after the empty-device
    // timer gave up on it, must not wipe the table: its measurements are joined like the ones
    // it sends on its own.
    if (received.measurements.isEmpty()) {
        return;
    }
    logInfo() << "A measurement series arrived after its command had ended; joined it into the "
                 "working series";
    State next = state();
    if (!next.measurementSeries) {
        next.measurementSeries = std::make_shared<MeasurementSeries>(std::move(received));
        next.selectedMeasurementIds = {};
    } else {
        next.measurementSeries = std::make_shared<MeasurementSeries>(
            joinOnlineMeasurementSeries(*next.measurementSeries, received));
    }
    runDetached(_saveMeasurementSeriesLocally(*next.measurementSeries), QStringLiteral("local save"));
    emitState(std::move(next));
}

QCoro::Task<> MeasurementSeriesBloc::_saveMeasurementSeriesLocally(MeasurementSeries series)
{
    // While the stored series is read, nothing is written: a write would replace the stored
    // series before it was shown. Start-up stores the series that arrived meanwhile once the
    // stored one is joined in.
    if (state().loadingStoredSeries) {
        co_return;
    }
    QPointer<MeasurementSeriesBloc> self(this);
    const auto repository = m_repository;
    const quint64 attempt = ++m_localSavesStarted;
    std::optional<QString> failure;
    try {
        if (!series.measurements.isEmpty()) {
            co_await repository->saveMeasurementSeries(std::move(series));
        } else {
            co_await repository->deleteStoredMeasurementSeries();
        }
    } catch (...) {
        logError() << "Error while saving measurement series locally: " + describeCurrentError();
        failure = saveFailureReason(std::current_exception());
    }
    // The workspace says that its measurements are not saved, and why, for as long as the
    // latest save failed: every change tries again, and the first save that works ends it.
    if (!self || attempt < self->m_localSaveSettled) {
        co_return;
    }
    self->m_localSaveSettled = attempt;
    if (self->isClosed() || self->state().localSaveError == failure) {
        co_return;
    }
    State next = self->state();
    next.localSaveError = failure;
    self->emitState(std::move(next));
}

QCoro::Task<> MeasurementSeriesBloc::_onLocalSaveRetry(LocalSaveRetry)
{
    if (!state().localSaveError || state().localSaveRetrying) {
        co_return;
    }
    QPointer<MeasurementSeriesBloc> self(this);
    {
        State next = state();
        next.localSaveRetrying = true;
        emitState(std::move(next));
    }
    // What the workspace shows now; without a series (everything deleted) the stored one goes.
    // (No temporaries in the awaiting expression: GCC 12 destroys them twice there.)
    MeasurementSeries series = state().measurementSeries ? *state().measurementSeries : MeasurementSeries {};
    co_await _saveMeasurementSeriesLocally(std::move(series));
    if (!self || self->isClosed()) {
        co_return;
    }
    State next = self->state();
    next.localSaveRetrying = false;
    self->emitState(std::move(next));
}

void MeasurementSeriesBloc::reportError()
{
    if (!isClosed()) {
        Q_EMIT errorOccurred();
    }
}

void MeasurementSeriesBloc::_onOnlineMeasurementSeriesReceived(OnlineMeasurementSeriesReceived event)
{
    if (m_answerExpected) {
        m_pushedDuringAnswer.append(event.measurementSeries);
    }
    State next = state();
    if (!next.measurementSeries) {
        next.measurementSeries = std::make_shared<MeasurementSeries>(std::move(event.measurementSeries));
        next.selectedMeasurementIds = {};
    } else {
        next.measurementSeries = std::make_shared<MeasurementSeries>(
            joinOnlineMeasurementSeries(*next.measurementSeries, event.measurementSeries));
    }
    // Stored like every other change: quitting right after must not lose it.
    runDetached(_saveMeasurementSeriesLocally(*next.measurementSeries), QStringLiteral("local save"));
    emitState(std::move(next));
}

void MeasurementSeriesBloc::_onUserChanged(const UserChanged &event)
{
    const bool wasSignedIn = state().currentUser.has_value();
    State next = state();
    next.currentUser = event.user;
    emitState(std::move(next));

    m_repository->setPartnerDataSource(event.user.has_value());

    // Partner assignments belong to the signed-in user's partners: they go with a sign-out,
    // but a sign-in that failed or was cancelled while nobody was signed in keeps them.
    if (!event.user && wasSignedIn && state().measurementSeries) {
        const MeasurementSeries &working = *state().measurementSeries;
        auto series = std::make_shared<MeasurementSeries>();
        series->id = working.id;
        series->name = working.name;
        series->measurements.reserve(working.measurements.size());
        const OptionalTextUpdate cleared = [] { return std::optional<QString>(); };
        for (const Measurement &measurement : working.measurements) {
            series->measurements.append(measurement.copyWith(
                {.endDateTime = {}, .logs = {}, .partnerId = cleared, .partnerName = cleared}));
        }
        State signedOut = state();
        signedOut.measurementSeries = series;
        emitState(std::move(signedOut));
    }
}

// --- Selection ------------------------------------------------------------------------------

void MeasurementSeriesBloc::dropHiddenFromSelection(State &next)
{
    if (!next.measurementSeries || next.selectedMeasurementIds.isEmpty()
        || next.measurementFilter.isEmpty()) {
        return;
    }
    const QSet<QString> selected(next.selectedMeasurementIds.cbegin(), next.selectedMeasurementIds.cend());
    QSet<QString> shown;
    for (const Measurement &measurement : std::as_const(next.measurementSeries->measurements)) {
        if (selected.contains(measurement.id) && next.measurementFilter.matches(measurement)) {
            shown.insert(measurement.id);
        }
    }
    if (shown.size() == selected.size()) {
        return;
    }
    QList<QString> kept;
    for (const QString &id : std::as_const(next.selectedMeasurementIds)) {
        if (shown.contains(id)) {
            kept.append(id);
        }
    }
    next.selectedMeasurementIds = std::move(kept);
}

void MeasurementSeriesBloc::_onMeasurementSelectionUpdate(const MeasurementSelectionUpdate &event)
{
    State next = state();
    QList<QString> selection = next.selectedMeasurementIds;
    if (!selection.removeOne(event.measurement.id)) {
        selection.append(event.measurement.id);
    }
    next.selectedMeasurementIds = std::move(selection);
    emitState(std::move(next));
}

void MeasurementSeriesBloc::_onMeasurementSelectionClear(const MeasurementSelectionClear &)
{
    State next = state();
    next.selectedMeasurementIds = {};
    emitState(std::move(next));
}

void MeasurementSeriesBloc::_onMeasurementSelectAll(const MeasurementSelectAll &)
{
    if (!state().measurementSeries) {
        return;
    }
    // What the filter shows, and only that: a delete or merge of the selection must never reach
    // rows the user cannot see.
    State next = state();
    const MeasurementFilter &filter = next.measurementFilter;
    QList<QString> ids;
    ids.reserve(next.measurementSeries->measurements.size());
    for (const Measurement &measurement : std::as_const(next.measurementSeries->measurements)) {
        if (filter.isEmpty() || filter.matches(measurement)) {
            ids.append(measurement.id);
        }
    }
    next.selectedMeasurementIds = std::move(ids);
    emitState(std::move(next));
}

QCoro::Task<> MeasurementSeriesBloc::_ownMeasurementList(std::shared_ptr<MeasurementSeries> series)
{
    if (!series || series->measurements.size() < kLargeList || series->measurements.isDetached()) {
        co_return;
    }
    const QList<Measurement> shared = std::as_const(series->measurements);
    auto copy = [shared]() { return QList<Measurement>(shared.cbegin(), shared.cend()); };
    QList<Measurement> own = co_await worker::run(std::move(copy));
    if (series->measurements.isSharedWith(shared)) {
        series->measurements = std::move(own);
    }
}

QCoro::Task<> MeasurementSeriesBloc::_onMeasurementSelectionDelete(MeasurementSelectionDelete)
{
    if (!state().measurementSeries || state().selectedMeasurementIds.isEmpty()) {
        co_return;
    }
    QPointer<MeasurementSeriesBloc> self(this);
    co_await _ownMeasurementList(state().measurementSeries);
    if (!self) {
        co_return;
    }
    const std::shared_ptr<MeasurementSeries> series = state().measurementSeries;
    if (!series || state().selectedMeasurementIds.isEmpty()) {
        co_return;
    }
    const QList<QString> &ids = state().selectedMeasurementIds;
    const QSet<QString> selected(ids.cbegin(), ids.cend());
    series->measurements.removeIf(
        [&](const Measurement &measurement) { return selected.contains(measurement.id); });

    State next = state();
    next.measurementSeries = series->measurements.isEmpty() ? nullptr : series;
    next.selectedMeasurementIds = {};
    emitState(std::move(next));

    // Picture files of the deleted measurements stay. An empty series removes the stored one.
    runDetached(_saveMeasurementSeriesLocally(*series), QStringLiteral("local save"));
}

QCoro::Task<> MeasurementSeriesBloc::_onMeasurementSelectionMerge(MeasurementSelectionMerge)
{
    const std::shared_ptr<MeasurementSeries> series = state().measurementSeries;
    if (!series || !state().hasSelectedMeasurements()) {
        co_return;
    }
    QPointer<MeasurementSeriesBloc> self(this);
    std::optional<Measurement> merged;
    if (state().selectedMeasurementIds.size() >= kLargeList) {
        // Thousands of measurements with their logs in time order take longer than a frame:
        // the selection is gathered and merged on a worker.
        MeasurementSeriesState snapshot;
        snapshot.measurementSeries = std::make_shared<MeasurementSeries>(
            MeasurementSeries {series->id, series->name, std::as_const(series->measurements)});
        snapshot.selectedMeasurementIds = state().selectedMeasurementIds;
        auto work = [snapshot]() { return mergeMeasurements(snapshot.selectedMeasurements()); };
        Measurement made = co_await worker::run(std::move(work));
        merged = std::move(made);
        if (!self) {
            co_return;
        }
    } else {
        merged = mergeMeasurements(state().selectedMeasurements());
    }
    co_await _ownMeasurementList(series);
    // A series that was replaced meanwhile does not get the measurement.
    if (!self || state().measurementSeries != series) {
        co_return;
    }
    const QString mergedId = merged->id;
    series->measurements.append(std::move(*merged));

    State next = state();
    next.measurementSeries = series;
    next.selectedMeasurementIds = {};
    emitState(std::move(next));

    runDetached(_saveMeasurementSeriesLocally(*series), QStringLiteral("local save"));
    if (!isClosed()) {
        Q_EMIT measurementMerged(mergedId);
    }
}

void MeasurementSeriesBloc::_onMeasurementSelectionCopyToClipboard(
    const MeasurementSelectionCopyToClipboard &)
{
    if (!state().measurementSeries) {
        return;
    }
    // One date form for the whole text; each measurement appends to the one buffer.
    const MeasurementFormat::PrettyDateTimeFormat format;
    const QList<Measurement> selected = state().selectedMeasurements();
    qsizetype estimate = 0;
    for (const Measurement &measurement : selected) {
        // About 200 characters of titles and values, 60 a log line.
        estimate += 200 + 64 * measurement.logs.size();
    }
    QString text;
    text.reserve(estimate);
    bool first = true;
    for (const Measurement &measurement : selected) {
        if (!first) {
            text += QStringLiteral("\n\n");
        }
        first = false;
        measurement.appendPrettyString(text, format);
    }
    locator<ClipboardService>()->setText(text);
}

QCoro::Task<> MeasurementSeriesBloc::_onMeasurementSelectionEdit(MeasurementSelectionEdit event)
{
    if (!event.additionalDataChanged && !event.partnerChanged && !event.imageChanged) {
        co_return;
    }
    if (!state().measurementSeries || state().selectedMeasurementIds.isEmpty()) {
        co_return;
    }
    QPointer<MeasurementSeriesBloc> self(this);
    const auto repository = m_repository;

    // The measurements being edited: those selected now, in series order (one entry per
    // occurrence, so each one gets a picture file of its own).
    QList<QString> targets;
    for (const Measurement &measurement : state().selectedMeasurements()) {
        targets.append(measurement.id);
    }

    // Write the new pictures first. Old files are deleted only once their replacement exists.
    QHash<QString, QList<std::optional<QString>>> writtenPaths;
    if (event.imageChanged && event.image) {
        for (const QString &id : targets) {
            const std::optional<QString> path = co_await ImageFiles::saveImageToApplicationDocumentsDir(
                event.image->bytes, event.image->mimeType);
            writtenPaths[id].append(path);
        }
        if (!self) {
            co_return;
        }
    }

    co_await _ownMeasurementList(state().measurementSeries);
    if (!self) {
        co_return;
    }

    // Apply everything to the working series current now, without waiting in between, so
    // changes that other handlers published meanwhile are kept.
    const std::shared_ptr<MeasurementSeries> series = state().measurementSeries;
    QStringList obsoleteFiles;
    bool pictureFailed = false;
    if (series) {
        const QSet<QString> edited(targets.cbegin(), targets.cend());
        for (Measurement &measurement : series->measurements) {
            if (!edited.contains(measurement.id)) {
                continue;
            }
            if (event.additionalDataChanged) {
                measurement.additionalData = event.additionalData;
            }
            if (event.partnerChanged) {
                measurement.partnerId
                    = event.partner ? std::optional<QString>(event.partner->id) : std::nullopt;
                measurement.partnerName = event.partner ? event.partner->name : std::nullopt;
            }
            if (event.imageChanged) {
                std::optional<QString> written;
                if (event.image) {
                    QList<std::optional<QString>> &paths = writtenPaths[measurement.id];
                    written = paths.isEmpty() ? std::nullopt : paths.takeFirst();
                    if (!written) {
                        // The picture could not be kept: the measurement stays with its old
                        // picture, file and upload id, which is what a restart would show.
                        pictureFailed = true;
                        continue;
                    }
                }
                if (measurement.imagePath) {
                    obsoleteFiles.append(*measurement.imagePath);
                }
                measurement.imageInfo = event.image;
                measurement.imagePath = written;
                measurement.imageId.reset();
            }
        }
        State next = state();
        // An edited partner can take a measurement out of the filter's view.
        dropHiddenFromSelection(next);
        emitState(std::move(next));
        runDetached(_saveMeasurementSeriesLocally(*series), QStringLiteral("local save"));
    }
    if (pictureFailed) {
        reportError();
    }

    // Files written for measurements that are gone meanwhile are not kept.
    for (const QList<std::optional<QString>> &paths : std::as_const(writtenPaths)) {
        for (const std::optional<QString> &path : paths) {
            if (path) {
                obsoleteFiles.append(*path);
            }
        }
    }
    for (const QString &path : std::as_const(obsoleteFiles)) {
        co_await ImageFiles::cleanupImageFromApplicationDocumentsDir(path);
    }
}

void MeasurementSeriesBloc::_onColumnConfigurationChange(const ColumnConfigurationChange &event)
{
    QList<MeasurementColumn> columns = event.selectedColumns;
    QList<MeasurementLogColumn> logColumns = event.selectedLogColumns;
    std::sort(columns.begin(), columns.end());
    std::sort(logColumns.begin(), logColumns.end());

    State next = state();
    next.selectedColumns = columns;
    next.selectedLogColumns = logColumns;
    emitState(std::move(next));

    runDetached(m_repository->saveMeasurementColumns(columns), QStringLiteral("column save"));
    runDetached(m_repository->saveMeasurementLogColumns(logColumns), QStringLiteral("column save"));
}

void MeasurementSeriesBloc::_onFilterChange(const FilterChange &event)
{
    State next = state();
    next.measurementFilter = event.measurementFilter;
    dropHiddenFromSelection(next);
    emitState(std::move(next));
}

// --- Cloud ----------------------------------------------------------------------------------

QCoro::Task<> MeasurementSeriesBloc::_onBackendUpload(BackendUpload event)
{
    return m_upload->run(std::move(event));
}
