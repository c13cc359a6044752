#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>

#include <memory>
#include <optional>
#include <stdexcept>

class QTcpServer;
class QTcpSocket;

// The redirect port could not be opened for listening.
class LoopbackListenerException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One sign-in waiting for the browser's redirect. `arrived` fires once, with the redirect's
// query; `query` keeps it for a waiter that comes later.
class PendingRedirect : public QObject
{
    Q_OBJECT
public:
    std::optional<QUrlQuery> query;

Q_SIGNALS:
    void arrived();
};

// The HTTP listener for the browser's redirect at the end of a sign-in. It listens on the
// loopback addresses only (127.0.0.1 and ::1, never on other interfaces), one listener per
// port, shared by every sign-in that waits; it closes itself when none is waiting any more.
//
// Every request, whatever its path, is answered with status 200 and the current page. After
// the answer, a request whose query holds "state" completes the sign-in waiting under that
// state; any other state completes nothing.
class LoopbackRedirectListener : public QObject
{
    Q_OBJECT
public:
    // The running listener of `port`, started if there is none. Throws
    // LoopbackListenerException when the port cannot be opened on the loopback addresses.
    static LoopbackRedirectListener *listen(quint16 port);
    // The running listener of `port`, or null.
    static LoopbackRedirectListener *running(quint16 port);

    ~LoopbackRedirectListener() override;

    quint16 port() const { return m_port; }
    // The HTML answered to every request (a line break is added).
    void setPage(QByteArray html);
    // Registers a waiting sign-in; the object lives until removePending.
    std::shared_ptr<PendingRedirect> addPending(const QString &state);
    // Forgets the sign-in; when none is left, the listener closes and is deleted.
    void removePending(const QString &state);
    int pendingCount() const { return m_pending.size(); }

private:
    explicit LoopbackRedirectListener(quint16 port);
    void onConnection(QTcpServer *server);
    void onReadable(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const QByteArray &requestLine);
    void close();

    quint16 m_port;
    QTcpServer *m_ipv4 = nullptr;
    QTcpServer *m_ipv6 = nullptr;
    QByteArray m_page;
    QHash<QString, std::shared_ptr<PendingRedirect>> m_pending;
};
