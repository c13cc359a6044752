#include "util/single_instance.h"

#include "util/logger.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

namespace {

// What a later start sends, and what the running copy answers once it has raised its window.
constexpr char kRaise[] = "raise";
constexpr char kRaised[] = "raised";
// Longer lines are no request of ours.
constexpr qint64 kMaxRequest = 64;

QString canonicalFolder(const QString &folder)
{
    const QString canonical = QDir(folder).canonicalPath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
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
    }
    m_lock.reset();
}

QString SingleInstance::lockFilePath(const QString &dataFolder)
{
    return QDir(dataFolder).filePath(QStringLiteral("trovix.lock"));
}

QString SingleInstance::serverName(const QString &dataFolder)
{
    const QByteArray digest
        = QCryptographicHash::hash(canonicalFolder(dataFolder).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("trovix-") + QString::fromLatin1(digest.left(32));
}

SingleInstance::Start SingleInstance::start(std::chrono::milliseconds answerWait)
{
    QDir().mkpath(m_dataFolder);
    m_lock = std::make_unique<QLockFile>(lockFilePath(m_dataFolder));
    // The running copy holds the lock for as long as it runs, hours if need be: only a lock
    // whose process is gone is stale (QLockFile takes it over then), never an old one.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(100)) {
        listen();
        return Start::first;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        // A folder that cannot hold a lock file cannot hold the store either: nothing this
        // copy does reaches the disk, and the workspace says so when it tries.
        logWarning() << QStringLiteral("Failed to lock the data folder %1, error: %2")
                            .arg(m_dataFolder)
                            .arg(static_cast<int>(m_lock->error()));
        m_lock.reset();
        return Start::first;
    }
    m_lock.reset();
    return handOver(answerWait);
}

SingleInstance::Start SingleInstance::handOver(std::chrono::milliseconds answerWait)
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
            while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState
                   && !deadline.hasExpired()) {
                socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
            }
            if (socket.canReadLine() && socket.readLine().trimmed() == kRaised) {
                return Start::handedOver;
            }
            if (socket.state() == QLocalSocket::ConnectedState) {
                break; // connected, but no answer in time
            }
        }
        QThread::msleep(50);
    }
    logWarning() << "Another copy holds the data folder " + m_dataFolder + " but did not answer";
    return Start::notAnswering;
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
    connect(m_server, &QLocalServer::newConnection, this, [this]() {
        while (QLocalSocket *client = m_server->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client]() {
                if (!client->canReadLine()) {
                    if (client->bytesAvailable() > kMaxRequest) {
                        client->abort();
                    }
                    return;
                }
                const QByteArray request = client->readLine(kMaxRequest).trimmed();
                if (request == kRaise) {
                    Q_EMIT raiseRequested();
                    client->write(kRaised);
                    client->write("\n");
                    client->flush();
                }
                client->disconnectFromServer();
            });
        }
    });
}
