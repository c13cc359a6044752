/*
 * The meter's serial transport. connect() takes the port for the configured line from the library,
 * opens it, applies the configured settings, creates a reader and subscribes to its data and error
 * signals. Each failing step logs and reports connectionFailed. Received chunks go to
 * _onDataReceived, and performSendCommand writes each command's bytes to the port. closeLink is
 * the one teardown path, used by connect, disconnect, read errors and the destructor; it bumps
 * m_link so that a queued read error from a closed link is dropped.
 */
#include "data/data_provider/impl/serial_measurement_series_data_provider_impl.h"

#include "service_locator.h"
#include "util/logger.h"

#include <QCoroTimer>
#include <QTimer>

#include <chrono>

using Status = MeasurementSeriesDataProviderStatus;
using namespace std::chrono_literals;

SerialMeasurementSeriesDataProviderImpl::SerialMeasurementSeriesDataProviderImpl(
    SerialConnectionConfiguration configuration, std::shared_ptr<SerialPortLibrary> library,
    HardwareCommunicationTimeouts timeouts, QObject *parent)
    : HardwareCommunicationDataProviderImpl(timeouts, parent)
    , m_configuration(std::move(configuration))
    , m_library(library ? std::move(library) : locator<SerialPortLibrary>())
{ }

SerialMeasurementSeriesDataProviderImpl::~SerialMeasurementSeriesDataProviderImpl()
{
    closeLink();
}

SerialPortSettings
SerialMeasurementSeriesDataProviderImpl::portSettings(const SerialConnectionConfiguration &c)
{
    // The parity and flow control enums are passed on as their int values.
    return SerialPortSettings {c.baudRate, c.dataBits, c.stopBits, static_cast<int>(c.parity),
                               static_cast<int>(c.flowControl)};
}

QCoro::Task<> SerialMeasurementSeriesDataProviderImpl::connect()
{
    _updateStatus(Status::connecting);
    // A transport that is connected again starts from a closed port.
    closeLink();

    try {
        _serialPort = m_library->portByName(m_configuration.serialLine);
    } catch (const std::exception &e) {
        logError() << QStringLiteral("Error while creating serial port, error: ")
                + QString::fromUtf8(e.what());
        _updateStatus(Status::connectionFailed);
        co_return;
    }
    try {
        _serialPort->open();
    } catch (const std::exception &e) {
        logError() << QStringLiteral("Error while opening serial port, error: ")
                + QString::fromUtf8(e.what());
        _updateStatus(Status::connectionFailed);
        co_return;
    }
    try {
        _serialPort->configure(portSettings(m_configuration));
    } catch (const std::exception &e) {
        // A port that does not run with the chosen settings would garble every transfer.
        logError() << QStringLiteral("Error while configuring serial port, error: ")
                + QString::fromUtf8(e.what());
        closeLink();
        _updateStatus(Status::connectionFailed);
        co_return;
    }
    try {
        m_reader = _serialPort->createReader();
    } catch (const std::exception &e) {
        logError() << QStringLiteral("Error while creating serial port reader, error: ")
                + QString::fromUtf8(e.what());
        closeLink();
        _updateStatus(Status::connectionFailed);
        co_return;
    }
    m_readerSubscription = QObject::connect(m_reader.get(), &SerialPortReader::dataReceived, this,
                                            [this](const QByteArray &chunk) { _onDataReceived(chunk); });
    // Queued: the reader is released by the handler, never inside its own signal.
    m_readerErrorSubscription = QObject::connect(
        m_reader.get(), &SerialPortReader::errorOccurred, this,
        [this, link = m_link](const QString &message) {
            if (link == m_link) {
                onReadError(message);
            }
        },
        Qt::QueuedConnection);
    _updateStatus(Status::connected);
}

QCoro::Task<> SerialMeasurementSeriesDataProviderImpl::disconnect()
{
    _abortTransfer();
    closeLink();
    // A precise timer: a coarse one may end the pause early.
    QTimer pause;
    pause.setTimerType(Qt::PreciseTimer);
    pause.setSingleShot(true);
    pause.start(100ms);
    co_await qCoro(pause).waitForTimeout();
}

QCoro::Task<bool> SerialMeasurementSeriesDataProviderImpl::performSendCommand(DeviceCommand command)
{
    try {
        if (!_serialPort) {
            // A missing port is thrown so that it takes the same log and executionFailed path as a
            // failed write.
            throw SerialPortException(QStringLiteral("Port is not open"), -1);
        }
        _serialPort->write(commandBytes(command));
    } catch (const std::exception &e) {
        logError() << QStringLiteral("Error while writing to serial port, error: ")
                + QString::fromUtf8(e.what());
        _updateStatus(Status::executionFailed);
        co_return false;
    }
    co_return true;
}

void SerialMeasurementSeriesDataProviderImpl::onReadError(const QString &message)
{
    logError() << QStringLiteral("Error while reading from serial port, error: ") + message;
    // The link is closed before unexpectedDisconnect is reported, so a handler of that status that
    // reconnects starts from a closed port.
    closeLink();
    _updateStatus(Status::unexpectedDisconnect);
}

void SerialMeasurementSeriesDataProviderImpl::closeLink()
{
    // Raised first, even when nothing is open, so that no error still queued from an earlier link
    // matches any longer.
    ++m_link;
    // Both subscriptions are dropped before closing, so the closing reader cannot call into this
    // object. Either handle may already be empty, which QObject::disconnect accepts.
    QObject::disconnect(m_readerSubscription);
    QObject::disconnect(m_readerErrorSubscription);
    // The reader is closed before the port it reads from.
    if (m_reader) {
        m_reader->close();
        m_reader.reset();
    }
    if (_serialPort) {
        _serialPort->close();
        _serialPort.reset();
    }
}
