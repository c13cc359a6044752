#include "util/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Warnings and errors are kept in a small file that is never allowed to grow without bound.
class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanup() { Logger::setWarningFile(QString()); }

    void warningFile_keepsWarningsAndErrors()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("logs/trovix.log"));
        Logger::setWarningFile(path);
        logInfo() << "an info line";
        logWarning() << "a warning line";
        logError() << "an error line";
        const QByteArray text = readBytes(path);
        QVERIFY(!text.contains("an info line"));
        QVERIFY(text.contains("WARN  [trovix] a warning line\n"));
        QVERIFY(text.contains("ERROR [trovix] an error line\n"));
    }

    // The file and its old generations stay below the cap; the oldest go.
    void warningFile_isRotated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trovix.log"));
        Logger::setWarningFile(path, 400, 2);
        for (int i = 0; i < 60; ++i) {
            logWarning() << QStringLiteral("warning number %1").arg(i, 3, 10, QLatin1Char('0'));
        }
        for (const QString &name : {path, path + QStringLiteral(".1"), path + QStringLiteral(".2")}) {
            QVERIFY2(QFileInfo::exists(name), qPrintable(name));
            QVERIFY2(QFileInfo(name).size() <= 400, qPrintable(name));
        }
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".3")));
        QVERIFY(readBytes(path).contains("warning number 059"));
        QVERIFY(!readBytes(path + QStringLiteral(".1")).contains("warning number 059"));
        QVERIFY(!readBytes(path).contains("warning number 000"));
    }

    // The production build writes nothing to the console, but keeps its warnings in the
    // application's data folder.
    void productionLogger_keepsWarningsInTheDataFolder()
    {
        const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/trovix.log");
        QFile::remove(path);
        Logger::install(Logger::Level::info, true);
        logWarning() << "kept by the production build";
        QVERIFY(readBytes(path).contains("kept by the production build"));
        QFile::remove(path);
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
