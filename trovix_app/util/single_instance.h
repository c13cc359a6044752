#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QLocalServer;
class QLockFile;

// One running copy of the application per data folder. Every copy keeps the whole preference
// store in memory and rewrites its file, so two copies on one folder would overwrite each
// other's measurements.
//
// The first copy holds a lock file in the data folder for as long as it runs (a lock left
// behind by a copy that crashed or was killed is taken over) and listens on a local socket
// whose name is derived from the folder. A later start finds the lock taken, asks the running
// copy through that socket to bring its window to the front, and ends; it writes nothing.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Start {
        // This is the only copy on the folder (or the folder cannot hold a lock at all, in
        // which case nothing can be stored there either): go on starting.
        first,
        // Another copy runs and has brought its window to the front: end this one.
        handedOver,
        // Another copy holds the folder but did not answer: tell the user and end this one.
        notAnswering,
    };

    explicit SingleInstance(QString dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the folder or hands over to the copy that has it. `answerWait` bounds how long a
    // later start waits for the running copy to answer (it may just be starting itself).
    Start start(std::chrono::milliseconds answerWait = std::chrono::seconds(3));

    // The lock file in `dataFolder`.
    static QString lockFilePath(const QString &dataFolder);
    // The local socket's name for `dataFolder`: the same for every spelling of the folder's
    // path, short enough for every platform's socket names.
    static QString serverName(const QString &dataFolder);

Q_SIGNALS:
    // A later start asked for the window (the first copy only).
    void raiseRequested();

private:
    Start handOver(std::chrono::milliseconds answerWait);
    void listen();

    QString m_dataFolder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
