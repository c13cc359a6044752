/*
 * Checks the helpers that store image bytes in the application's image folder. A save writes each
 * image under a new random-UUID name, with a suffix taken from the MIME type. A failed save logs
 * one error and answers no path. Cleanup deletes a file and only logs when the delete fails, and
 * the folder check accepts only paths strictly inside the folder. A sink set for the whole run
 * gathers every log line into logLines, and init empties both the folder and that list, so each
 * test sees an empty folder and counts only its own lines.
 */
#include "util/image_files.h"
#include "util/logger.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

// logLines gathers every line the logger emits during the run, through the sink set in
// initTestCase; the tests assert on its content.
class TestImageFiles : public QObject
{
    Q_OBJECT
    QStringList logLines;

private slots:
    void initTestCase()
    {
        // Test mode points the standard writable locations at a test-only area, so the folder that
        // init removes is never the user's real one.
        QStandardPaths::setTestModeEnabled(true);
        Logger::setSink([this](QtMsgType, const QString &line) { logLines.append(line); });
    }
    // Replaces the lambda that captures this with an empty sink once the tests are done.
    void cleanupTestCase() { Logger::setSink({}); }
    void init()
    {
        // removeRecursively also returns true when the folder does not exist, so the first test
        // starts cleanly as well.
        QDir(ImageFiles::applicationImageFolder()).removeRecursively();
        logLines.clear();
    }

    void save_writesANewlyNamedFileInTheImageFolder_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("png") << "image/png"
                             << ".png";
        // The MIME type is matched regardless of case: upper-case JPEG still gives .jpg.
        QTest::newRow("upper case") << "IMAGE/JPEG"
                                    << ".jpg";
        // An unknown type still gets a name that ends in a bare dot.
        QTest::newRow("unknown type") << "image/x-nothing"
                                      << ".";
    }
    void save_writesANewlyNamedFileInTheImageFolder()
    {
        QFETCH(QString, mimeType);
        QFETCH(QString, suffix);
        const auto first = QCoro::waitFor(ImageFiles::saveImageToApplicationDocumentsDir("BYTES", mimeType));
        // Two saves of the same bytes and type must give different paths, so equal content never
        // reuses or overwrites a file.
        const auto second = QCoro::waitFor(ImageFiles::saveImageToApplicationDocumentsDir("BYTES", mimeType));
        QVERIFY(first && second);
        QVERIFY(*first != *second);
        // The file must lie directly in the image folder, not in a subfolder of it.
        QCOMPARE(QFileInfo(*first).absolutePath(),
                 QFileInfo(ImageFiles::applicationImageFolder()).absoluteFilePath());
        const QString name = QFileInfo(*first).fileName();
        QVERIFY2(name.endsWith(suffix), qPrintable(name));
        // The first 36 characters are the UUID text without braces, which fromString accepts;
        // version Random means a random-based UUID.
        QCOMPARE(QUuid::fromString(name.left(36)).version(), QUuid::Random);
        QFile file(*first);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("BYTES"));
        QVERIFY(ImageFiles::isInApplicationImageFolder(*first));
    }

    void save_failure_isLoggedAndAnswersNone()
    {
        // Makes the folder's parent and puts a plain file where the folder should be, so the save
        // cannot create the folder and must fail.
        QVERIFY(QDir().mkpath(QFileInfo(ImageFiles::applicationImageFolder()).absolutePath()));
        QFile blocker(ImageFiles::applicationImageFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto path
            = QCoro::waitFor(ImageFiles::saveImageToApplicationDocumentsDir("BYTES", "image/png"));
        // A failed save answers std::nullopt and logs exactly one error line with this prefix.
        QCOMPARE(path, std::nullopt);
        QCOMPARE(logLines.filter("Error while saving image to application documents, error: ").size(), 1);
        // Removes the blocking file so init can recreate the folder for the next test.
        QVERIFY(QFile::remove(ImageFiles::applicationImageFolder()));
    }

    void cleanup_deletesAndOnlyWarnsOnFailure()
    {
        const auto path
            = QCoro::waitFor(ImageFiles::saveImageToApplicationDocumentsDir("BYTES", "image/png"));
        QCoro::waitFor(ImageFiles::cleanupImageFromApplicationDocumentsDir(*path));
        QVERIFY(!QFile::exists(*path));
        QVERIFY(logLines.isEmpty());
        // The second delete of the same path finds nothing, logs one line and still returns
        // normally.
        QCoro::waitFor(ImageFiles::cleanupImageFromApplicationDocumentsDir(*path));
        QCOMPARE(
            logLines
                .filter("Error while deleting image from application documents directory but continuing, "
                        "error: ")
                .size(),
            1);
    }

    void isInApplicationImageFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inside");
        const QString folder = ImageFiles::applicationImageFolder();
        QTest::newRow("file in the folder") << folder + "/a.png" << true;
        // The folder itself does not count as inside; only entries below it do.
        QTest::newRow("the folder itself") << folder << false;
        // This text starts with the folder path but leaves it through "..", so a text prefix alone
        // cannot decide.
        QTest::newRow("climbing out") << folder + "/../preferences.json" << false;
        // A sibling whose name merely starts with the folder's name is outside, which also rules
        // out a prefix test without a separator.
        QTest::newRow("a sibling with the same prefix") << folder + "-other/a.png" << false;
        QTest::newRow("elsewhere") << "/etc/passwd" << false;
        // Relative and empty paths are never inside, whatever the working directory is.
        QTest::newRow("relative") << "a.png" << false;
        QTest::newRow("empty") << "" << false;
    }
    void isInApplicationImageFolder()
    {
        QFETCH(QString, path);
        QFETCH(bool, inside);
        QCOMPARE(ImageFiles::isInApplicationImageFolder(path), inside);
    }
};

QTEST_GUILESS_MAIN(TestImageFiles)
#include "tst_image_files.moc"
