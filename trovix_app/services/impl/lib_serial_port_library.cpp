/*
 * Loads libserialport at run time with dlopen, resolves its functions into one LibSerialPortApi
 * table and wraps them as SerialPortLibrary, SerialPort and SerialPortReader.
 * LibSerialPortLibrary::api loads the table on first use and shares it with every port and reader
 * it creates, so it stays valid while any of them lives. A port must be opened before
 * createReader. The reader's worker thread polls the port and posts received bytes and errors back
 * to the reader's own thread as signals. Closing a port first stops its reader, so no worker still
 * reads, then closes the library port.
 */
#include "services/impl/lib_serial_port_library.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>

#include <libserialport.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The library's entry points, resolved once. The handle stays loaded for the process.
struct LibSerialPortApi
{
    // Each pointer holds the sp_ function of the same role that loadApi resolves into it.
    enum sp_return (*listPorts)(struct sp_port ***);
    void (*freePortList)(struct sp_port **);
    char *(*getPortName)(const struct sp_port *);
    enum sp_return (*getPortByName)(const char *, struct sp_port **);
    void (*freePort)(struct sp_port *);
    enum sp_return (*open)(struct sp_port *, enum sp_mode);
    enum sp_return (*close)(struct sp_port *);
    enum sp_return (*newConfig)(struct sp_port_config **);
    void (*freeConfig)(struct sp_port_config *);
    enum sp_return (*setConfig)(struct sp_port *, const struct sp_port_config *);
    enum sp_return (*setConfigBaudrate)(struct sp_port_config *, int);
    enum sp_return (*setConfigBits)(struct sp_port_config *, int);
    enum sp_return (*setConfigParity)(struct sp_port_config *, enum sp_parity);
    enum sp_return (*setConfigStopbits)(struct sp_port_config *, int);
    enum sp_return (*setConfigFlowcontrol)(struct sp_port_config *, enum sp_flowcontrol);
    enum sp_return (*nonblockingWrite)(struct sp_port *, const void *, size_t);
    enum sp_return (*nonblockingRead)(struct sp_port *, void *, size_t);
    enum sp_return (*inputWaiting)(struct sp_port *);
    enum sp_return (*getPortHandle)(const struct sp_port *, void *);
    int (*lastErrorCode)();
    char *(*lastErrorMessage)();
    void (*freeErrorMessage)(char *);

    // The exception for a failed call: the library's last error, or the result code for
    // failures that set no system error.
    SerialPortException error(enum sp_return result) const
    {
        // Only SP_ERR_FAIL carries a system error. The message is copied into a QString before the
        // library's copy is freed, and the exception's code is the system error code rather than
        // the result.
        if (result == SP_ERR_FAIL) {
            char *message = lastErrorMessage();
            const QString text = QString::fromLocal8Bit(message);
            freeErrorMessage(message);
            return SerialPortException(text, lastErrorCode());
        }
        // The remaining failures have no system error, so the negative sp_return value itself
        // becomes the code.
        switch (result) {
        case SP_ERR_ARG:
            return SerialPortException(QStringLiteral("Invalid argument"), result);
        case SP_ERR_MEM:
            return SerialPortException(QStringLiteral("Memory allocation failed"), result);
        case SP_ERR_SUPP:
            return SerialPortException(QStringLiteral("Operation not supported by the port"), result);
        default:
            return SerialPortException(QStringLiteral("Unknown error"), result);
        }
    }

    void check(enum sp_return result) const
    {
        // Non-negative results are success and may carry a count, such as bytes written or
        // waiting, so only negative ones throw.
        if (result < SP_OK) {
            throw error(result);
        }
    }
};

namespace {

// Looks up one symbol and throws, naming it, when the library lacks it.
template<typename Fn> void resolve(void *handle, Fn &target, const char *symbol)
{
    void *address = dlsym(handle, symbol);
    if (!address) {
        throw SerialPortException(QStringLiteral("libserialport has no %1").arg(QLatin1String(symbol)), -1);
    }
    target = reinterpret_cast<Fn>(address);
}

std::shared_ptr<const LibSerialPortApi> loadApi()
{
    const QString location = LibSerialPortLibrary::libraryLocation();
    // RTLD_NOW resolves every symbol of the library at load, so an unresolvable dependency fails
    // here rather than on a later call. RTLD_LOCAL keeps its symbols out of the global namespace.
    void *handle = dlopen(QFile::encodeName(location).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        throw SerialPortException(
            QStringLiteral("Cannot load %1: %2").arg(location, QString::fromLocal8Bit(dlerror())), -1);
    }
    // The table is filled while it is still mutable and only then handed out as const.
    auto api = std::make_shared<LibSerialPortApi>();
    resolve(handle, api->listPorts, "sp_list_ports");
    resolve(handle, api->freePortList, "sp_free_port_list");
    resolve(handle, api->getPortName, "sp_get_port_name");
    resolve(handle, api->getPortByName, "sp_get_port_by_name");
    resolve(handle, api->freePort, "sp_free_port");
    resolve(handle, api->open, "sp_open");
    resolve(handle, api->close, "sp_close");
    resolve(handle, api->newConfig, "sp_new_config");
    resolve(handle, api->freeConfig, "sp_free_config");
    resolve(handle, api->setConfig, "sp_set_config");
    resolve(handle, api->setConfigBaudrate, "sp_set_config_baudrate");
    resolve(handle, api->setConfigBits, "sp_set_config_bits");
    resolve(handle, api->setConfigParity, "sp_set_config_parity");
    resolve(handle, api->setConfigStopbits, "sp_set_config_stopbits");
    resolve(handle, api->setConfigFlowcontrol, "sp_set_config_flowcontrol");
    resolve(handle, api->nonblockingWrite, "sp_nonblocking_write");
    resolve(handle, api->nonblockingRead, "sp_nonblocking_read");
    resolve(handle, api->inputWaiting, "sp_input_waiting");
    resolve(handle, api->getPortHandle, "sp_get_port_handle");
    resolve(handle, api->lastErrorCode, "sp_last_error_code");
    resolve(handle, api->lastErrorMessage, "sp_last_error_message");
    resolve(handle, api->freeErrorMessage, "sp_free_error_message");
    return api;
}

// Waits for received bytes on a worker thread of its own. The worker sleeps in poll() on the
// port's descriptor and on an eventfd of its own: close() writes the eventfd, so the worker
// ends at once and close() (called on the event loop, at every disconnect and reconnect) never
// waits out a receive timeout.
class LibSerialPortReader : public SerialPortReader
{
public:
    // The descriptors are obtained first and the worker is started last. A throw from
    // getPortHandle or eventfd therefore leaves no thread behind.
    LibSerialPortReader(std::shared_ptr<const LibSerialPortApi> api, struct sp_port *port)
        : m_api(std::move(api))
        , m_port(port)
    {
        m_api->check(m_api->getPortHandle(m_port, &m_portFd));
        // Non-blocking, so the wake-up write in close() can never block the event loop.
        m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (m_wakeFd < 0) {
            throw SerialPortException(QString::fromLocal8Bit(std::strerror(errno)), errno);
        }
        m_worker = std::thread([this] { readLoop(); });
    }

    // close() joins the worker before the eventfd is closed, so the worker never polls a closed
    // descriptor.
    ~LibSerialPortReader() override
    {
        close();
        ::close(m_wakeFd);
    }

    void close() override
    {
        // Stops deliveries that were already queued but have not yet run from emitting after
        // close.
        m_closed = true;
        // Only the first close writes the eventfd. Later calls, such as the destructor after an
        // explicit close, find the worker already joined, so joinable() is false.
        if (!m_stop.exchange(true)) {
            const std::uint64_t one = 1;
            // One write cannot fail on a fresh eventfd; were it to, the worker would still
            // stop at the end of its current wait.
            [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof one);
        }
        if (m_worker.joinable()) {
            m_worker.join();
        }
    }

private:
    // Worker: waits for bytes or the wake-up, reads every waiting byte.
    void readLoop()
    {
        std::vector<char> buffer;
        // Slot 0 is the port and slot 1 the wake-up eventfd. The eventfd is never read, so once
        // written it stays readable, and the m_stop check ends the loop.
        std::array<pollfd, 2> fds {pollfd {m_portFd, POLLIN, 0}, pollfd {m_wakeFd, POLLIN, 0}};
        while (!m_stop) {
            // poll() sets revents on each call, and the hang-up test below reads them, so stale
            // flags are cleared first.
            fds[0].revents = 0;
            fds[1].revents = 0;
            // Returns when either descriptor is ready, when the port reports a hang-up or error,
            // or after readerWaitMs, which gives the loop a chance to re-check m_stop.
            const int ready = ::poll(fds.data(), fds.size(), LibSerialPortLibrary::readerWaitMs);
            if (ready < 0) {
                // A signal interrupted the wait, which is not an error, so the loop waits again.
                if (errno == EINTR) {
                    continue;
                }
                fail(SerialPortException(QString::fromLocal8Bit(std::strerror(errno)), errno));
                break;
            }
            // Checked before the port is touched: a wake-up from close() must not lead to a read
            // of a port that close() is about to shut.
            if (m_stop) {
                break;
            }
            if (ready == 0) {
                continue;
            }
            // A hung-up port wakes the wait at once but reports an error here.
            const auto waiting = m_api->inputWaiting(m_port);
            // A hung-up or removed port usually shows up here as a negative result.
            if (waiting < SP_OK) {
                fail(m_api->error(waiting));
                break;
            }
            if (waiting == 0) {
                // Readiness with nothing waiting but with a hang-up or error flag on the port
                // means the port is gone. Without such a flag, the loop simply waits again.
                if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                    fail(SerialPortException(QStringLiteral("The port was hung up"), SP_ERR_FAIL));
                    break;
                }
                continue;
            }
            // The buffer is sized to the waiting count (for example 37 bytes gives one 37-byte
            // read) and is reused across iterations.
            buffer.resize(static_cast<std::size_t>(waiting));
            const auto read = m_api->nonblockingRead(m_port, buffer.data(), buffer.size());
            if (read < SP_OK) {
                fail(m_api->error(read));
                break;
            }
            // A non-blocking read may return fewer bytes than were waiting; only the bytes
            // actually read are delivered.
            if (read > 0) {
                deliver(QByteArray(buffer.data(), read));
            }
        }
    }

    void deliver(QByteArray chunk)
    {
        // With the reader as context, the lambda is queued to the thread the reader lives on. The
        // signal is emitted there, and m_closed is touched only there.
        QMetaObject::invokeMethod(
            this,
            [this, chunk = std::move(chunk)] {
                if (!m_closed) {
                    Q_EMIT dataReceived(chunk);
                }
            },
            Qt::QueuedConnection);
    }

    void fail(const SerialPortException &error)
    {
        QMetaObject::invokeMethod(
            this,
            [this, message = QString::fromUtf8(error.what())] {
                if (!m_closed) {
                    Q_EMIT errorOccurred(message);
                }
            },
            Qt::QueuedConnection);
    }

    std::shared_ptr<const LibSerialPortApi> m_api;
    struct sp_port *m_port;
    int m_portFd = -1;
    int m_wakeFd = -1;
    // Atomic because close() writes it on the owner's thread while the worker reads it.
    std::atomic<bool> m_stop = false;
    bool m_closed = false; // read and written on the owner's thread only
    std::thread m_worker;
};

class LibSerialPort : public SerialPort
{
public:
    LibSerialPort(std::shared_ptr<const LibSerialPortApi> api, struct sp_port *port)
        : m_api(std::move(api))
        , m_port(port)
    { }

    ~LibSerialPort() override
    {
        close();
        m_api->freePort(m_port);
    }

    // The name belongs to the library's port structure, so it is copied into a QString.
    QString name() const override { return QString::fromLocal8Bit(m_api->getPortName(m_port)); }

    void open() override
    {
        // m_open is set only after a successful open, so close() never closes a port that failed
        // to open.
        m_api->check(m_api->open(m_port, SP_MODE_READ_WRITE));
        m_open = true;
    }

    void configure(const SerialPortSettings &settings) override
    {
        struct sp_port_config *config = nullptr;
        m_api->check(m_api->newConfig(&config));
        // Frees the configuration on every exit, including a throw from any setter below.
        std::unique_ptr<struct sp_port_config, void (*)(struct sp_port_config *)> guard(config,
                                                                                        m_api->freeConfig);
        m_api->check(m_api->setConfigBaudrate(config, settings.baudRate));
        m_api->check(m_api->setConfigBits(config, settings.dataBits));
        m_api->check(m_api->setConfigStopbits(config, settings.stopBits));
        m_api->check(m_api->setConfigParity(config, static_cast<enum sp_parity>(settings.parity)));
        m_api->check(
            m_api->setConfigFlowcontrol(config, static_cast<enum sp_flowcontrol>(settings.flowControl)));
        m_api->check(m_api->setConfig(m_port, config));
    }

    int write(const QByteArray &bytes) override
    {
        // The result is the number of bytes the library accepted, which can be fewer than
        // bytes.size(); the caller gets that count.
        const auto result
            = m_api->nonblockingWrite(m_port, bytes.constData(), static_cast<size_t>(bytes.size()));
        m_api->check(result);
        return result;
    }

    std::unique_ptr<SerialPortReader> createReader() override
    {
        // The reader polls the port's descriptor, which exists only once the port is open.
        if (!m_open) {
            throw SerialPortException(QStringLiteral("Port is not open"), SP_ERR_ARG);
        }
        auto reader = std::make_unique<LibSerialPortReader>(m_api, m_port);
        // Only the most recent reader is tracked. The destroyed handler compares pointers, so the
        // destruction of an older reader does not clear a newer one.
        m_reader = reader.get();
        QObject::connect(reader.get(), &QObject::destroyed, [this, reader = reader.get()] {
            if (m_reader == reader) {
                m_reader = nullptr;
            }
        });
        return reader;
    }

    void close() override
    {
        // The worker must not read a closed port.
        if (m_reader) {
            // Joins the reader's worker, so after this no thread uses m_port.
            m_reader->close();
        }
        if (m_open) {
            m_api->close(m_port);
            m_open = false;
        }
    }

private:
    std::shared_ptr<const LibSerialPortApi> m_api;
    struct sp_port *m_port;
    bool m_open = false;
    QPointer<SerialPortReader> m_reader;
};

} // namespace

LibSerialPortLibrary::LibSerialPortLibrary() = default;
LibSerialPortLibrary::~LibSerialPortLibrary() = default;

QString LibSerialPortLibrary::libraryLocation()
{
    static const QString plainName = QStringLiteral("libserialport.so.0");
    const QString configured = qEnvironmentVariable("LIBSERIALPORT_PATH");
    // Unset or empty falls back to the plain name, which dlopen looks up on the system library
    // path.
    if (configured.isEmpty()) {
        return plainName;
    }
    // A folder is joined with the plain name, e.g. LIBSERIALPORT_PATH=/opt/sp/lib gives
    // /opt/sp/lib/libserialport.so.0. Any other value is used as the file path itself.
    if (QFileInfo(configured).isDir()) {
        return QFileInfo(configured + QLatin1Char('/') + plainName).absoluteFilePath();
    }
    return configured;
}

std::shared_ptr<const LibSerialPortApi> LibSerialPortLibrary::api()
{
    // If loadApi throws, m_api stays empty and the next call tries to load again.
    if (!m_api) {
        m_api = loadApi();
    }
    return m_api;
}

QStringList LibSerialPortLibrary::availablePorts()
{
    const auto lib = api();
    struct sp_port **list = nullptr;
    lib->check(lib->listPorts(&list));
    QStringList names;
    // The library returns a null-terminated array of ports.
    for (int i = 0; list[i]; ++i) {
        names << QString::fromLocal8Bit(lib->getPortName(list[i]));
    }
    // The names were copied above because they belong to the list's ports, which are freed here.
    lib->freePortList(list);
    return names;
}

std::unique_ptr<SerialPort> LibSerialPortLibrary::portByName(const QString &name)
{
    const auto lib = api();
    struct sp_port *port = nullptr;
    lib->check(lib->getPortByName(QFile::encodeName(name).constData(), &port));
    // The new LibSerialPort owns the library port and frees it in its destructor.
    return std::make_unique<LibSerialPort>(lib, port);
}
