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
    // Timers of an earlier command must not end this one.
    _cancelTimers();
    m_parser.reset();
    m_blockSinceCommand = false;
    const quint64 run = ++m_commandRun;
    _updateStatus(Status::executing);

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
    switch (m_parser.status()) {
    case MeasurementSeriesParseStatus::awaitingNext:
        m_blockSinceCommand = true;
        m_emptyDeviceTimer.stop();
        m_awaitingNextTimer.start();
        // The command's time guards against a meter that stops answering, not against a long
        // answer: every block starts it again.
        if (m_commandTimer.isActive()) {
            m_commandTimer.start();
        }
        runDetached(performSendCommand(DeviceCommand::confirmation), QStringLiteral("block acknowledgement"));
        break;
    case MeasurementSeriesParseStatus::completed:
        _onParseCompleted();
        break;
    case MeasurementSeriesParseStatus::parseError:
        // The parser has logged the error.
        _cancelTimers();
        m_parser.reset();
        _updateStatus(Status::executionFailed);
        break;
    default:
        break;
    }
}

void HardwareCommunicationDataProviderImpl::_onParseCompleted()
{
    MeasurementSeriesParser::Transfer transfer = m_parser.takeCompletedTransfer();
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
        // It came before the answer's first block: the command still waits for that.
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
    runDetached(_convertTransfer(std::move(transfer), reportsOutcome), QStringLiteral("transfer conversion"));
    // The meter may go on right after an end marker, in the same chunk.
    if (!m_parser.bufferBytes().isEmpty()) {
        _onDataReceived({});
    }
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
    try {
        // No temporaries in the awaiting expression: GCC 12 mishandles their lifetime there.
        series = co_await worker::run(std::move(work));
    } catch (const std::exception &e) {
        if (!self || run != m_commandRun) {
            co_return;
        }
        logError() << QStringLiteral("Error while converting parsed blocks into measurement series, error ")
                + QString::fromUtf8(e.what());
        // A transfer of the meter's own that fails inside an answer does not end the answer.
        if (reportsOutcome) {
            _updateStatus(Status::executionFailed);
        }
        co_return;
    }
    // A disconnect or a closed link while the worker ran ends this transfer without a result.
    if (!self || run != m_commandRun) {
        co_return;
    }
    if (online) {
        Q_EMIT onlineDataStream(series);
    } else {
        Q_EMIT dataStream(series);
    }
    if (reportsOutcome) {
        _updateStatus(Status::executionSucceeded);
    }
}

void HardwareCommunicationDataProviderImpl::_onEmptyDeviceTimeout()
{
    _cancelTimers();
    m_parser.reset();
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
    _updateStatus(Status::commandTimeout);
}

void HardwareCommunicationDataProviderImpl::_onCommandTimeout()
{
    logError() << QStringLiteral(
                      "Error while executing device command, error: no block from the device within %1 ms")
                      .arg(m_timeouts.command.count());
    _cancelTimers();
    m_parser.reset();
    _updateStatus(Status::commandTimeout);
}

void HardwareCommunicationDataProviderImpl::_abortTransfer()
{
    // A command whose write is still under way ends here too.
    ++m_commandRun;
    _cancelTimers();
    m_parser.reset();
}

void HardwareCommunicationDataProviderImpl::_cancelTimers()
{
    m_commandTimer.stop();
    m_emptyDeviceTimer.stop();
    m_awaitingNextTimer.stop();
}
