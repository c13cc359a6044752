/*
 * A test HTTP server on a free loopback port that answers each request by its path, with the query
 * ignored, from the `answers` table that the test fills beforehand. A socket's bytes build up in
 * its "data" property until the head and the Content-Length body have both arrived; then the
 * request is recorded in `requests` and answered once, and the connection is closed. An answer may
 * be held back for good or sent after a delay. Everything runs on the event loop, so a test must
 * spin it to get replies.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>

namespace testsupport {

// A tiny HTTP server on 127.0.0.1 for answers that a real peer does not give on request (a
// provider document without an endpoint, a refresh answer without a refresh token). Each path
// has a scripted answer; a path without one gets 404. Requests are recorded.
class ScriptedHttpServer
{
public:
    struct Answer
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        // Never answer (a silent peer).
        bool silent = false;
        // Answer only after this long (a slow peer).
        int delayMs = 0;
    };
    struct Request
    {
        QByteArray method;
        QByteArray target;
        QByteArray body;
    };

    QHash<QByteArray, Answer> answers;
    QList<Request> requests;

    ScriptedHttpServer()
    {
        // Port 0 lets the system choose a free port, which base() reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this]() {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket]() { onData(socket); });
                // The socket is also the context of its lambdas, so they are dropped when it is
                // deleted.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    int count(const QByteArray &path) const
    {
        int n = 0;
        for (const Request &r : requests) {
            // Only the part before '?' is compared, so "/token?x=1" counts for "/token".
            n += r.target.split('?').first() == path ? 1 : 0;
        }
        return n;
    }

private:
    void onData(QTcpSocket *socket)
    {
        QByteArray data = socket->property("data").toByteArray() + socket->readAll();
        const qsizetype headEnd = data.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            socket->setProperty("data", data);
            return;
        }
        const QByteArray head = data.left(headEnd);
        qsizetype length = 0;
        for (const QByteArray &line : head.split('\n')) {
            if (line.toLower().startsWith("content-length:")) {
                // 15 is the length of "content-length:", which is matched in any case. With no
                // such header the body length stays 0.
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        // With headEnd 100 and length 20, 124 bytes are needed; a shorter buffer is stored back
        // for the next readyRead.
        if (data.size() < headEnd + 4 + length) {
            socket->setProperty("data", data);
            return;
        }
        socket->setProperty("data", QVariant());
        const QList<QByteArray> requestLine = head.left(head.indexOf('\r')).split(' ');
        Request request {requestLine.value(0), requestLine.value(1), data.mid(headEnd + 4, length)};
        requests.append(request);
        const QByteArray path = request.target.split('?').first();
        const auto it = answers.constFind(path);
        // An unscripted path gets 404 with body "{}" and the JSON content type.
        const Answer answer = it == answers.cend() ? Answer {404, "{}"} : *it;
        // A silent answer still records the request but leaves the socket open with no reply.
        if (answer.silent) {
            return;
        }
        const auto respond = [socket, answer]() {
            // The reason phrase is always "X". The Connection: close header and the disconnect end
            // the exchange, so each request needs a connection of its own.
            socket->write("HTTP/1.1 " + QByteArray::number(answer.status)
                          + " X\r\nContent-Type: " + answer.contentType
                          + "\r\nContent-Length: " + QByteArray::number(answer.body.size())
                          + "\r\nConnection: close\r\n\r\n" + answer.body);
            socket->disconnectFromHost();
        };
        if (answer.delayMs > 0) {
            // The socket is the timer's context, so the reply is skipped if the socket is deleted
            // first.
            QTimer::singleShot(answer.delayMs, socket, respond);
        } else {
            respond();
        }
    }

    QTcpServer m_server;
};

} // namespace testsupport
