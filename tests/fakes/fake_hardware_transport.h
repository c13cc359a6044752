#pragma once

#include "data/data_provider/impl/hardware_communication_data_provider_impl.h"
#include "data/fakes/gate.h"

#include <QByteArrayList>

// A transport of the command engine without a link: records every write and lets the test
// hand in received chunks.
class FakeHardwareTransport : public HardwareCommunicationDataProviderImpl
{
public:
    using HardwareCommunicationDataProviderImpl::HardwareCommunicationDataProviderImpl;

    QByteArrayList writes;
    bool failWrites = false;
    qsizetype ackCount = 0;
    bool recordAcks = true; // the benchmark only counts them
    // When set, every command write (not the acknowledgements) waits here, as an asynchronous
    // write does, until the test releases it.
    Gate *commandWriteGate = nullptr;

    QCoro::Task<> connect() override
    {
        _updateStatus(MeasurementSeriesDataProviderStatus::connecting);
        _updateStatus(MeasurementSeriesDataProviderStatus::connected);
        co_return;
    }

    QCoro::Task<> disconnect() override
    {
        _abortTransfer();
        co_return;
    }

    void receive(const QByteArray &bytes) { _onDataReceived(bytes); }
    void setStatus(MeasurementSeriesDataProviderStatus status) { _updateStatus(status); }
    void loseLink() { _updateStatus(MeasurementSeriesDataProviderStatus::unexpectedDisconnect); }
    const MeasurementSeriesParser &engineParser() const { return parser(); }

protected:
    QCoro::Task<bool> performSendCommand(DeviceCommand command) override
    {
        if (failWrites) {
            _updateStatus(MeasurementSeriesDataProviderStatus::executionFailed);
            co_return false;
        }
        if (command == DeviceCommand::confirmation) {
            ++ackCount;
            if (!recordAcks) {
                co_return true;
            }
        }
        writes << commandBytes(command);
        if (commandWriteGate && command != DeviceCommand::confirmation) {
            co_await commandWriteGate->wait();
        }
        co_return true;
    }
};
