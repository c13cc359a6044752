#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>

// Runs tools/device_simulator (path in TROVIX_DEVICE_SIMULATOR) for one test and talks to it
// through its control lines. The pseudo-terminal's path is read from its first output line.
class DeviceSimulatorProcess
{
public:
    DeviceSimulatorProcess() = default;
    DeviceSimulatorProcess(const DeviceSimulatorProcess &) = delete;
    DeviceSimulatorProcess &operator=(const DeviceSimulatorProcess &) = delete;
    ~DeviceSimulatorProcess() { stop(); }

    static QString program() { return qEnvironmentVariable("TROVIX_DEVICE_SIMULATOR"); }
    static QString testMemory()
    {
        return QStringLiteral(TROVIX_SOURCE_DIR "/tests/fixtures/device/simulator_memory.txt");
    }

    // Starts the simulator; answers false (with a warning) when it does not come up.
    bool start(QStringList arguments = {})
    {
        if (!arguments.contains(QStringLiteral("--memory"))) {
            arguments << QStringLiteral("--memory") << testMemory();
        }
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(program(), arguments);
        if (!m_process.waitForStarted(5000)) {
            qWarning("device simulator did not start: %s", qPrintable(m_process.errorString()));
            return false;
        }
        const QByteArray line = readLine(5000);
        if (!line.startsWith("/dev/")) {
            qWarning("device simulator gave no port: %s %s", line.constData(),
                     m_process.readAllStandardError().constData());
            return false;
        }
        m_portName = QString::fromLocal8Bit(line);
        return true;
    }

    QString portName() const { return m_portName; }

    // Sends a control line ("online", "set delay 100") and waits for its "ok".
    bool control(const QByteArray &line)
    {
        m_process.write(line + '\n');
        const QByteArray answer = readLine(5000);
        return answer.startsWith("ok");
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning) {
            return;
        }
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(2000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

private:
    // One output line, read without blocking the caller's event loop for long.
    QByteArray readLine(int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine() && timer.elapsed() < timeoutMs
               && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(50);
        }
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
    QString m_portName;
};
