// ctest: timeout=300
// One running copy of the application per data folder, shown with real processes of the built
// application on one data folder: a later start hands over to the running copy and ends without
// touching the store, and a lock left by a killed copy is taken over.
#include "data/fakes/sample_series.h"
#include "i18n/locale_source.h"
#include "i18n/strings.h"
#include "main.h"
#include "util/single_instance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr int kStartTimeout = 90000;
const QByteArray kRaiseLine = "A later start asked for the window; brought it to the front";

// A run of the built application whose home and data folders lie in `home`.
class AppRun
{
public:
    explicit AppRun(const QString &home)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        // No session bus: the credential store fails at once instead of starting one.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + home + QStringLiteral("/no-session-bus"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(TROVIX_BINARY_DIR "/trovix_app/trovix"), {});
    }
    ~AppRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    QProcess &process() { return m_process; }
    // Everything the run has written so far.
    QByteArray output()
    {
        m_output += m_process.readAll();
        return m_output;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// The data folder of the application for `home`.
QString dataFolder(const QString &home)
{
    return home + QStringLiteral("/data/Trovix");
}

// Whether the copy that holds `folder` answers on its socket (its event loop runs). The probe
// asks for nothing: the copy hangs up on an empty line.
bool answers(const QString &folder)
{
    QLocalSocket socket;
    socket.connectToServer(SingleInstance::serverName(folder));
    if (!socket.waitForConnected(500)) {
        return false;
    }
    socket.write("\n");
    socket.flush();
    return socket.waitForDisconnected(2000) || socket.state() == QLocalSocket::UnconnectedState;
}

// Name, size, time and bytes of every file in `folder`.
QStringList folderSnapshot(const QString &folder)
{
    QStringList entries;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                                           QDir::Name);
    for (const QFileInfo &info : files) {
        QFile file(info.filePath());
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
        entries.append(QStringLiteral("%1 %2 %3 %4")
                           .arg(info.fileName())
                           .arg(info.size())
                           .arg(info.lastModified().toMSecsSinceEpoch())
                           .arg(QString::fromLatin1(bytes.toHex())));
    }
    return entries;
}

void seedStore(const QString &home)
{
    QVERIFY(QDir().mkpath(dataFolder(home)));
    QFile file(dataFolder(home) + QStringLiteral("/preferences.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\"measurement_series\":" + sampleSeries(3).toJson().toUtf8()
               + ",\"anonymous_user_onboarded\":true}");
}

qint64 lockHolder(const QString &folder)
{
    qint64 pid = 0;
    QString host;
    QString application;
    QLockFile lock(SingleInstance::lockFilePath(folder));
    return lock.getLockInfo(&pid, &host, &application) ? pid : 0;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(QStringLiteral(TROVIX_BINARY_DIR "/trovix_app/trovix")),
                 "the application is built beside the tests");
    }

    // A second start on the data folder of a running copy asks it to bring its window to the
    // front and ends at once, leaving every file of the folder as it was.
    void secondStart_handsOverAndWritesNothing()
    {
        QTemporaryDir home;
        seedStore(home.path());
        const QString folder = dataFolder(home.path());
        AppRun first(home.path());
        QTRY_VERIFY_WITH_TIMEOUT(answers(folder), kStartTimeout);
        const QStringList before = folderSnapshot(folder);

        AppRun second(home.path());
        QVERIFY2(second.process().waitForFinished(kStartTimeout), second.output().constData());
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.process().exitCode() == 0, second.output().constData());
        QCOMPARE(folderSnapshot(folder), before);
        QTRY_VERIFY_WITH_TIMEOUT(first.output().contains(kRaiseLine), 10000);
        QCOMPARE(first.process().state(), QProcess::Running);
        QCOMPARE(lockHolder(folder), first.process().processId());
    }

    // The lock of a copy that was killed stays behind; the next start takes it over (and the
    // socket the killed copy left), runs, and answers the start after it.
    void lockOfAKilledCopy_isTakenOver()
    {
        QTemporaryDir home;
        seedStore(home.path());
        const QString folder = dataFolder(home.path());
        {
            AppRun killed(home.path());
            QTRY_VERIFY_WITH_TIMEOUT(answers(folder), kStartTimeout);
            killed.process().kill();
            QVERIFY(killed.process().waitForFinished(10000));
        }
        QVERIFY(QFileInfo::exists(SingleInstance::lockFilePath(folder)));

        AppRun next(home.path());
        QTRY_VERIFY_WITH_TIMEOUT(lockHolder(folder) == next.process().processId(), kStartTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(answers(folder), kStartTimeout);
        const QStringList before = folderSnapshot(folder);

        AppRun later(home.path());
        QVERIFY2(later.process().waitForFinished(kStartTimeout), later.output().constData());
        QCOMPARE(later.process().exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(next.output().contains(kRaiseLine), 10000);
        QCOMPARE(next.process().state(), QProcess::Running);
        QCOMPARE(folderSnapshot(folder), before);
    }

    // A copy that holds the folder but does not answer: the later start gives up, writes
    // nothing, and says in the system's language that the application is already running.
    void runningCopyThatDoesNotAnswer_isToldInTheSystemLanguage_data()
    {
        QTest::addColumn<QString>("systemLocale");
        QTest::addColumn<QString>("message");
        QTest::newRow("en") << QStringLiteral("en-US")
                            << QStringLiteral("Trovix is already running on this computer. Switch to its "
                                              "window to go on.");
        QTest::newRow("de") << QStringLiteral("de-DE")
                            << QStringLiteral("Trovix läuft auf diesem Computer bereits. Wechseln Sie zu "
                                              "seinem Fenster, um weiterzuarbeiten.");
    }
    void runningCopyThatDoesNotAnswer_isToldInTheSystemLanguage()
    {
        QFETCH(QString, systemLocale);
        QFETCH(QString, message);
        QTemporaryDir folder;
        // This process holds the folder's lock and listens for nobody.
        QLockFile held(SingleInstance::lockFilePath(folder.path()));
        QVERIFY(held.tryLock());
        const QStringList before = folderSnapshot(folder.path());

        SingleInstance later(folder.path());
        QCOMPARE(later.start(300ms), SingleInstance::Start::notAnswering);
        QCOMPARE(folderSnapshot(folder.path()), before);

        FixedLocaleSource locales({systemLocale});
        LocaleSource &previous = LocaleSettings::instance().localeSource();
        LocaleSettings::instance().setLocaleSource(&locales);
        QPointer<QMessageBox> box = showAlreadyRunningMessage();
        LocaleSettings::instance().setLocaleSource(&previous);
        QVERIFY(box);
        QCOMPARE(box->text(), message);
        QVERIFY(box->isVisible());
        box->close();
        QTRY_VERIFY(!box);
    }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
