// ctest: serial-shim
// The pseudo-terminal shim can be kept to the one process it is preloaded into, so a browser the
// application opens for a sign-in does not inherit it.
#include <QProcess>
#include <QTest>

class TestPtySerialShim : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void childEnvironment_data()
    {
        QTest::addColumn<bool>("onlyThisProcess");
        QTest::addColumn<bool>("childHasPreload");
        QTest::newRow("switch set: children run without the shim") << true << false;
        QTest::newRow("switch unset: children inherit it as before") << false << true;
    }

    // A shell preloaded with the shim starts `env`: the child's environment shows whether the
    // preload was passed on.
    void childEnvironment()
    {
        QFETCH(bool, onlyThisProcess);
        QFETCH(bool, childHasPreload);
        const QByteArray shim = qgetenv("TROVIX_SERIAL_SHIM");
        QVERIFY2(!shim.isEmpty(), "TROVIX_SERIAL_SHIM names the shim library");

        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        env.insert(QStringLiteral("LD_PRELOAD"), QString::fromLocal8Bit(shim));
        if (onlyThisProcess) {
            env.insert(QStringLiteral("TROVIX_SHIM_THIS_PROCESS_ONLY"), QStringLiteral("1"));
        }
        QProcess shell;
        shell.setProcessEnvironment(env);
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("env")});
        QVERIFY(shell.waitForFinished(10000));
        QCOMPARE(shell.exitCode(), 0);
        const QByteArray out = shell.readAllStandardOutput();
        QCOMPARE(out.contains("LD_PRELOAD=" + shim), childHasPreload);
        QVERIFY(!out.contains("TROVIX_SHIM_THIS_PROCESS_ONLY"));
    }
};

QTEST_GUILESS_MAIN(TestPtySerialShim)
#include "tst_pty_serial_shim.moc"
