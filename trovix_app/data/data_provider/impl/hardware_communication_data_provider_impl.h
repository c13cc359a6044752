#pragma once

#include "data/data_provider/measurement_series_data_provider.h"
#include "util/measurement_series_parser.h"

#include <QByteArray>
#include <QStringList>
#include <QTimer>

#include <chrono>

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
// the answer goes on, and only its end reports the command's outcome. Runs on the event loop
// only.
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
    // Counts started commands and closed or lost links: a command whose write resumes after
    // either has been overtaken.
    quint64 m_commandRun = 0;
};
