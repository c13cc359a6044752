#include "auth/loopback_redirect_listener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <map>

namespace {

// Longest request head read; a browser's redirect is far shorter.
constexpr qsizetype maxRequestHead = 16 * 1024;
// A connection that sends no complete request head in this time is dropped.
constexpr int idleConnectionMs = 10000;

// A function-local static, built on first use. A QPointer entry turns null when its listener is
// deleted, and running treats such an entry as absent.
std::map<quint16, QPointer<LoopbackRedirectListener>> &listeners()
{
    static std::map<quint16, QPointer<LoopbackRedirectListener>> map;
    return map;
}

// A machine without IPv6 has no ::1; the IPv4 loopback then serves alone.
bool ipv6Unavailable(QAbstractSocket::SocketError error)
{
    return error == QAbstractSocket::UnsupportedSocketOperationError
        || error == QAbstractSocket::SocketAddressNotAvailableError;
}

// How long a redirect request may wait for a sign-in that answers it later (its code exchange).
constexpr int answerLaterMs = 60000;

// Builds the whole HTTP/1.1 response by hand. Any status other than 200 gets the reason text "Not
// Found", and Content-Length counts the added line break.
void writePage(QTcpSocket *socket, const QByteArray &page, int status = 200)
{
    const QByteArray body = page + '\n';
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found")
        + "\r\n"
          "Content-Type: text/html; charset=utf-8\r\n"
          "Cache-Control: no-store\r\n"
          "Connection: close\r\n"
          "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    socket->write(response);
    // The answer must reach the browser even when this listener closes right after it: the
    // socket lives on its own until it has disconnected (or its idle timer ends it).
    socket->setParent(nullptr);
    socket->disconnectFromHost();
}

} // namespace

// When the last owner drops this object, a browser still held open gets the failure page; respond
// does nothing if the socket was already answered or is gone.
PendingRedirect::~PendingRedirect()
{
    respond(failurePage);
}

void PendingRedirect::respond(const QByteArray &html)
{
    // Clearing m_socket before writing makes respond one-shot: a second call, including the one
    // from the destructor, finds no socket.
    if (QTcpSocket *socket = m_socket.data()) {
        m_socket = nullptr;
        writePage(socket, html);
    }
}

LoopbackRedirectListener *LoopbackRedirectListener::running(quint16 port)
{
    auto &map = listeners();
    const auto it = map.find(port);
    // An entry whose QPointer is null belongs to a deleted listener and counts as no listener.
    if (it == map.end() || !it->second) {
        return nullptr;
    }
    return it->second.data();
}

LoopbackRedirectListener *LoopbackRedirectListener::listen(quint16 port)
{
    if (LoopbackRedirectListener *existing = running(port)) {
        return existing;
    }
    // The unique_ptr deletes the half-built listener if either listen call throws; the map entry
    // is written only after both calls succeed.
    auto listener = std::unique_ptr<LoopbackRedirectListener>(new LoopbackRedirectListener(port));
    listener->m_ipv4 = new QTcpServer(listener.get());
    if (!listener->m_ipv4->listen(QHostAddress::LocalHost, port)) {
        throw LoopbackListenerException(("Could not listen on 127.0.0.1 port " + QString::number(port) + ": "
                                         + listener->m_ipv4->errorString())
                                            .toStdString());
    }
    listener->m_ipv6 = new QTcpServer(listener.get());
    if (!listener->m_ipv6->listen(QHostAddress::LocalHostIPv6, port)) {
        if (!ipv6Unavailable(listener->m_ipv6->serverError())) {
            // Another program owns [::1]:port; a browser that tries ::1 first would hand it the
            // redirect, so the sign-in does not start.
            throw LoopbackListenerException(("Could not listen on [::1] port " + QString::number(port) + ": "
                                             + listener->m_ipv6->errorString())
                                                .toStdString());
        }
        delete listener->m_ipv6;
        listener->m_ipv6 = nullptr;
    }
    for (QTcpServer *server : {listener->m_ipv4, listener->m_ipv6}) {
        if (server) {
            // Each lambda passes its own server, so onConnection drains the queue of the server
            // that signalled.
            QObject::connect(server, &QTcpServer::newConnection, listener.get(),
                             [raw = listener.get(), server]() { raw->onConnection(server); });
        }
    }
    listeners()[port] = listener.get();
    // Returns a parentless object; close deletes it later, reached through removePending once no
    // sign-in is left.
    return listener.release();
}

LoopbackRedirectListener::LoopbackRedirectListener(quint16 port)
    : m_port(port)
{ }

LoopbackRedirectListener::~LoopbackRedirectListener()
{
    auto &map = listeners();
    const auto it = map.find(m_port);
    // The entry is erased only if it still points to this object or is already null, so another
    // listener on the same port keeps its entry.
    if (it != map.end() && (it->second == this || !it->second)) {
        map.erase(it);
    }
}

void LoopbackRedirectListener::setPage(QByteArray html)
{
    m_page = std::move(html);
}

void LoopbackRedirectListener::setFailurePage(QByteArray html)
{
    m_failurePage = std::move(html);
}

std::shared_ptr<PendingRedirect> LoopbackRedirectListener::addPending(const QString &state, QByteArray page)
{
    auto pending = std::make_shared<PendingRedirect>();
    pending->page = std::move(page);
    // insert replaces an earlier entry with the same state, dropping the map's share of the older
    // pending object.
    m_pending.insert(state, pending);
    return pending;
}

void LoopbackRedirectListener::removePending(const QString &state)
{
    m_pending.remove(state);
    // Removing the last entry closes the listener, which is then deleted from the event loop, so
    // callers must not use it after this call.
    if (m_pending.isEmpty()) {
        close();
    }
}

void LoopbackRedirectListener::close()
{
    auto &map = listeners();
    const auto it = map.find(m_port);
    if (it != map.end() && it->second == this) {
        map.erase(it);
    }
    for (QTcpServer *server : {m_ipv4, m_ipv6}) {
        if (server) {
            server->close();
        }
    }
    // deleteLater keeps the object alive until control returns to the event loop, so close may be
    // reached from code still running in one of this object's slots.
    deleteLater();
}

void LoopbackRedirectListener::onConnection(QTcpServer *server)
{
    // Drains every queued connection, since one newConnection signal can stand for several.
    // Sockets are parented to the listener so they are deleted with it, unless writePage has
    // already reparented them.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        socket->setParent(this);
        // The idle timer is the socket's child, so answer can find it again with findChild and
        // extend it; abort drops the connection without waiting.
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        QObject::connect(idle, &QTimer::timeout, socket, [socket]() { socket->abort(); });
        idle->start(idleConnectionMs);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadable(socket); });
    }
}

void LoopbackRedirectListener::onReadable(QTcpSocket *socket)
{
    // Once a socket is answered, further bytes are read and thrown away so they do not pile up in
    // its buffer.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray head = socket->property("head").toByteArray();
    // Reads at most one byte past the limit so an oversized head can be detected: with 16000 bytes
    // held, up to 385 more are read, and 16385 bytes exceed the limit even without a blank line.
    head += socket->read(maxRequestHead - head.size() + 1);
    const qsizetype end = head.indexOf("\r\n\r\n");
    const qsizetype endBare = head.indexOf("\n\n");
    // A CRLF or a bare LF blank line ends the head. While neither has arrived and the head still
    // fits, the partial head is kept on the socket for the next readyRead.
    if (end < 0 && endBare < 0 && head.size() <= maxRequestHead) {
        socket->setProperty("head", head);
        return;
    }
    socket->setProperty("head", QVariant());
    socket->setProperty("answered", true);
    // An oversized head with no terminator is still answered from its first line; with no line
    // break at all, the whole buffer counts as the request line.
    const qsizetype lineEnd = head.indexOf('\n');
    answer(socket, (lineEnd < 0 ? head : head.left(lineEnd)).trimmed());
}

void LoopbackRedirectListener::answer(QTcpSocket *socket, const QByteArray &requestLine)
{
    // "GET /?code=...&state=... HTTP/1.1"
    const QList<QByteArray> parts = requestLine.split(' ');
    // A request line with fewer than two words gives an empty target, which has no state and so
    // gets the 404.
    const QUrl target(parts.size() < 2 ? QString() : QString::fromLatin1(parts.at(1)), QUrl::TolerantMode);
    const QUrlQuery query(target.query(QUrl::FullyEncoded));
    if (!query.hasQueryItem(QStringLiteral("state"))) {
        // No redirect of a sign-in (an icon request, a stray visit): it learns nothing of one.
        writePage(socket, m_failurePage, 404);
        return;
    }
    const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    const auto it = m_pending.constFind(state);
    // A state that is unknown, or whose redirect already arrived (query set), gets the failure
    // page and completes nothing, so a repeated redirect cannot complete a sign-in twice.
    if (it == m_pending.cend() || (*it)->query) {
        writePage(socket, m_failurePage);
        return;
    }
    const std::shared_ptr<PendingRedirect> pending = *it;
    const bool failed = query.hasQueryItem(QStringLiteral("error"));
    // An error redirect gets the failure page at once, even for a sign-in that answers later, but
    // it still completes the wait below.
    if (failed) {
        writePage(socket, m_failurePage);
    } else if (pending->answerLater) {
        // The browser waits for the outcome; the sign-in answers it.
        if (auto *idle = socket->findChild<QTimer *>()) {
            // Restarting the idle timer gives the waiter 60 seconds in place of what was left of
            // the 10 from connecting. The socket is held only through a QPointer, so it may vanish
            // first, and respond then writes nothing.
            idle->start(answerLaterMs);
        }
        // Keeps a failure page the waiter set; otherwise the listener's page is the one the
        // destructor sends.
        if (pending->failurePage.isEmpty()) {
            pending->failurePage = m_failurePage;
        }
        pending->m_socket = socket;
    } else {
        writePage(socket, pending->page.isEmpty() ? m_page : pending->page);
    }
    // The query is stored before arrived fires, so a handler of the signal, or a waiter that comes
    // later, finds it.
    pending->query = query;
    Q_EMIT pending->arrived();
}
