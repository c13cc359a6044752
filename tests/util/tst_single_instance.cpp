// ctest: timeout=900
// One running copy of the application per data folder, shown with real processes of the built
// application on one data folder: a later start hands over to the running copy and ends without
// touching the store; a lock that no running copy holds is taken over; a lock of another
// computer is taken over only when the user says so; a folder that cannot hold the lock is
// written only once it does. TROVIX_APP_UNDER_TEST runs another build of the application (a
// release build) in place of the one built beside the tests.
#include "data/fakes/sample_series.h"
#include "i18n/locale_source.h"
#include "i18n/strings.h"
#include "main.h"
#include "util/single_instance.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {

constexpr int kStartTimeout = 90000;

QString appUnderTest()
{
    return qEnvironmentVariable("TROVIX_APP_UNDER_TEST",
                                QStringLiteral(TROVIX_BINARY_DIR "/trovix_app/trovix"));
}

// A run of the built application whose home and data folders lie in `home`.
class AppRun
{
public:
    explicit AppRun(const QString &home, const QStringList &wrapper = {})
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
        if (wrapper.isEmpty()) {
            m_process.start(appUnderTest(), {});
        } else {
            m_process.start(wrapper.first(), wrapper.mid(1) + QStringList {appUnderTest()});
        }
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

// Name, size, time and bytes of every file in `folder` but the log, which the running copy
// appends to.
QStringList folderSnapshot(const QString &folder)
{
    QStringList entries;
    const QFileInfoList files
        = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &info : files) {
        if (info.fileName().startsWith(QStringLiteral("trovix.log"))) {
            continue;
        }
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

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeLock(const QString &folder, const QByteArray &bytes)
{
    QVERIFY(QDir().mkpath(folder));
    QFile file(SingleInstance::lockFilePath(folder));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
    file.close();
    // Written a while ago (a lock a start is still writing is a few milliseconds old).
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
}

// A lock as a copy on another computer writes it.
QByteArray lockOfOtherComputer()
{
    return "4242\ntrovix\nworkstation-7\n0123456789abcdef0123456789abcdef\nfeedc0de-0000-4000-8000-"
           "000000000000\n";
}

// A lock of a process of this computer that has ended.
QByteArray lockOfEndedProcess()
{
    QProcess ended;
    ended.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo $$")});
    ended.waitForFinished(10000);
    const QByteArray pid = ended.readAllStandardOutput().trimmed();
    return pid + "\ntrovix\n" + QSysInfo::machineHostName().toUtf8() + "\n" + QSysInfo::machineUniqueId()
        + "\n" + QSysInfo::bootUniqueId() + "\n";
}

// A tmpfs mounted on a folder for as long as it lives (only root may mount).
class TmpfsMount
{
public:
    explicit TmpfsMount(QString at)
        : m_at(std::move(at))
    { }
    ~TmpfsMount()
    {
        if (m_mounted) {
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_at});
        }
    }
    bool mount(const QString &options)
    {
        m_mounted = QProcess::execute(QStringLiteral("mount"),
                                      {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                       options, QStringLiteral("tmpfs"), m_at})
            == 0;
        return m_mounted;
    }
    bool remount(const QString &options)
    {
        return QProcess::execute(QStringLiteral("mount"),
                                 {QStringLiteral("-o"), QStringLiteral("remount,") + options, m_at})
            == 0;
    }

private:
    QString m_at;
    bool m_mounted = false;
};

// Fills the file system of `folder` to the last byte; yields the filler's path.
QString fill(const QString &folder)
{
    const QString path = folder + QStringLiteral("/filler");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    const QByteArray block(4096, 'x');
    while (file.write(block) == block.size() && file.flush()) { }
    const QByteArray byte(1, 'x');
    while (file.write(byte) == 1 && file.flush()) { }
    return path;
}

bool isPrivateSocket(const QString &path)
{
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISSOCK(status.st_mode)
        && (status.st_mode & 077) == 0;
}

// The socket name earlier builds used: a name in the shared temporary folder.
QString formerSocket(const QString &folder)
{
    return QDir::tempPath() + QStringLiteral("/trovix-")
        + QString::fromLatin1(
               QCryptographicHash::hash(QDir(folder).canonicalPath().toUtf8(), QCryptographicHash::Sha256)
                   .toHex()
                   .left(32));
}

template<typename T> T *shownTopLevel(const QString &name)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == name && widget->isVisible()) {
            return qobject_cast<T *>(widget);
        }
    }
    return nullptr;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(appUnderTest()), "the application is built beside the tests");
        // The user's private runtime folder, where the copies (and this test) find the socket.
        QVERIFY(m_runtime.isValid());
        QVERIFY(QFile::setPermissions(
            m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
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
        // It ended with status 0 only because the first copy answered that its window is in
        // front now (shown, not minimised, focused).
        QCOMPARE(folderSnapshot(folder), before);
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
        QCOMPARE(next.process().state(), QProcess::Running);
        QCOMPARE(folderSnapshot(folder), before);
    }

    // A lock that no running copy holds never stops a start: the start takes it over, runs and
    // answers the start after it. A directory in its place is set aside with what it holds.
    void lockThatNoCopyHolds_isTakenOver_data()
    {
        QTest::addColumn<QByteArray>("lock");
        QTest::addColumn<bool>("directory");
        QTest::newRow("zero bytes") << QByteArray() << false;
        QTest::newRow("empty lines") << QByteArray("\n\n\n") << false;
        QTest::newRow("no lock") << QByteArray("not a lock\n") << false;
        QTest::newRow("ended process of this computer") << lockOfEndedProcess() << false;
        QTest::newRow("directory") << QByteArray() << true;
    }
    void lockThatNoCopyHolds_isTakenOver()
    {
        QFETCH(QByteArray, lock);
        QFETCH(bool, directory);
        QTemporaryDir home;
        seedStore(home.path());
        const QString folder = dataFolder(home.path());
        const QString lockPath = SingleInstance::lockFilePath(folder);
        if (directory) {
            QVERIFY(QDir().mkpath(lockPath));
            QFile inside(lockPath + QStringLiteral("/notes.txt"));
            QVERIFY(inside.open(QIODevice::WriteOnly));
            inside.write("kept");
        } else {
            writeLock(folder, lock);
        }

        AppRun run(home.path());
        QTRY_VERIFY2_WITH_TIMEOUT(lockHolder(folder) == run.process().processId(), run.output().constData(),
                                  kStartTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(answers(folder), kStartTimeout);
        QCOMPARE(run.process().state(), QProcess::Running);
        const QStringList setAside = QDir(folder).entryList({QStringLiteral("trovix.lock.set-aside-*")},
                                                            QDir::AllEntries | QDir::Hidden);
        // What is no lock is kept beside it, never removed; an empty or ended one is removed.
        if (directory) {
            QCOMPARE(setAside.size(), 1);
            QCOMPARE(fileBytes(folder + QLatin1Char('/') + setAside.first() + QStringLiteral("/notes.txt")),
                     QByteArray("kept"));
        } else if (lock == "not a lock\n") {
            QCOMPARE(setAside.size(), 1);
            QCOMPARE(fileBytes(folder + QLatin1Char('/') + setAside.first()), lock);
        } else {
            QVERIFY2(setAside.isEmpty(), qPrintable(setAside.join(u' ')));
        }

        AppRun later(home.path());
        QVERIFY2(later.process().waitForFinished(kStartTimeout), later.output().constData());
        QVERIFY2(later.process().exitCode() == 0, later.output().constData());
    }

    // A lock of another computer (a folder shared between two computers) may be a copy that
    // runs there: the start asks, neither ends nor takes the lock nor writes until answered.
    void lockOfOtherComputer_waitsForTheAnswer()
    {
        QTemporaryDir home;
        seedStore(home.path());
        const QString folder = dataFolder(home.path());
        writeLock(folder, lockOfOtherComputer());
        const QStringList before = folderSnapshot(folder);

        AppRun run(home.path());
        QTRY_VERIFY2_WITH_TIMEOUT(run.output().contains("was written on the computer workstation-7"),
                                  run.output().constData(), kStartTimeout);
        QTest::qWait(1500);
        QCOMPARE(run.process().state(), QProcess::Running);
        QCOMPARE(fileBytes(SingleInstance::lockFilePath(folder)), lockOfOtherComputer());
        QCOMPARE(folderSnapshot(folder), before);
        QVERIFY(!answers(folder));
    }

    // The question names the computer and the lock file; Enter quits and leaves the lock as
    // it is; "Start anyway" takes it over.
    void lockOfOtherComputer_isTakenOverOnlyWhenTheUserSaysSo_data()
    {
        QTest::addColumn<bool>("startAnyway");
        QTest::newRow("quit") << false;
        QTest::newRow("start anyway") << true;
    }
    void lockOfOtherComputer_isTakenOverOnlyWhenTheUserSaysSo()
    {
        QFETCH(bool, startAnyway);
        QTemporaryDir folder;
        writeLock(folder.path(), lockOfOtherComputer());
        SingleInstance instance(folder.path());
        instance.setRaiseHandler([]() -> QCoro::Task<bool> { co_return true; });
        const SingleInstance::Start start = instance.start(300ms);
        QCOMPARE(start, SingleInstance::Start::otherComputer);
        QCOMPARE(instance.lockHost(), QStringLiteral("workstation-7"));

        auto settled = settleDataFolder(&instance, start);
        QWidget *question = nullptr;
        QTRY_VERIFY((question = shownTopLevel<QWidget>(QStringLiteral("lockOfOtherComputerQuestion"))));
        const QString text = question->findChild<QLabel *>(QStringLiteral("dialogContent"))->text();
        QVERIFY2(text.contains(QStringLiteral("\"workstation-7\"")), qPrintable(text));
        QVERIFY2(text.contains(QDir::toNativeSeparators(SingleInstance::lockFilePath(folder.path()))),
                 qPrintable(text));
        auto *quit = question->findChild<QPushButton *>(QStringLiteral("cancelButton"));
        auto *anyway = question->findChild<QPushButton *>(QStringLiteral("confirmButton"));
        QCOMPARE(quit->text(), QStringLiteral("Quit"));
        QCOMPARE(anyway->text(), QStringLiteral("Start anyway"));
        QVERIFY(quit->isFlat() && anyway->isFlat());
        QTRY_VERIFY(quit->hasFocus());
        QVERIFY(question->screen()->availableGeometry().contains(question->frameGeometry()));
        if (startAnyway) {
            anyway->click();
        } else {
            QTest::keyClick(question, Qt::Key_Return);
        }
        const SingleInstance::Start result = QCoro::waitFor(std::move(settled));
        if (startAnyway) {
            QCOMPARE(result, SingleInstance::Start::first);
            QVERIFY(instance.holdsLock());
            QCOMPARE(lockHolder(folder.path()), QCoreApplication::applicationPid());
        } else {
            QCOMPARE(result, SingleInstance::Start::notAnswering);
            QVERIFY(!instance.holdsLock());
            QCOMPARE(fileBytes(SingleInstance::lockFilePath(folder.path())), lockOfOtherComputer());
        }
    }

    // A folder that cannot hold the lock (full, read-only) never gets a second copy: a start
    // hands over to the copy that runs; without one it waits, writing nothing, and starts as
    // soon as the folder takes the lock.
    void folderThatCannotHoldTheLock_getsNoSecondCopy_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<bool>("running");
        QTest::newRow("full, a copy runs") << true << true;
        QTest::newRow("read-only, a copy runs") << false << true;
        QTest::newRow("full, none runs") << true << false;
        QTest::newRow("read-only, none runs") << false << false;
    }
    void folderThatCannotHoldTheLock_getsNoSecondCopy()
    {
        QFETCH(bool, full);
        QFETCH(bool, running);
        QTemporaryDir home;
        seedStore(home.path());
        const QString folder = dataFolder(home.path());
        std::unique_ptr<AppRun> first;
        if (running) {
            first = std::make_unique<AppRun>(home.path());
            QTRY_VERIFY_WITH_TIMEOUT(answers(folder), kStartTimeout);
        }
        const QByteArray store = fileBytes(folder + QStringLiteral("/preferences.json"));
        // The folder's own file system, as full or read-only as a real one.
        TmpfsMount mount(folder);
        if (!mount.mount(QStringLiteral("size=256k,mode=0755"))) {
            QSKIP(
                "No tmpfs can be mounted here (it takes root): the full and read-only folders are not tried");
        }
        {
            QFile copy(folder + QStringLiteral("/preferences.json"));
            QVERIFY(copy.open(QIODevice::WriteOnly));
            copy.write(store);
        }
        QString filler;
        if (full) {
            filler = fill(folder);
            QVERIFY(!filler.isEmpty());
        } else {
            QVERIFY(mount.remount(QStringLiteral("ro")));
        }
        const QStringList before = folderSnapshot(folder);

        AppRun second(home.path());
        if (running) {
            QVERIFY2(second.process().waitForFinished(kStartTimeout), second.output().constData());
            QVERIFY2(second.process().exitCode() == 0, second.output().constData());
            QCOMPARE(folderSnapshot(folder), before);
            QCOMPARE(first->process().state(), QProcess::Running);
            return;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(second.output().contains("Failed to lock the data folder"),
                                  second.output().constData(), kStartTimeout);
        QTest::qWait(2000);
        QCOMPARE(second.process().state(), QProcess::Running);
        QCOMPARE(folderSnapshot(folder), before);
        QVERIFY(!answers(folder));

        // Space freed, or the folder writable again: it takes the lock by itself and starts.
        if (full) {
            QVERIFY(QFile::remove(filler));
        } else {
            QVERIFY(mount.remount(QStringLiteral("rw")));
        }
        QTRY_VERIFY2_WITH_TIMEOUT(lockHolder(folder) == second.process().processId(),
                                  second.output().constData(), kStartTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(answers(folder), kStartTimeout);
        QCOMPARE(fileBytes(folder + QStringLiteral("/preferences.json")).isEmpty(), false);
    }

    // Only the user reaches the socket: it lies in the private runtime folder, or in the data
    // folder when there is none (or others can enter it), never under a known name in the
    // shared temporary folder, and it is the user's alone.
    void socket_isReachableByTheUserOnly_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::newRow("private runtime folder") << QStringLiteral("private");
        QTest::newRow("runtime folder others can enter") << QStringLiteral("open");
        QTest::newRow("no runtime folder") << QString();
    }
    void socket_isReachableByTheUserOnly()
    {
        QFETCH(QString, runtime);
        QTemporaryDir home;
        seedStore(home.path());
        const QString folder = dataFolder(home.path());
        QTemporaryDir runtimeFolder;
        const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
        const auto restore = qScopeGuard([&]() { qputenv("XDG_RUNTIME_DIR", previous); });
        if (runtime.isEmpty()) {
            qunsetenv("XDG_RUNTIME_DIR");
        } else {
            QVERIFY(QFile::setPermissions(runtimeFolder.path(),
                                          runtime == QStringLiteral("private") ? QFileDevice::ReadOwner
                                                  | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                                               : QFileDevice::ReadOwner
                                                  | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther));
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder.path()));
        }
        const QString expected = runtime == QStringLiteral("private")
            ? runtimeFolder.path() + QStringLiteral("/trovix-")
            : folder + QStringLiteral("/trovix.socket");
        QVERIFY2(SingleInstance::serverName(folder).startsWith(expected),
                 qPrintable(SingleInstance::serverName(folder)));

        AppRun run(home.path());
        QTRY_VERIFY_WITH_TIMEOUT(answers(folder), kStartTimeout);
        QVERIFY2(isPrivateSocket(SingleInstance::serverName(folder)),
                 qPrintable(SingleInstance::serverName(folder)));
        QVERIFY(!QFileInfo::exists(formerSocket(folder)));
    }

    // A connection that says nothing is closed after a few seconds: a copy allowed 128 open
    // files, given 100 silent connections, still answers the next start.
    void silentConnections_areClosed()
    {
        QTemporaryDir home;
        seedStore(home.path());
        const QString folder = dataFolder(home.path());
        AppRun first(home.path(),
                     {QStringLiteral("prlimit"), QStringLiteral("--nofile=128:128"), QStringLiteral("--")});
        QTRY_VERIFY2_WITH_TIMEOUT(answers(folder), first.output().constData(), kStartTimeout);

        std::vector<std::unique_ptr<QLocalSocket>> silent;
        for (int i = 0; i < 100; ++i) {
            auto socket = std::make_unique<QLocalSocket>();
            socket->connectToServer(SingleInstance::serverName(folder));
            if (socket->waitForConnected(200)) {
                silent.push_back(std::move(socket));
            }
        }
        QVERIFY(silent.size() >= 40);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(silent.begin(), silent.end(),
                                             [](const std::unique_ptr<QLocalSocket> &socket) {
                                                 socket->waitForReadyRead(0);
                                                 return socket->state() == QLocalSocket::UnconnectedState;
                                             }),
                                 30000);

        AppRun second(home.path());
        QVERIFY2(second.process().waitForFinished(kStartTimeout), second.output().constData());
        QVERIFY2(second.process().exitCode() == 0, second.output().constData());
        QCOMPARE(first.process().state(), QProcess::Running);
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
        QPointer<QDialog> box = showAlreadyRunningMessage();
        LocaleSettings::instance().setLocaleSource(&previous);
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->findChild<QLabel *>(QStringLiteral("dialogContent"))->text(), message);
        // The application's dialog look: flat text buttons, the main one focused, on screen.
        auto *ok = box->findChild<QPushButton *>(QStringLiteral("okButton"));
        QVERIFY(ok);
        QVERIFY(ok->isFlat());
        QTRY_VERIFY(ok->hasFocus());
        QVERIFY(box->screen()->availableGeometry().contains(box->frameGeometry()));
        QTest::keyClick(ok, Qt::Key_Return);
        QTRY_VERIFY(!box);
    }

private:
    QTemporaryDir m_runtime;
};

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
