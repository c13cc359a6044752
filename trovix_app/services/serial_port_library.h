#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

// The serial-port library as the application uses it: list the ports, open one, configure it,
// write without blocking and receive bytes through a reader. Production: libserialport, loaded
// at run time (LibSerialPortLibrary); tests may register their own.
// Registered in the ServiceLocator as SerialPortLibrary.

// A failed library call. what() is the library's message for it.
class SerialPortException : public std::runtime_error
{
public:
    SerialPortException(const QString &message, int code)
        : std::runtime_error(message.toStdString())
        , m_code(code)
    { }
    int code() const { return m_code; }

private:
    int m_code;
};

// Port settings, each as the library's own code (parity: none 0, odd 1, even 2, mark 3,
// space 4; flow control: none 0, XON/XOFF 1, RTS/CTS 2, DTR/DSR 3).
struct SerialPortSettings
{
    int baudRate = 9600;
    int dataBits = 8;
    int stopBits = 1;
    int parity = 0;
    int flowControl = 0;
    bool operator==(const SerialPortSettings &) const = default;
};

// Receives the bytes of an open port on a worker of its own and hands them, in order, to the
// event loop of the thread that created it. After an error nothing more arrives.
class SerialPortReader : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Stops the worker (waits for it); no signal is emitted afterwards.
    virtual void close() = 0;

Q_SIGNALS:
    void dataReceived(const QByteArray &chunk);
    // The port could not be read (for example it was hung up). `message` is the library's.
    void errorOccurred(const QString &message);
};

class SerialPort
{
public:
    virtual ~SerialPort() = default;
    virtual QString name() const = 0;
    // Opens for reading and writing. Throws SerialPortException.
    virtual void open() = 0;
    // Applies every setting in the order baud rate, data bits, stop bits, parity, flow
    // control. Throws SerialPortException.
    virtual void configure(const SerialPortSettings &settings) = 0;
    // Writes without blocking; answers how many bytes went out. Throws SerialPortException.
    virtual int write(const QByteArray &bytes) = 0;
    // A reader of this open port. Throws SerialPortException.
    virtual std::unique_ptr<SerialPortReader> createReader() = 0;
    // Closes the port (stopping a reader that still runs); errors are ignored.
    virtual void close() = 0;
};

class SerialPortLibrary
{
public:
    virtual ~SerialPortLibrary() = default;
    // Names of the serial ports of this machine. Throws SerialPortException.
    virtual QStringList availablePorts() = 0;
    // The port object for a name (not opened yet). Throws SerialPortException.
    virtual std::unique_ptr<SerialPort> portByName(const QString &name) = 0;
};
