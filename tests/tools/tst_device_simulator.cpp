// The simulator refuses memory files it cannot play, naming the line, so a broken demo file is
// found at once instead of as a strange answer in the application.
#include "support/device_simulator_process.h"

#include <QProcess>
#include <QTemporaryFile>
#include <QTest>

// Starts the device simulator on memory files and checks how it refuses bad ones and loads the
// shipped demo file.
class TestDeviceSimulator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // When program() gives nothing, the variable is set to the simulator built in this tree
        // before any test runs.
        if (DeviceSimulatorProcess::program().isEmpty()) {
            qputenv("TROVIX_DEVICE_SIMULATOR", TROVIX_BINARY_DIR "/tools/device_simulator/device_simulator");
        }
    }

    void badMemoryFile_isRefusedNamingTheLine_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        QTest::newRow("log before measurement") << QByteArray("serial | 1\n[manual]\nlog | - | 1% | 2\xc2\xb0"
                                                              "C\n")
                                                << QStringLiteral("line 3: log before its measurement");
        QTest::newRow("ampersand would end a block") << QByteArray(
            "serial | 1\n[manual]\nmeasurement | A&Bcdef | x | y | 24.01.01 10:00:00 | 24.01.01 10:00:00\n")
                                                     << QStringLiteral(
                                                            "line 3: \"&\" and tabs cannot be sent");
        QTest::newRow("bad date") << QByteArray(
            "serial | 1\n[manual]\nmeasurement | a | b | c | 2024-01-01 | x\n")
                                  << QStringLiteral("line 3: expected: measurement");
        QTest::newRow("outside Latin-1") << QByteArray("serial | 1\n[manual]\nmeasurement | \xe2\x82\xac\n")
                                         << QStringLiteral("line 3: character outside Latin-1");
        QTest::newRow("mixed columns") << QByteArray(
            "serial | 1\n[automatic]\nmeasurement | a | b | c | 24.01.01 10:00:00 | 24.01.01 10:00:00\n"
            "log | - | 1% | 2\xc2\xb0"
            "C\nlog | 24.01.01 10:00:00 | 1% | 2\xc2\xb0"
            "C\n") << QStringLiteral("line 5: all logs of a measurement need the same columns");
    }

    void badMemoryFile_isRefusedNamingTheLine()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        // The file is closed before the simulator starts so its content is flushed; the temporary
        // file stays on disk until the object is destroyed.
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(content);
        file.close();
        QProcess process;
        process.start(DeviceSimulatorProcess::program(), {QStringLiteral("--memory"), file.fileName()});
        QVERIFY(process.waitForFinished(5000));
        // A refused file must end the process with exit code 1, and output must stay empty because
        // a port is only printed after a successful load.
        QCOMPARE(process.exitCode(), 1);
        QVERIFY(process.readAllStandardOutput().isEmpty()); // no port was offered
        const QString error = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    // The shipped demo file has to load and offer a pseudo-terminal port, and the simulator must
    // still accept control commands.
    void shippedDemoMemory_loads()
    {
        DeviceSimulatorProcess simulator;
        QVERIFY(simulator.start(
            {QStringLiteral("--memory"),
             QStringLiteral(TROVIX_SOURCE_DIR "/tools/device_simulator/default_memory.txt")}));
        QVERIFY(simulator.portName().startsWith(QLatin1String("/dev/pts/")));
        QVERIFY(simulator.control("set delay 0"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceSimulator)
#include "tst_device_simulator.moc"
