#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace trovix::api {

// One HTTP request for curlTransfer. Exactly the headers given here go out, besides the ones
// the protocol needs ("Host", and "Content-Length" for a body): no "Accept", "Accept-Language",
// "Accept-Encoding" or "User-Agent" of the transport's own.
struct CurlRequest
{
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Until the connection stands and the whole request has gone out, at most this long
    // without progress.
    std::chrono::milliseconds connectTimeout {5000};
    // While the answer comes, at most this long between two pieces of it.
    std::chrono::milliseconds receiveTimeout {30000};
    // Redirects to the same origin (scheme, host and port) that are followed; one to another
    // origin is never followed, it comes back as the answer.
    int maxRedirects = 10;
};

// An answer that arrived, whatever its status.
struct CurlAnswer
{
    int status = 0;
    QByteArray reasonPhrase;
    // Names in lower case, in the order received.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // The addresses followed, in order.
    QList<QUrl> redirects;
};

// No answer arrived. The text names the kind of failure only, never the URL.
class CurlTransferException : public std::runtime_error
{
public:
    enum class Kind { connectTimeout, receiveTimeout, connection, cancelled };

    CurlTransferException(Kind kind, bool mayHaveBeenSent, const std::string &what)
        : std::runtime_error(what)
        , m_kind(kind)
        , m_mayHaveBeenSent(mayHaveBeenSent)
    { }

    Kind kind() const { return m_kind; }
    // Whether any byte of the request may have reached the peer (false for a refused
    // connection, a name that did not resolve, a connect time-out).
    bool mayHaveBeenSent() const { return m_mayHaveBeenSent; }

private:
    Kind m_kind;
    bool m_mayHaveBeenSent;
};

// Set to abort a transfer in flight; it then fails with Kind::cancelled.
using CurlAbortFlag = std::shared_ptr<std::atomic<bool>>;

// Sends the request once with libcurl on a worker thread and waits for its answer without
// blocking the event loop. The request is never sent again by the transport (no connection is
// reused, so none can turn out dead and make the request go out twice). https is verified
// against the system's certificate authorities; proxies come from the environment. When the
// awaiting coroutine is dropped, the transfer is aborted; the worker then touches only state it
// shares with nobody else.
QCoro::Task<CurlAnswer> curlTransfer(CurlRequest request, CurlAbortFlag abort = {});

} // namespace trovix::api
