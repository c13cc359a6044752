#include "i18n/strings.h"
#include "services/save_file_dialog_service.h"
#include "support/full_folder.h"
#include "util/write_failure.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <system_error>

namespace {

// What `job` answers when run on a thread of its own, as the store's writer runs it.
QString onWorkerThread(const std::function<QString()> &job)
{
    QString answer;
    QThread *thread = QThread::create([&answer, &job]() { answer = job(); });
    thread->start();
    thread->wait();
    delete thread;
    return answer;
}

void useLanguage(AppLocale locale)
{
    LocaleSettings::instance().setLocale(locale);
    QTRY_COMPARE(LocaleSettings::instance().currentLocale(), locale);
}

} // namespace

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
        QCOMPARE(WriteFailure::writeAll(device, QByteArray(100000, 'x')),
                 QStringLiteral("No space left on device"));
    }

    // The common reasons are told in the interface's language, on the interface's thread and on
    // a writer's; any other error in the system's own words.
    void reason_inTheInterfaceLanguage_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        QTest::newRow("full disk") << ENOSPC << "No space left on device"
                                   << "Auf dem Gerät ist kein Speicherplatz mehr frei";
        QTest::newRow("file too large") << EFBIG << "File too large"
                                        << "Die Datei ist zu groß";
        QTest::newRow("no permission") << EACCES << "Permission denied"
                                       << "Keine Berechtigung";
        QTest::newRow("read-only") << EROFS << "Read-only file system"
                                   << "Das Dateisystem ist nur lesbar";
        QTest::newRow("quota") << EDQUOT << "Disk quota exceeded"
                               << "Das Speicherkontingent ist überschritten";
        const QString other = QString::fromStdString(std::system_category().message(EXDEV));
        QTest::newRow("any other") << EXDEV << other << other;
    }
    void reason_inTheInterfaceLanguage()
    {
        QFETCH(int, error);
        QFETCH(QString, english);
        QFETCH(QString, german);
        WriteFailure::followInterfaceLanguage();
        QCOMPARE(WriteFailure::systemErrorText(error), english);
        QCOMPARE(onWorkerThread([error]() { return WriteFailure::systemErrorText(error); }), english);
        useLanguage(AppLocale::de);
        QCOMPARE(WriteFailure::systemErrorText(error), german);
        QCOMPARE(onWorkerThread([error]() { return WriteFailure::systemErrorText(error); }), german);
        useLanguage(AppLocale::en);
        QCOMPARE(onWorkerThread([error]() { return WriteFailure::systemErrorText(error); }), english);
    }

    // Real failed writes on a writer thread, in a German window: a full device and a file-size
    // limit (its signal ignored, as the application does).
    void realWrites_inAGermanWindow_sayWhyInGerman()
    {
        QTemporaryDir dir;
        WriteFailure::followInterfaceLanguage();
        useLanguage(AppLocale::de);
        const QString full = onWorkerThread([]() {
            QFile device(QStringLiteral("/dev/full"));
            if (!device.open(QIODevice::WriteOnly)) {
                return QStringLiteral("<no /dev/full>");
            }
            return WriteFailure::writeAll(device, QByteArray(100000, 'x'));
        });

        rlimit before {};
        getrlimit(RLIMIT_FSIZE, &before);
        rlimit limit = before;
        limit.rlim_cur = 1024;
        const auto signal = std::signal(SIGXFSZ, SIG_IGN);
        const bool limited = setrlimit(RLIMIT_FSIZE, &limit) == 0;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        const QString tooLarge
            = onWorkerThread([&path]() { return WriteFailure::replaceFile(path, QByteArray(4096, 'x')); });
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, signal);
        useLanguage(AppLocale::en);

        if (full != QStringLiteral("<no /dev/full>")) {
            QCOMPARE(full, QStringLiteral("Auf dem Gerät ist kein Speicherplatz mehr frei"));
        }
        QVERIFY(limited);
        QCOMPARE(tooLarge, QStringLiteral("Die Datei ist zu groß"));
        QVERIFY(!QFile::exists(path));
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
