#pragma once

#include "data/data_provider/impl/hardware_communication_data_provider_impl.h"
#include "data/model/serial_connection_configuration.h"
#include "services/serial_port_library.h"

#include <QMetaObject>

#include <memory>

// The meter over a serial port. The port stays open from connect() to disconnect(); its reader
// delivers the received bytes from a worker of its own as chunks on the event loop.
class SerialMeasurementSeriesDataProviderImpl : public HardwareCommunicationDataProviderImpl
{
    Q_OBJECT
public:
    // `library`: the registered SerialPortLibrary when none is given.
    explicit SerialMeasurementSeriesDataProviderImpl(SerialConnectionConfiguration configuration,
                                                     std::shared_ptr<SerialPortLibrary> library = nullptr,
                                                     HardwareCommunicationTimeouts timeouts = {},
                                                     QObject *parent = nullptr);
    ~SerialMeasurementSeriesDataProviderImpl() override;

    const SerialConnectionConfiguration &configuration() const { return m_configuration; }

    QCoro::Task<> connect() override;
    // Closes the reader and the port, then waits 100 ms.
    QCoro::Task<> disconnect() override;

    // The settings of a configuration as the library's codes.
    static SerialPortSettings portSettings(const SerialConnectionConfiguration &configuration);

protected:
    QCoro::Task<bool> performSendCommand(DeviceCommand command) override;

private:
    void onReadError(const QString &message);
    void closeLink();

    SerialConnectionConfiguration m_configuration;
    std::shared_ptr<SerialPortLibrary> m_library;
    std::unique_ptr<SerialPort> _serialPort;
    std::unique_ptr<SerialPortReader> m_reader;
    QMetaObject::Connection m_readerSubscription;
    QMetaObject::Connection m_readerErrorSubscription;
    quint64 m_link = 0; // counts closed links: a late read error of an earlier one is dropped
};
