/*
 * Serves HTTP/1.1 on a loopback port the system picks and answers each request with the Action
 * that the test's handler returns. Each accepted socket gets its own byte buffer. Every readyRead
 * appends to it and calls handle(), which waits until the headers and the Content-Length body are
 * complete. handle() then records the request and asks the handler, or answers 200 with "{}" when
 * none is set. The handler is read only when a request completes, so setHandler must come before
 * the client sends.
 */
#pragma once

// A tiny HTTP/1.1 server on 127.0.0.1 for client tests that need answers a real backend does
// not give on request: silence, a dropped connection, a redirect to another origin.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>

namespace testsupport {

class StubHttpServer : public QObject
{
public:
    // One request as handle() parsed it, appended to requests() in arrival order.
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        // Names are trimmed and lower-cased; a repeated header keeps only its last value, since
        // QMap::insert replaces.
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
    };

    struct Action
    {
        // reply writes raw and then closes; silent leaves the socket open with no answer, so the
        // client must time out; close aborts and resets the connection.
        enum Kind { reply, silent, close } kind = reply;
        QByteArray raw; // the whole answer for `reply`
    };

    // Builds the whole response by hand, and the reason phrase is always "Status". For example,
    // answer(404) gives "HTTP/1.1 404 Status", the JSON Content-Type, "Content-Length: 0" and
    // "Connection: close".
    static Action answer(int status, const QByteArray &body = {},
                         const QByteArray &contentType = "application/json",
                         const QList<std::pair<QByteArray, QByteArray>> &headers = {})
    {
        QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
        // An empty content type leaves the Content-Type header out.
        if (!contentType.isEmpty()) {
            raw += "Content-Type: " + contentType + "\r\n";
        }
        for (const auto &[name, value] : headers) {
            raw += name + ": " + value + "\r\n";
        }
        raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        return Action {Action::reply, raw};
    }

    StubHttpServer()
    {
        // Port 0 lets the system choose a free port, and url() reads the port actually bound.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several sockets, so the loop drains them all.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Held by shared pointer so every readyRead call on this socket appends to the
                // same bytes.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    handle(socket, *buffer);
                });
                // The socket deletes itself once the peer is gone, and its readyRead connection
                // goes with it.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    void setHandler(std::function<Action(const Request &)> handler) { m_handler = std::move(handler); }
    const QList<Request> &requests() const { return m_requests; }

private:
    void handle(QTcpSocket *socket, QByteArray &buffer)
    {
        // Nothing is parsed until the blank line that ends the headers has arrived.
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        Request request;
        // Lines are split on '\n' alone, so each keeps its '\r', which trimmed() removes.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        // Starts after the request line; a line whose first character is a colon, or that has
        // none, is skipped.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) {
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
            }
        }
        // A body sent without Content-Length counts as empty.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The whole body must be in. For example, headers ending at offset 100 with Content-Length
        // 20 need at least 124 buffered bytes.
        if (buffer.size() < end + 4 + length) {
            return;
        }
        request.body = buffer.mid(end + 4, length);
        // Drops the parsed request, so the buffer starts at whatever the client sent after it.
        buffer.remove(0, end + 4 + length);
        m_requests.append(request);
        const Action action = m_handler ? m_handler(request) : answer(200, "{}");
        switch (action.kind) {
        case Action::reply:
            socket->write(action.raw);
            // disconnectFromHost first flushes the written answer, and only then closes.
            socket->disconnectFromHost();
            break;
        case Action::silent:
            break;
        case Action::close:
            // abort drops the connection at once and discards anything unsent.
            socket->abort();
            break;
        }
    }

    QTcpServer m_server;
    std::function<Action(const Request &)> m_handler;
    QList<Request> m_requests;
};

} // namespace testsupport
