// ctest: serial-shim
#include "services/impl/lib_serial_port_library.h"
#include "support/device_simulator_process.h"

#include <QTemporaryDir>
#include <QTest>

class TestLibSerialPortLibrary : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // cleanup runs after every test function and every data row, so a path set by one row never
    // reaches the next; the unset row depends on this.
    void cleanup() { qunsetenv("LIBSERIALPORT_PATH"); }

    void libraryLocation_followsEnvironment_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QString>("location");
        // The rows expect three results: with no variable, the bare file name; with a folder, the
        // file name appended to it; with a path to a file, that path as given.
        QTest::newRow("unset") << QByteArray() << QStringLiteral("libserialport.so.0");
        QTest::newRow("folder") << QByteArray("/usr/lib") << QStringLiteral("/usr/lib/libserialport.so.0");
        QTest::newRow("file") << QByteArray("/opt/sp/libserialport.so.0.1.0")
                              << QStringLiteral("/opt/sp/libserialport.so.0.1.0");
    }

    void libraryLocation_followsEnvironment()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QString, location);
        // An empty column marks the unset row, which leaves the variable unset and relies on
        // cleanup.
        if (!variable.isEmpty()) {
            qputenv("LIBSERIALPORT_PATH", variable);
        }
        QCOMPARE(LibSerialPortLibrary::libraryLocation(), location);
    }

    void missingLibrary_failsEveryCallWithItsLocation()
    {
        QTemporaryDir empty;
        // An empty temporary folder makes the library path point at a file that is not there, so
        // loading must fail.
        qputenv("LIBSERIALPORT_PATH", QFile::encodeName(empty.path()));
        LibSerialPortLibrary library;
        try {
            library.portByName(QStringLiteral("/dev/ttyS0"));
            QFAIL("no error");
        } catch (const SerialPortException &e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(QLatin1String("Cannot load ") + empty.path()),
                     e.what());
        }
        // A second call through another entry point must also throw.
        QVERIFY_THROWS_EXCEPTION(SerialPortException, library.availablePorts());
    }

    void availablePorts_listsTheSimulatorThroughTheShim()
    {
        // Skips rather than fails when run outside ctest, where no simulator program is named.
        if (DeviceSimulatorProcess::program().isEmpty()) {
            QSKIP("TROVIX_DEVICE_SIMULATOR is not set (run through ctest)");
        }
        DeviceSimulatorProcess simulator;
        QVERIFY(simulator.start());
        LibSerialPortLibrary library;
        // The port is absent until TROVIX_SHIM_PORTS names it; the same library object then lists
        // it, so the variable is read again on each call.
        QVERIFY(!library.availablePorts().contains(simulator.portName()));
        qputenv("TROVIX_SHIM_PORTS", QFile::encodeName(simulator.portName()));
        QVERIFY(library.availablePorts().contains(simulator.portName()));
        qunsetenv("TROVIX_SHIM_PORTS");
    }
};

QTEST_GUILESS_MAIN(TestLibSerialPortLibrary)
#include "tst_lib_serial_port_library.moc"
