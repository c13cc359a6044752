#include "data/data_provider/impl/hardware_communication_data_provider_impl.h"

#include "util/detached_task.h"
#include "util/logger.h"
#include "util/worker_task.h"

#include <QPointer>

using Status = MeasurementSeriesDataProviderStatus;

namespace {

void setUp(QTimer &timer, std::chrono::milliseconds interval)
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(interval);
}

bool canRunCommand(Status status)
{
    return status == Status::connected || status == Status::executionFailed
        || status == Status::executionSucceeded || status == Status::commandTimeout;
}

} // namespace

HardwareCommunicationDataProviderImpl::HardwareCommunicationDataProviderImpl(
    HardwareCommunicationTimeouts timeouts, QObject *parent)
    : MeasurementSeriesDataProvider(parent)
    , m_timeouts(timeouts)
{
    setUp(m_commandTimer, m_timeouts.command);
    setUp(m_emptyDeviceTimer, m_timeouts.emptyDevice);
    setUp(m_awaitingNextTimer, m_timeouts.awaitingNext);
    QObject::connect(&m_commandTimer, &QTimer::timeout, this, [this] { _onCommandTimeout(); });
    QObject::connect(&m_emptyDeviceTimer, &QTimer::timeout, this, [this] { _onEmptyDeviceTimeout(); });
    QObject::connect(&m_awaitingNextTimer, &QTimer::timeout, this, [this] { _onAwaitingNextTimeout(); });
}

QCoro::Task<> HardwareCommunicationDataProviderImpl::sendCommand(DeviceCommand command)
{
    if (!canRunCommand(m_status)) {
        co_return;
    }
    if (m_parser.isOnline() || m_ownConversions > 0) {
        // The meter is sending a transfer of its own: a command now would cut it off (the meter
        // answers at once and keeps the rest to itself). The command goes out once that
        // transfer has been read and published; until then the command is shown as running.
        m_waitingCommand = command;
        _updateStatus(Status::executing);
        co_return;
    }
    co_await _runCommand(command);
}

QCoro::Task<> HardwareCommunicationDataProviderImpl::_runCommand(DeviceCommand command)
{
    // Timers of an earlier command must not end this one.
    _cancelTimers();
    m_parser.reset();
    m_blockSinceCommand = false;
    m_lateAnswerAllowed = false;
    m_droppingAnswer = false;
    m_receivedMeasurements = 0;
    const quint64 run = ++m_commandRun;
    if (m_status != Status::executing) {
        _updateStatus(Status::executing);
    }

    QPointer<HardwareCommunicationDataProviderImpl> self(this);
    const bool written = co_await performSendCommand(command);
    if (!self || !written) {
        co_return;
    }
    // While the write was under way the link may have been closed by the user (the status
    // stays executing then), closed and opened again, or lost; or the answer has already
    // ended. Each of these ends this command: it must start no timer and report nothing.
    if (run != m_commandRun || m_status != Status::executing) {
        co_return;
    }
    if (!expectsAnswer(command)) {
        _updateStatus(Status::executionSucceeded);
        co_return;
    }
    m_commandTimer.start();
    if (!m_blockSinceCommand) {
        m_emptyDeviceTimer.start();
    }
}

bool HardwareCommunicationDataProviderImpl::_startWaitingCommand()
{
    if (!m_waitingCommand) {
        return false;
    }
    const DeviceCommand command = *std::exchange(m_waitingCommand, std::nullopt);
    runDetached(_runCommand(command), QStringLiteral("device command"));
    return true;
}

void HardwareCommunicationDataProviderImpl::_updateStatus(MeasurementSeriesDataProviderStatus status)
{
    m_status = status;
    if (status == Status::unexpectedDisconnect) {
        _abortTransfer();
    }
    Q_EMIT statusStream(status);
}

void HardwareCommunicationDataProviderImpl::_onDataReceived(const QByteArray &bytes)
{
    m_parser.parse(bytes);
    // One chunk may hold an end marker and what follows it, even many end markers: they are
    // read one after another here, never by calling this again.
    for (;;) {
        switch (m_parser.status()) {
        case MeasurementSeriesParseStatus::awaitingNext:
            _onBlockStored();
            return;
        case MeasurementSeriesParseStatus::completed:
            _onParseCompleted();
            if (m_parser.bufferBytes().isEmpty()) {
                return;
            }
            m_parser.parse({});
            break;
        case MeasurementSeriesParseStatus::parseError:
            // The parser has logged the error.
            _cancelTimers();
            m_parser.reset();
            _endTransferWithoutResult(Status::executionFailed);
            return;
        default:
            return;
        }
    }
}

void HardwareCommunicationDataProviderImpl::_onBlockStored()
{
    // The meter's own transfers are read whenever they come; what else arrives while no command
    // runs belongs to an answer whose command has ended.
    if (m_status != Status::executing && !m_parser.isOnline() && !m_droppingAnswer) {
        if (m_lateAnswerAllowed && m_parser.blocks().size() == 1) {
            // The meter answers after the empty-device time: this is the answer after all.
            logInfo() << "The device answered after the command had found it empty; reading the answer";
            m_lateAnswerAllowed = false;
            m_blockSinceCommand = true;
            m_receivedMeasurements = 0;
            _updateStatus(Status::executing);
            m_commandTimer.start();
        } else {
            logWarning() << "Blocks arrived after their command had ended; they are acknowledged and dropped";
            m_droppingAnswer = true;
        }
    }
    m_lateAnswerAllowed = m_lateAnswerAllowed && m_parser.isOnline();
    m_blockSinceCommand = true;
    m_emptyDeviceTimer.stop();
    m_awaitingNextTimer.start();
    // The command's time guards against a meter that stops answering, not against a long
    // answer: every block starts it again.
    if (m_commandTimer.isActive()) {
        m_commandTimer.start();
    }
    if (!m_droppingAnswer && !m_parser.isOnline() && !m_parser.blocks().empty()
        && m_parser.blocks().back()->kind() == MeasurementSeriesBlock::Kind::header) {
        ++m_receivedMeasurements;
        _reportProgress();
    }
    runDetached(performSendCommand(DeviceCommand::confirmation), QStringLiteral("block acknowledgement"));
}

void HardwareCommunicationDataProviderImpl::_reportProgress()
{
    // A few times a second is enough to show that a long answer goes on.
    constexpr qint64 intervalMs = 250;
    if (m_progressClock.isValid() && m_progressClock.elapsed() < intervalMs) {
        return;
    }
    m_progressClock.start();
    Q_EMIT receivedMeasurementsStream(m_receivedMeasurements);
}

void HardwareCommunicationDataProviderImpl::_endTransferWithoutResult(
    MeasurementSeriesDataProviderStatus status)
{
    m_lateAnswerAllowed = false;
    if (_startWaitingCommand()) {
        // It was the meter's own transfer, which a command waited for.
        return;
    }
    if (m_droppingAnswer) {
        // Its command has reported its outcome already.
        return;
    }
    _updateStatus(status);
}

void HardwareCommunicationDataProviderImpl::_onParseCompleted()
{
    MeasurementSeriesParser::Transfer transfer = m_parser.takeCompletedTransfer();
    if (transfer.blocks.empty()) {
        // An end marker with no block before it (repeated, or left over) ends nothing.
        return;
    }
    if (!transfer.online && m_droppingAnswer) {
        logWarning() << QStringLiteral("Dropped %1 blocks that arrived after their command had ended")
                            .arg(transfer.blocks.size());
        m_awaitingNextTimer.stop();
        m_droppingAnswer = false;
        return;
    }
    // Only the end of what answers a command (or of a transfer of the meter's own while none
    // runs) reports the command's outcome.
    bool reportsOutcome = true;
    if (m_parser.status() == MeasurementSeriesParseStatus::awaitingNext) {
        // The meter's own transfer ended inside an answer, which goes on.
        reportsOutcome = false;
        m_awaitingNextTimer.start();
        if (m_commandTimer.isActive()) {
            m_commandTimer.start();
        }
    } else if (transfer.online && m_status == Status::executing) {
        // It came before the answer's first block, or a command waits for its end: the command
        // still waits for its answer.
        reportsOutcome = false;
        m_awaitingNextTimer.stop();
        m_blockSinceCommand = false;
        if (m_commandTimer.isActive()) {
            m_commandTimer.start();
            m_emptyDeviceTimer.start();
        }
    } else {
        _cancelTimers();
    }
    if (transfer.online) {
        ++m_ownConversions;
    }
    runDetached(_convertTransfer(std::move(transfer), reportsOutcome), QStringLiteral("transfer conversion"));
}

QCoro::Task<>
HardwareCommunicationDataProviderImpl::_convertTransfer(MeasurementSeriesParser::Transfer transfer,
                                                        bool reportsOutcome)
{
    const bool online = transfer.online;
    if (online) {
        if (std::optional<QStringList> titles = transfer.lastLogHeaders()) {
            m_rememberedLogHeaders = std::move(*titles);
        }
    }
    // Turning a large transfer into measurements takes longer than a frame: it runs on a
    // worker with the blocks moved out of the parser, while the status stays "executing".
    const quint64 run = m_commandRun;
    QPointer<HardwareCommunicationDataProviderImpl> self(this);
    auto work = [blocks = std::move(transfer.blocks), headers = m_rememberedLogHeaders]() mutable {
        MeasurementSeries converted = MeasurementSeriesParser::convert(blocks, headers);
        // The blocks are freed on the worker too: a hundred thousand of them take a while.
        blocks = {};
        return converted;
    };
    transfer = {};
    MeasurementSeries series;
    bool converted = false;
    try {
        // No temporaries in the awaiting expression: GCC 12 mishandles their lifetime there.
        series = co_await worker::run(std::move(work));
        converted = true;
    } catch (const std::exception &e) {
        if (self && run == m_commandRun) {
            logError() << QStringLiteral(
                              "Error while converting parsed blocks into measurement series, error ")
                    + QString::fromUtf8(e.what());
        }
    }
    if (!self) {
        co_return;
    }
    // A command that waited for this transfer of the meter's own goes out once it is published.
    const bool lastOwnConversion = online && --m_ownConversions == 0;
    // A disconnect or a closed link while the worker ran ends this transfer without a result.
    if (run != m_commandRun) {
        co_return;
    }
    if (converted) {
        if (online) {
            Q_EMIT onlineDataStream(series);
        } else {
            Q_EMIT dataStream(series);
        }
    }
    if (lastOwnConversion && !m_parser.isOnline() && _startWaitingCommand()) {
        co_return;
    }
    // A transfer of the meter's own that fails inside an answer does not end the answer, and
    // one that a command waits for leaves the outcome to that command.
    if (reportsOutcome && !m_waitingCommand) {
        _updateStatus(converted ? Status::executionSucceeded : Status::executionFailed);
    }
}

void HardwareCommunicationDataProviderImpl::_onEmptyDeviceTimeout()
{
    _cancelTimers();
    m_parser.reset();
    // Should the meter answer after all, that answer is still taken as this command's.
    m_lateAnswerAllowed = true;
    Q_EMIT dataStream(MeasurementSeries {});
    _updateStatus(Status::executionSucceeded);
}

void HardwareCommunicationDataProviderImpl::_onAwaitingNextTimeout()
{
    if (m_parser.bufferBytes() == QByteArrayView("&=")) {
        // The end marker without its CR LF.
        _onParseCompleted();
        return;
    }
    _cancelTimers();
    logError() << QStringLiteral(
                      "Error while waiting for the next block from the device, error: no block within %1 ms")
                      .arg(m_timeouts.awaitingNext.count());
    m_parser.reset();
    _endTransferWithoutResult(Status::commandTimeout);
}

void HardwareCommunicationDataProviderImpl::_onCommandTimeout()
{
    logError() << QStringLiteral(
                      "Error while executing device command, error: no block from the device within %1 ms")
                      .arg(m_timeouts.command.count());
    _cancelTimers();
    m_parser.reset();
    _endTransferWithoutResult(Status::commandTimeout);
}

void HardwareCommunicationDataProviderImpl::_abortTransfer()
{
    // A command whose write is still under way ends here too, and so does one that waits.
    ++m_commandRun;
    m_waitingCommand.reset();
    m_lateAnswerAllowed = false;
    m_droppingAnswer = false;
    _cancelTimers();
    m_parser.reset();
}

void HardwareCommunicationDataProviderImpl::_cancelTimers()
{
    m_commandTimer.stop();
    m_emptyDeviceTimer.stop();
    m_awaitingNextTimer.stop();
}
