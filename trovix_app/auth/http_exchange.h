#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>

#include <chrono>
#include <stdexcept>

// How long one exchange may wait: for the connection (until the request is sent) and for the
// answer (between two pieces of it).
struct HttpTimeouts
{
    std::chrono::milliseconds connect {5000};
    std::chrono::milliseconds receive {30000};
};

// An answer that arrived, whatever its status.
struct HttpAnswer
{
    int status = 0;
    QByteArray body;

    bool isSuccess() const { return status >= 200 && status <= 299; }
};

// No answer arrived (no connection, a time-out, a broken connection). The text names the kind
// of failure only: never the URL, which can carry a token hint.
class HttpExchangeException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Sends one request (its URL and exactly its raw headers; nothing else of `request` is used)
// once and waits for its answer with the given time-outs, without blocking the event loop.
// Besides "Host" and a body's "Content-Length", no header goes out that the request does not
// hold: no "Accept-Language", "User-Agent" or "Accept" of the network stack's own. Redirects
// are followed only within the same origin, so a header never travels to another host.
// Dropping the awaiting coroutine aborts the exchange.
QCoro::Task<HttpAnswer> httpExchange(QNetworkRequest request, QByteArray verb, QByteArray body = {},
                                     HttpTimeouts timeouts = {});
