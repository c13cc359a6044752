#include "services/save_file_dialog_service.h"
#include "support/full_folder.h"
#include "util/write_failure.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Failed writes are named in the system's words, above all a full disk, whose short writes set
// no error text of their own ("Unknown error").
class TestWriteFailure : public QObject
{
    Q_OBJECT

private slots:
    void directWrite_toAFullDevice_namesIt_data()
    {
        QTest::addColumn<bool>("unbuffered");
        QTest::newRow("buffered") << false;
        QTest::newRow("unbuffered") << true;
    }
    void directWrite_toAFullDevice_namesIt()
    {
        QFETCH(bool, unbuffered);
        QFile device(QStringLiteral("/dev/full"));
        if (!device.open(QIODevice::WriteOnly | (unbuffered ? QIODevice::Unbuffered : QIODevice::NotOpen))) {
            QSKIP("/dev/full cannot be opened here");
        }
        QCOMPARE(WriteFailure::writeAll(device, QByteArray(100000, 'x')), QStringLiteral("No space left on device"));
    }

    // The export's file write: a short write (more bytes than there is room for) and one that
    // fails when the file is committed (no room at all).
    void atomicWrite_onAFullDisk_namesIt_data()
    {
        QTest::addColumn<qint64>("spare");
        QTest::addColumn<int>("size");
        QTest::newRow("short write") << qint64(8192) << 100000;
        QTest::newRow("failing commit") << qint64(0) << 10;
    }
    void atomicWrite_onAFullDisk_namesIt()
    {
        QFETCH(qint64, spare);
        QFETCH(int, size);
        QTemporaryDir dir;
        testsupport::FullFolder full(dir.filePath(QStringLiteral("full")), spare);
        if (!full.isFull()) {
            QSKIP(qPrintable(full.reason()));
        }
        const QString target = full.path() + QStringLiteral("/export.pdf");
        try {
            writeFileAtomically(target, QByteArray(size, 'x'));
            QFAIL("the write to a full disk succeeded");
        } catch (const FileWriteException &error) {
            QCOMPARE(error.reason(), QStringLiteral("No space left on device"));
        }
        QVERIFY(!QFile::exists(target));
    }
};

QTEST_GUILESS_MAIN(TestWriteFailure)
#include "tst_write_failure.moc"
