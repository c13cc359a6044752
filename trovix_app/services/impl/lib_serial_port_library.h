#pragma once

#include "services/serial_port_library.h"

#include <memory>

struct LibSerialPortApi;

// SerialPortLibrary over libserialport, loaded when first needed: from LIBSERIALPORT_PATH (the
// library file itself, or the folder holding it) when that variable is set, otherwise by its
// plain name "libserialport.so.0". A library that cannot be loaded makes every call throw.
class LibSerialPortLibrary : public SerialPortLibrary
{
public:
    LibSerialPortLibrary();
    ~LibSerialPortLibrary() override;

    QStringList availablePorts() override;
    std::unique_ptr<SerialPort> portByName(const QString &name) override;

    // Where the library is looked for (exposed for tests).
    static QString libraryLocation();

    // How long one wait of the reader for receive events lasts. Closing the reader wakes it at
    // once; the bound only keeps a lost wake-up from hanging it.
    static constexpr int readerWaitMs = 500;

private:
    std::shared_ptr<const LibSerialPortApi> api();

    std::shared_ptr<const LibSerialPortApi> m_api;
};
