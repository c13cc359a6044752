#include "util/single_instance.h"

#include "util/detached_task.h"
#include "util/logger.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a later start sends, and what the running copy answers once its window is in front
// (or could not be brought there).
constexpr char kRaise[] = "raise";
constexpr char kRaised[] = "raised";
constexpr char kNotRaised[] = "not-raised";
// Longer lines are no request of ours.
constexpr qint64 kMaxRequest = 64;
// Connections served at once, and accepted but not yet served.
constexpr int kMaxClients = 16;
constexpr int kMaxPending = 8;
// More than any lock file of ours holds.
constexpr qint64 kMaxLockBytes = 4096;

QString canonicalFolder(const QString &folder)
{
    const QString canonical = QDir(folder).canonicalPath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

// A folder that only this user can enter: owned by the user, no rights for group or others.
bool isPrivateFolder(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        return false;
    }
    const QByteArray native = QFile::encodeName(path);
    struct stat status
    {
    };
    return ::stat(native.constData(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()
        && (status.st_mode & 077) == 0 && ::access(native.constData(), W_OK | X_OK) == 0;
}

// A lock file as QLockFile writes it: process id, program name, host name, machine id and
// boot id, one a line.
struct LockContent
{
    bool readable = false;
    bool parsed = false;
    qint64 pid = 0;
    QString app;
    QString host;
    QByteArray hostId;
    QByteArray bootId;
    QByteArray bytes;
};

LockContent readLock(const QString &path)
{
    LockContent lock;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return lock;
    }
    lock.readable = true;
    lock.bytes = file.read(kMaxLockBytes);
    const QList<QByteArray> lines = lock.bytes.split('\n');
    bool ok = false;
    lock.pid = lines.value(0).toLongLong(&ok);
    lock.parsed = ok && lock.pid > 0 && lines.size() >= 2;
    lock.app = QString::fromUtf8(lines.value(1));
    lock.host = QString::fromUtf8(lines.value(2));
    lock.hostId = lines.value(3);
    lock.bootId = lines.value(4);
    return lock;
}

// Whether the lock was written on this computer; the machine id, where both sides know it,
// decides over the host name (as QLockFile decides it).
bool writtenHere(const LockContent &lock)
{
    bool here = lock.host.isEmpty() || lock.host == QSysInfo::machineHostName();
    if (!lock.hostId.isEmpty()) {
        const QByteArray ours = QSysInfo::machineUniqueId();
        if (!ours.isEmpty()) {
            here = ours == lock.hostId;
        }
    }
    return here;
}

// Whether the process a lock of this computer names still runs (not a process that got its
// id after a restart, nor another program that reuses it).
bool stillRunning(const LockContent &lock)
{
    if (!lock.bootId.isEmpty() && lock.bootId != QSysInfo::bootUniqueId()) {
        return false;
    }
    if (::kill(static_cast<pid_t>(lock.pid), 0) == -1 && errno == ESRCH) {
        return false;
    }
    QString program = QFileInfo(QStringLiteral("/proc/%1/exe").arg(lock.pid)).symLinkTarget();
    program.remove(QStringLiteral(" (deleted)"));
    return program.isEmpty() || lock.app.isEmpty() || QFileInfo(program).fileName() == lock.app;
}

// The system's reason why nothing can be written in `folder`: a file of this process's own is
// created and written there, and removed again.
QString writeFailure(const QString &folder)
{
    QFile probe(QDir(folder).filePath(
        QStringLiteral("trovix.lock.%1.probe").arg(QCoreApplication::applicationPid())));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return probe.errorString();
    }
    const QByteArray block(static_cast<int>(kMaxLockBytes), '\n');
    const bool written = probe.write(block) == block.size() && probe.flush();
    const QString reason = written ? QString() : probe.errorString();
    probe.close();
    probe.remove();
    return reason.isEmpty() ? QStringLiteral("the lock file cannot be written") : reason;
}

// Moves `path` aside to a free name beside it, never over something that is there.
bool moveAside(const QString &path, QString *aside)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QByteArray from = QFile::encodeName(path);
    for (int number = 0; number < 100; ++number) {
        *aside = path + QStringLiteral(".set-aside-") + stamp
            + (number == 0 ? QString() : QStringLiteral("-%1").arg(number));
        const QByteArray to = QFile::encodeName(*aside);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) {
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

} // namespace

SingleInstance::SingleInstance(QString dataFolder, QObject *parent)
    : QObject(parent)
    , m_dataFolder(std::move(dataFolder))
{ }

SingleInstance::~SingleInstance()
{
    // The socket goes first: a start that finds the lock free must not find the old socket.
    if (m_server) {
        m_server->close();
        delete std::exchange(m_server, nullptr);
    }
    m_lock.reset();
}

QString SingleInstance::lockFilePath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("trovix.lock"));
}

QString SingleInstance::serverName(const QString &dataFolder)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isPrivateFolder(runtime)) {
        const QByteArray digest
            = QCryptographicHash::hash(canonicalFolder(dataFolder).toUtf8(), QCryptographicHash::Sha256)
                  .toHex();
        return QDir(runtime).filePath(QStringLiteral("trovix-") + QString::fromLatin1(digest.left(32))
                                      + QStringLiteral(".socket"));
    }
    return QDir(dataFolder).filePath(QStringLiteral("trovix.socket"));
}

bool SingleInstance::holdsLock() const
{
    return m_lock && m_lock->isLocked();
}

SingleInstance::Start SingleInstance::start(std::chrono::milliseconds answerWait)
{
    m_answerWait = answerWait;
    // A lock that changes while it is looked at is looked at again, a few times.
    for (int round = 0; round < 4; ++round) {
        const Attempt attempt = attemptLock();
        if (attempt == Attempt::taken) {
            return Start::first;
        }
        // A copy that runs answers all the same, also when this one cannot write its lock.
        switch (ask(answerWait)) {
        case Answer::raised:
            return Start::handedOver;
        case Answer::notRaised:
            return Start::notAnswering;
        case Answer::none:
            break;
        }
        if (attempt == Attempt::cannotWrite) {
            // Without a copy that answers, this one must wait until the folder takes the lock.
            logWarning() << QStringLiteral("Failed to lock the data folder %1, error: %2")
                                .arg(m_dataFolder, m_lockFailure);
            return Start::cannotLock;
        }
        switch (judgeHeldLock()) {
        case Verdict::live:
            logWarning() << "Another copy holds the data folder " + m_dataFolder + " but did not answer";
            return Start::notAnswering;
        case Verdict::otherComputer:
            logWarning()
                << QStringLiteral("The lock %1 was written on the computer %2").arg(lockFile(), m_lockHost);
            return Start::otherComputer;
        case Verdict::takenOver:
            return Start::first;
        case Verdict::cannotSetAside:
            logWarning()
                << QStringLiteral("Failed to set aside %1, error: %2").arg(lockFile(), m_lockFailure);
            return Start::cannotLock;
        case Verdict::changed:
            break;
        }
    }
    logWarning() << "The lock of the data folder " + m_dataFolder + " kept changing";
    return Start::notAnswering;
}

SingleInstance::Start SingleInstance::takeOver()
{
    const QByteArray expected = std::exchange(m_foreignLock, {});
    if (!expected.isEmpty()) {
        switch (removeUnheld(expected, false)) {
        case Verdict::takenOver:
            logWarning()
                << QStringLiteral("Took over the lock %1 of the computer %2").arg(lockFile(), m_lockHost);
            return Start::first;
        case Verdict::live:
            return Start::notAnswering;
        default:
            break;
        }
    }
    return start(m_answerWait);
}

SingleInstance::Start SingleInstance::retry()
{
    switch (attemptLock()) {
    case Attempt::taken:
        return Start::first;
    case Attempt::cannotWrite:
        return Start::cannotLock;
    case Attempt::held:
        break;
    }
    return start(m_answerWait);
}

SingleInstance::Attempt SingleInstance::attemptLock()
{
    if (!QDir().mkpath(m_dataFolder)) {
        m_lockFailure = writeFailure(m_dataFolder);
        return Attempt::cannotWrite;
    }
    m_lock = std::make_unique<QLockFile>(lockFile());
    // The running copy holds the lock for as long as it runs, hours if need be: its age says
    // nothing. QLockFile takes over the lock of a process of this computer that is gone; what
    // it cannot read, or a lock of another computer, it leaves to judgeHeldLock().
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(100)) {
        listen();
        return Attempt::taken;
    }
    if (m_lock->error() == QLockFile::LockFailedError) {
        return Attempt::held;
    }
    m_lockFailure = writeFailure(m_dataFolder);
    return Attempt::cannotWrite;
}

SingleInstance::Answer SingleInstance::ask(std::chrono::milliseconds answerWait)
{
    const QString name = serverName(m_dataFolder);
    const QDeadlineTimer deadline(answerWait);
    // The running copy may be between taking the lock and listening, or busy starting: it is
    // asked again until the time is up.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
            socket.write(kRaise);
            socket.write("\n");
            socket.flush();
            // It answers once its window is in front, which may take it a moment.
            const QDeadlineTimer answerDeadline(answerWait);
            while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState
                   && !answerDeadline.hasExpired()) {
                socket.waitForReadyRead(
                    static_cast<int>(std::max<qint64>(1, answerDeadline.remainingTime())));
            }
            if (socket.canReadLine()) {
                return socket.readLine().trimmed() == kRaised ? Answer::raised : Answer::notRaised;
            }
            if (socket.state() == QLocalSocket::ConnectedState) {
                return Answer::none; // connected, but no answer in time
            }
        }
        QThread::msleep(50);
    }
    return Answer::none;
}

SingleInstance::Verdict SingleInstance::judgeHeldLock()
{
    const QString path = lockFile();
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) {
        return Verdict::changed; // its copy just ended
    }
    // Not a lock file of ours (a directory, a link): set aside as it is, never removed.
    if (info.isSymLink() || !info.isFile()) {
        return removeUnheld(std::nullopt, true);
    }
    const LockContent lock = readLock(path);
    if (!lock.readable) {
        return removeUnheld(std::nullopt, true);
    }
    if (lock.parsed) {
        if (!writtenHere(lock)) {
            m_lockHost = lock.host.isEmpty() ? QStringLiteral("?") : lock.host;
            m_foreignLock = lock.bytes;
            return Verdict::otherComputer;
        }
        if (stillRunning(lock)) {
            return Verdict::live;
        }
        return removeUnheld(lock.bytes, false);
    }
    // A copy writes its lock right after creating it: a lock without its lines that was
    // created this very moment is given the time to get them.
    const qint64 age = info.lastModified().msecsTo(QDateTime::currentDateTime());
    if (age >= 0 && age < 1000) {
        return Verdict::changed;
    }
    // Empty (a crash or power loss soon after a start): nothing in it to keep. Anything else
    // that is not a lock is kept beside it.
    return removeUnheld(lock.bytes, !lock.bytes.trimmed().isEmpty());
}

SingleInstance::Verdict SingleInstance::removeUnheld(const std::optional<QByteArray> &expected, bool setAside)
{
    const QString path = lockFile();
    // QLockFile removes the locks of processes that are gone under the same guard, so two
    // starts never remove the lock one of them has just written.
    QLockFile guard(path + QStringLiteral(".rmlock"));
    if (!guard.tryLock(1000)) {
        return Verdict::changed;
    }
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && !setAside) {
        return Verdict::changed;
    }
    const auto closeFile = [fd]() {
        if (fd >= 0) {
            ::close(fd);
        }
    };
    if (fd >= 0) {
        // Every copy holds a system lock on its lock file while it runs.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            closeFile();
            return Verdict::live;
        }
        if (expected) {
            QByteArray bytes(static_cast<int>(kMaxLockBytes), '\0');
            const ssize_t length = ::read(fd, bytes.data(), static_cast<size_t>(bytes.size()));
            bytes.resize(static_cast<int>(std::max<ssize_t>(0, length)));
            if (length < 0 || bytes != *expected) {
                closeFile();
                return Verdict::changed;
            }
        }
    }
    QString aside;
    const bool moved = setAside ? moveAside(path, &aside) : ::unlink(native.constData()) == 0;
    const int error = errno;
    const bool taken = moved && m_lock && m_lock->tryLock(0);
    closeFile();
    if (!moved) {
        m_lockFailure = QString::fromLocal8Bit(std::strerror(error));
        return setAside ? Verdict::cannotSetAside : Verdict::changed;
    }
    if (setAside) {
        logWarning()
            << QStringLiteral("Set aside %1, which was no lock of a running copy, as %2").arg(path, aside);
    }
    if (!taken) {
        return Verdict::changed;
    }
    listen();
    return Verdict::takenOver;
}

void SingleInstance::listen()
{
    const QString name = serverName(m_dataFolder);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left behind by a copy that was killed; this copy holds the lock, so no copy
    // that runs can own it.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        logWarning() << "Failed to listen for later starts, error: " + m_server->errorString();
        return;
    }
    // Connections beyond those served wait in the system's queue, where they hold no open file
    // of this process.
    m_server->setMaxPendingConnections(kMaxPending);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serveConnections);
}

void SingleInstance::serveConnections()
{
    while (m_server && m_clients < kMaxClients) {
        QLocalSocket *client = m_server->nextPendingConnection();
        if (!client) {
            return;
        }
        ++m_clients;
        connect(client, &QObject::destroyed, this, [this]() {
            --m_clients;
            QMetaObject::invokeMethod(this, &SingleInstance::serveConnections, Qt::QueuedConnection);
        });
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        // A connection that asks nothing is closed, so that idle ones cannot use up the open
        // files.
        auto *idle = new QTimer(client);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, client, [client]() {
            client->abort();
            client->deleteLater();
        });
        idle->start(m_idleTimeout);
        connect(client, &QLocalSocket::readyRead, this, [this, client, idle]() {
            if (!client->canReadLine()) {
                if (client->bytesAvailable() > kMaxRequest) {
                    client->abort();
                    client->deleteLater();
                }
                return;
            }
            idle->stop();
            disconnect(client, &QLocalSocket::readyRead, this, nullptr);
            const QByteArray request = client->readLine(kMaxRequest).trimmed();
            if (request == kRaise) {
                runDetached(answerRaise(client), QStringLiteral("raise request"));
                return;
            }
            client->disconnectFromServer();
        });
    }
}

QCoro::Task<> SingleInstance::answerRaise(QLocalSocket *client)
{
    QPointer<QLocalSocket> guard(client);
    const std::function<QCoro::Task<bool>()> raise = m_raise;
    const bool raised = raise ? co_await raise() : false;
    if (!guard) {
        co_return;
    }
    guard->write(raised ? kRaised : kNotRaised);
    guard->write("\n");
    guard->flush();
    guard->disconnectFromServer();
}
