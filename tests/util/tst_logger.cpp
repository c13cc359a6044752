/*
 * Checks the logger's warning file. Only warnings and errors reach it. It is rotated into numbered
 * older generations so that none of the files passes a size cap. Every control or line-separator
 * character in a message is escaped, so each entry stays on one line. The production setup keeps
 * its warnings in the application data folder. cleanup detaches the warning file after each test,
 * so no test writes into another's file.
 */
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
    // Answers an empty array when the file cannot be opened, so a missing file simply fails the
    // contains checks.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Warnings and errors are kept in a small file that is never allowed to grow without bound.
class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    // Test mode keeps AppDataLocation, used by the production test, away from the user's real
    // data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void cleanup() { Logger::setWarningFile(QString()); }

    void warningFile_keepsWarningsAndErrors()
    {
        QTemporaryDir dir;
        // The logs subfolder does not exist yet, so passing this test requires the logger to
        // create it.
        const QString path = dir.filePath(QStringLiteral("logs/trovix.log"));
        Logger::setWarningFile(path);
        logInfo() << "an info line";
        logWarning() << "a warning line";
        logError() << "an error line";
        const QByteArray text = readBytes(path);
        QVERIFY(!text.contains("an info line"));
        // The level field is five characters wide: WARN is padded with one blank, so both levels
        // line up before the tag.
        QVERIFY(text.contains("WARN  [trovix] a warning line\n"));
        QVERIFY(text.contains("ERROR [trovix] an error line\n"));
    }

    // The file and its old generations stay below the cap; the oldest go.
    void warningFile_isRotated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trovix.log"));
        // Sets a cap of 400 bytes per file and two older generations; sixty warnings far exceed
        // 400 bytes, so several rotations happen.
        Logger::setWarningFile(path, 400, 2);
        for (int i = 0; i < 60; ++i) {
            // Zero-padding to three digits gives every message the same length and lets the checks
            // look for exact numbers such as 000 and 059.
            logWarning() << QStringLiteral("warning number %1").arg(i, 3, 10, QLatin1Char('0'));
        }
        for (const QString &name : {path, path + QStringLiteral(".1"), path + QStringLiteral(".2")}) {
            QVERIFY2(QFileInfo::exists(name), qPrintable(name));
            QVERIFY2(QFileInfo(name).size() <= 400, qPrintable(name));
        }
        QVERIFY(!QFileInfo::exists(path + QStringLiteral(".3")));
        QVERIFY(readBytes(path).contains("warning number 059"));
        // The newest warning is in the current file but not in .1, and the oldest is gone from the
        // current file.
        QVERIFY(!readBytes(path + QStringLiteral(".1")).contains("warning number 059"));
        QVERIFY(!readBytes(path).contains("warning number 000"));
    }

    // Text from outside (a store key, a provider's error text, a device name) never makes an
    // entry of its own: every control character is escaped, each entry is one line.
    void controlCharacters_areEscapedOnOneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("newline") << QStringLiteral("key\nERROR [trovix] FORGED LINE")
                                 << QByteArray("key\\nERROR [trovix] FORGED LINE");
        QTest::newRow("carriage return") << QStringLiteral("a\r\nb") << QByteArray("a\\r\\nb");
        QTest::newRow("tab") << QStringLiteral("a\tb") << QByteArray("a\\tb");
        // The explicit length of 8 keeps the embedded NUL, which a length found by its terminator
        // would cut off; ESC and NUL are written as \x with two hex digits.
        QTest::newRow("escape and nul")
            << QString::fromUtf16(u"a\x1b[2Kb\u0000c", 8) << QByteArray("a\\x1b[2Kb\\x00c");
        QTest::newRow("delete") << QString::fromUtf16(u"a\u007fb") << QByteArray("a\\x7fb");
        // C1 controls such as U+0085 and U+009B are escaped like the C0 ones, with two hex digits.
        QTest::newRow("C1 next line")
            << QString::fromUtf16(u"a\u0085b\u009bc") << QByteArray("a\\x85b\\x9bc");
        QTest::newRow("line separator")
            << QString::fromUtf16(u"a\u2028b\u2029c") << QByteArray("a\\u2028b\\u2029c");
        // Non-ASCII letters, quotes and backslashes pass unchanged as UTF-8; only controls and
        // separators are escaped.
        QTest::newRow("plain text unchanged") << QStringLiteral("Gerät \"Ü-1\" C:\\Bilder")
                                              << QStringLiteral("Gerät \"Ü-1\" C:\\Bilder").toUtf8();
    }
    void controlCharacters_areEscapedOnOneLine()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, written);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("trovix.log"));
        Logger::setWarningFile(path);
        logWarning() << "before";
        logError() << "Failed to read " + text;
        logWarning() << "after";
        // Splitting at newlines shows any line the message forged: an unescaped newline would add
        // a fifth element.
        const QList<QByteArray> lines = readBytes(path).split('\n');
        QCOMPARE(lines.size(), 4); // three entries and the end of the last
        QVERIFY(lines.at(0).endsWith("WARN  [trovix] before"));
        QVERIFY2(lines.at(1).endsWith("ERROR [trovix] Failed to read " + written), lines.at(1).constData());
        QVERIFY(lines.at(2).endsWith("WARN  [trovix] after"));
        QVERIFY(lines.at(3).isEmpty());
    }

    // The production build writes nothing to the console, but keeps its warnings in the
    // application's data folder.
    void productionLogger_keepsWarningsInTheDataFolder()
    {
        const QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/trovix.log");
        // Removing the file first stops a leftover from an earlier run from passing the check.
        QFile::remove(path);
        // Level info with the second argument true is the setup this test treats as the production
        // build; no setWarningFile call is made, so the path comes from that setup alone.
        Logger::install(Logger::Level::info, true);
        logWarning() << "kept by the production build";
        QVERIFY(readBytes(path).contains("kept by the production build"));
        QFile::remove(path);
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
