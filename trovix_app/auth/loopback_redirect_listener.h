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

// One sign-in (or sign-out) waiting for the browser's redirect. `arrived` fires once, with the
// redirect's query; `query` keeps it for a waiter that comes later.
class PendingRedirect : public QObject
{
    Q_OBJECT
public:
    ~PendingRedirect() override;

    std::optional<QUrlQuery> query;
    // The page the redirect that completes this wait is answered with (unless it reports an
    // error).
    QByteArray page;
    // The browser's request stays open until the waiter knows the outcome and calls respond
    // (a sign-in tells success only after its code exchange and checks passed). A browser still
    // waiting when this object goes gets the failure page.
    bool answerLater = false;
    QByteArray failurePage;
    // The wait was ended without a redirect (the user cancelled the sign-in).
    bool cancelled = false;

    // Answers the browser's redirect request with `html` (once; nothing when it is answered or
    // gone).
    void respond(const QByteArray &html);

private:
    friend class LoopbackRedirectListener;
    QPointer<QTcpSocket> m_socket;

Q_SIGNALS:
    void arrived();
};

// The HTTP listener for the browser's redirect at the end of a sign-in. It listens on the
// loopback addresses only (127.0.0.1 and ::1, never on other interfaces), one listener per
// port, shared by every sign-in that waits; it closes itself when none is waiting any more.
//
// Every request is answered with an HTML page: a request without "state" (a browser's icon
// request, say) gets status 404 and the failure page; the redirect that completes the sign-in
// waiting under its "state" gets that sign-in's page, or the failure page when it carries an
// "error", or, for a sign-in that answers later, whatever it responds with; a state that nobody
// waits for (any more) gets the failure page and completes nothing.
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
    // The HTML answered to requests without "state" (a line break is added to every page).
    void setPage(QByteArray html);
    // The HTML answered to an error redirect and to a state nobody waits for.
    void setFailurePage(QByteArray html);
    // Registers a waiting sign-in whose redirect is answered with `page` (the current page when
    // empty); the object lives until removePending.
    std::shared_ptr<PendingRedirect> addPending(const QString &state, QByteArray page = {});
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
    QByteArray m_failurePage;
    QHash<QString, std::shared_ptr<PendingRedirect>> m_pending;
};
