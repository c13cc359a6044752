#pragma once

#include "data/data_provider/measurement_series_data_provider.h"
#include "util/measurement_series_parser.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

// How long the engine waits for the meter.
struct HardwareCommunicationTimeouts
{
    std::chrono::milliseconds command {60000}; // bounds the silence of a command: restarted by every block
    std::chrono::milliseconds emptyDevice {2000}; // no complete first block: the meter is empty
    std::chrono::milliseconds awaitingNext {2000}; // no next block after an acknowledgement
};

// The meter's protocol, shared by the serial and the Bluetooth transport: sends a command,
// watches the answer with three timers, acknowledges every block, lets the parser read the
// blocks and publishes the series. Transfers the meter starts on its own (online data) are
// handled the same way and published on onlineDataStream, also one that interrupts an answer:
// the answer goes on, and only its end reports the command's outcome. A command given while
// such a transfer is being received waits (reported as executing) until it has ended.
//
// An answer that begins only after the empty-device time has passed is still read as the
// command's answer (executing is reported again when its first block arrives); blocks of an
// answer that arrive after the command ended otherwise (its time ran out, it failed) are
// acknowledged, so the meter can finish, but dropped. Runs on the event loop only.
class HardwareCommunicationDataProviderImpl : public MeasurementSeriesDataProvider
{
    Q_OBJECT
public:
    explicit HardwareCommunicationDataProviderImpl(HardwareCommunicationTimeouts timeouts = {},
                                                   QObject *parent = nullptr);

    MeasurementSeriesDataProviderStatus status() const { return m_status; }
    // Titles of the last log header block of an online transfer.
    const QStringList &rememberedLogHeaders() const { return m_rememberedLogHeaders; }

    // Runs only in connected, executionFailed, executionSucceeded or commandTimeout.
    QCoro::Task<> sendCommand(DeviceCommand command) override;

protected:
    // Writes the command. On failure the transport logs, reports executionFailed and answers
    // false.
    virtual QCoro::Task<bool> performSendCommand(DeviceCommand command) = 0;

    void _updateStatus(MeasurementSeriesDataProviderStatus status);
    // Every chunk of received bytes, in order.
    void _onDataReceived(const QByteArray &bytes);
    // The link was closed or lost: the running command ends here, without a result.
    void _abortTransfer();

    const MeasurementSeriesParser &parser() const { return m_parser; }

private:
    QCoro::Task<> _runCommand(DeviceCommand command);
    // Starts the command that waited for the meter's own transfer to end; false when none waits.
    bool _startWaitingCommand();
    // A block was stored: acknowledges it and watches for the next one.
    void _onBlockStored();
    // The answer being received ends without a result; tells the user unless it was dropped.
    void _endTransferWithoutResult(MeasurementSeriesDataProviderStatus status);
    // Publishes the count of received measurements, a few times a second at most.
    void _reportProgress();
    void _onParseCompleted();
    QCoro::Task<> _convertTransfer(MeasurementSeriesParser::Transfer transfer, bool reportsOutcome);
    void _onEmptyDeviceTimeout();
    void _onAwaitingNextTimeout();
    void _onCommandTimeout();
    void _cancelTimers();

    MeasurementSeriesParser m_parser;
    MeasurementSeriesDataProviderStatus m_status = MeasurementSeriesDataProviderStatus::initial;
    HardwareCommunicationTimeouts m_timeouts;
    QTimer m_commandTimer;
    QTimer m_emptyDeviceTimer;
    QTimer m_awaitingNextTimer;
    QStringList m_rememberedLogHeaders;
    bool m_blockSinceCommand = false;
    // The command given while the meter's own transfer was being received.
    std::optional<DeviceCommand> m_waitingCommand;
    // The last command found the meter empty: an answer that still comes is its answer.
    bool m_lateAnswerAllowed = false;
    // The answer being received came after its command had ended: it is dropped at its end.
    bool m_droppingAnswer = false;
    // Transfers of the meter's own still being turned into measurements.
    int m_ownConversions = 0;
    // Measurements of the running answer received so far, and when that was last published.
    int m_receivedMeasurements = 0;
    QElapsedTimer m_progressClock;
    // Counts started commands and closed or lost links: a command whose write resumes after
    // either has been overtaken.
    quint64 m_commandRun = 0;
};
