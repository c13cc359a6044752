#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One running copy of the application per data folder. Every copy keeps the whole preference
// store in memory and rewrites its file, so two copies on one folder would overwrite each
// other's measurements.
//
// The first copy holds a lock file in the data folder for as long as it runs and listens on a
// local socket that only its user can reach. A later start finds the lock taken, asks the
// running copy through that socket to bring its window to the front, and ends; it writes
// nothing. A lock that no live copy holds (left by a copy that crashed or was killed, empty,
// unreadable, or something else in its place) is taken over; a lock written on another
// computer is taken over only when the user says so.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Start {
        // This copy holds the folder: go on starting.
        first,
        // Another copy runs and has brought its window to the front: end this one.
        handedOver,
        // Another copy holds the folder but did not bring its window to the front: tell the
        // user and end this one.
        notAnswering,
        // The lock was written on another computer (lockHost()), where a copy may run on a
        // shared folder: ask the user, then takeOver() or end this one.
        otherComputer,
        // The lock cannot be written (the folder is full, read-only or cannot be created;
        // lockFailure() says why) and no running copy answered: this copy must write nothing
        // until retry() takes the lock.
        cannotLock,
    };

    explicit SingleInstance(QString dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder or hands over to the copy that has it. `answerWait` bounds how long a
    // later start waits for the running copy to answer (it may just be starting itself).
    Start start(std::chrono::milliseconds answerWait = std::chrono::seconds(3));
    // After otherComputer: takes the lock over, as long as it is still the one that was
    // found. Anything else found meanwhile is decided as start() decides it.
    Start takeOver();
    // After cannotLock: one quick new attempt. cannotLock while the lock still cannot be
    // written; when another copy took it meanwhile, decided as start() decides it.
    Start retry();

    // Whether this copy holds the lock.
    bool holdsLock() const;
    // The computer named by a lock of another computer.
    QString lockHost() const { return m_lockHost; }
    // The system's reason why the lock cannot be written.
    QString lockFailure() const { return m_lockFailure; }
    QString lockFile() const { return lockFilePath(m_dataFolder); }

    // A later start asks the first copy to bring its window to the front: `raise` does it and
    // yields whether the window is now in front. Without it, no window is brought forward.
    void setRaiseHandler(std::function<QCoro::Task<bool>()> raise) { m_raise = std::move(raise); }
    // A connection that asks nothing within this time is closed.
    void setIdleTimeout(std::chrono::milliseconds timeout) { m_idleTimeout = timeout; }

    // The lock file in `dataFolder`.
    static QString lockFilePath(const QString &dataFolder);
    // The local socket for `dataFolder`, a full path: in the user's private runtime folder
    // (XDG_RUNTIME_DIR) when it is set and only the user can reach it, named after the data
    // folder (the same for every spelling of its path); otherwise in the data folder itself.
    static QString serverName(const QString &dataFolder);

private:
    enum class Attempt { taken, held, cannotWrite };
    enum class Answer { raised, notRaised, none };
    enum class Verdict { live, otherComputer, takenOver, changed, cannotSetAside };

    Attempt attemptLock();
    Answer ask(std::chrono::milliseconds answerWait);
    Verdict judgeHeldLock();
    // Removes (or sets aside) the lock file unless a running copy holds it or it is no longer
    // `expected`, and takes the lock in its place.
    Verdict removeUnheld(const std::optional<QByteArray> &expected, bool setAside);
    void listen();
    void serveConnections();
    QCoro::Task<> answerRaise(QLocalSocket *client);

    QString m_dataFolder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    int m_clients = 0;
    std::chrono::milliseconds m_answerWait {3000};
    std::chrono::milliseconds m_idleTimeout {3000};
    std::function<QCoro::Task<bool>()> m_raise;
    QString m_lockHost;
    QByteArray m_foreignLock;
    QString m_lockFailure;
};
