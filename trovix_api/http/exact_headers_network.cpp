/*
 * A QNetworkAccessManager whose http and https requests are written out by hand as HTTP/1.1 on a
 * TCP or TLS socket, so only the caller's headers, plus Host, Content-Length and Connection, go
 * out. createRequest hands such requests to an ExactHeadersReply, which connects from the event
 * loop, writes the request in sendRequest and feeds each arriving piece through parse(), a state
 * machine over m_phase that moves bytes from m_input into m_answer. A finished answer goes to
 * complete(), which either follows a redirect by reconnecting with fresh parser state or finishes
 * the reply. Any error goes to fail(). Both end points do nothing once the reply is finished, so
 * the first of them decides the outcome.
 */
#include "trovix_api/http/exact_headers_network.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>

#include <cstring>

namespace trovix::api {

namespace {

// Maps the manager's operation to the verb on the request line. A custom operation takes its verb
// from CustomVerbAttribute, and an unknown one gives an empty verb, which createRequest leaves to
// Qt's own stack.
QByteArray operationVerb(QNetworkAccessManager::Operation op, const QNetworkRequest &request)
{
    switch (op) {
    case QNetworkAccessManager::HeadOperation:
        return "HEAD";
    case QNetworkAccessManager::GetOperation:
        return "GET";
    case QNetworkAccessManager::PutOperation:
        return "PUT";
    case QNetworkAccessManager::PostOperation:
        return "POST";
    case QNetworkAccessManager::DeleteOperation:
        return "DELETE";
    case QNetworkAccessManager::CustomOperation:
        return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    case QNetworkAccessManager::UnknownOperation:
        break;
    }
    return {};
}

// Gives the port a scheme implies when the URL names none, so that a missing port and an explicit
// 80 or 443 compare equal.
int defaultPort(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Turns a socket error into the nearest reply error so callers see the codes Qt's replies give.
// Any socket error not listed becomes UnknownNetworkError.
QNetworkReply::NetworkError replyError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// Whether a header name or value could end its line early (and so add a header of its own).
bool breaksTheLine(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n');
}

// The longest status, header or chunk line the parser buffers while waiting for its CRLF: 64 ×
// 1024 = 65536 bytes.
constexpr qint64 maxLineLength = 64 * 1024;

} // namespace

QNetworkReply *ExactHeadersNetworkAccessManager::createRequest(Operation op, const QNetworkRequest &request,
                                                               QIODevice *outgoingData)
{
    const QString scheme = request.url().scheme();
    const QByteArray verb = operationVerb(op, request);
    // Other schemes, an unknown verb, and requests that set Accept-Language themselves go through
    // Qt's own stack instead.
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || request.hasRawHeader("Accept-Language") || verb.isEmpty()) {
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    }
    // The whole upload is read at once, because the reply needs its size for Content-Length before
    // it writes anything.
    const QByteArray body = outgoingData ? outgoingData->readAll() : QByteArray();
    return new ExactHeadersReply(verb, request, body, redirectPolicy(), this);
}

ExactHeadersReply::ExactHeadersReply(QByteArray verb, const QNetworkRequest &request, QByteArray body,
                                     QNetworkRequest::RedirectPolicy defaultPolicy, QObject *parent)
    : QNetworkReply(parent)
    , m_verb(std::move(verb))
    , m_body(std::move(body))
    , m_url(request.url())
{
    const QVariant policy = request.attribute(QNetworkRequest::RedirectPolicyAttribute);
    m_policy
        = policy.isValid() ? static_cast<QNetworkRequest::RedirectPolicy>(policy.toInt()) : defaultPolicy;
    // Counts down with each redirect followed. At zero, the next redirect that would be followed
    // fails with TooManyRedirectsError.
    m_redirectsLeft = request.maximumRedirectsAllowed();
    setRequest(request);
    setUrl(m_url);
    setOperation(QNetworkAccessManager::CustomOperation);
    // Unbuffered, because readData serves the body from m_answer rather than from the QIODevice
    // buffer.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Started from the event loop, as Qt's replies are: the caller connects its handlers first.
    QMetaObject::invokeMethod(this, &ExactHeadersReply::connectToHost, Qt::QueuedConnection);
}

ExactHeadersReply::~ExactHeadersReply()
{
    closeSocket();
}

// Disconnects first so the abort raises no disconnected or error signal into this reply.
// deleteLater, not delete, since this can run inside one of the socket's own signals.
void ExactHeadersReply::closeSocket()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket.clear();
    }
}

void ExactHeadersReply::connectToHost()
{
    // A reply aborted before the queued start runs must not open a connection.
    if (isFinished()) {
        return;
    }
    // Each redirect hop comes back here, so all the parser state of the previous answer is reset
    // before a new socket is made.
    closeSocket();
    m_phase = Phase::statusLine;
    m_input.clear();
    m_headers.clear();
    m_status = 0;
    m_reason.clear();
    m_contentLength = -1;
    m_chunked = false;
    m_answer.clear();
    m_written = 0;
    m_requestSentTold = false;

    const bool tls = m_url.scheme() == QLatin1String("https");
    QAbstractSocket *socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
    m_socket = socket;
    connect(socket, &QAbstractSocket::readyRead, this, &ExactHeadersReply::onReadable);
    connect(socket, &QAbstractSocket::disconnected, this, &ExactHeadersReply::onDisconnected);
    connect(socket, &QAbstractSocket::errorOccurred, this, &ExactHeadersReply::onSocketError);
    // Upload progress counts only body bytes: with a 200-byte head and a 1000-byte body, 700 bytes
    // written give 500 of 1000, and the result is clamped to 0..1000.
    connect(socket, &QAbstractSocket::bytesWritten, this, [this](qint64 written) {
        m_written += written;
        if (!m_body.isEmpty()) {
            Q_EMIT uploadProgress(
                qMin<qint64>(qMax<qint64>(0, m_written - (m_requestSize - m_body.size())), m_body.size()),
                m_body.size());
        }
        // requestSent is emitted at most once per hop, on the first of full write-out or first
        // answer bytes, guarded by m_requestSentTold.
        if (!m_requestSentTold && m_written >= m_requestSize) {
            m_requestSentTold = true;
            Q_EMIT requestSent();
        }
    });
    const quint16 port = static_cast<quint16>(m_url.port(defaultPort(m_url)));
    // For https the request waits for the encrypted signal, so nothing is written before the
    // handshake is done.
    if (tls) {
        auto *ssl = static_cast<QSslSocket *>(socket);
        connect(ssl, &QSslSocket::encrypted, this, &ExactHeadersReply::sendRequest);
        ssl->connectToHostEncrypted(m_url.host(), port);
    } else {
        connect(socket, &QAbstractSocket::connected, this, &ExactHeadersReply::sendRequest);
        socket->connectToHost(m_url.host(), port);
    }
}

void ExactHeadersReply::sendRequest()
{
    QByteArray target = m_url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty()) {
        target = "/";
    }
    QByteArray host = QUrl::toAce(m_url.host());
    if (QHostAddress(m_url.host()).protocol() == QAbstractSocket::IPv6Protocol) {
        host = '[' + m_url.host().toLatin1() + ']';
    }
    if (m_url.port() != -1) {
        host += ':' + QByteArray::number(m_url.port());
    }
    QByteArray head = m_verb + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray &name : request().rawHeaderList()) {
        const QByteArray value = request().rawHeader(name);
        const QByteArray lower = name.toLower();
        // These three are always written by this method itself, so a caller's copies would
        // duplicate them.
        if (lower == "host" || lower == "content-length" || lower == "connection") {
            continue;
        }
        // A CR or LF in a name or value would let the text start a header of its own, so the whole
        // request fails instead of being sent.
        if (name.isEmpty() || breaksTheLine(name) || breaksTheLine(value)) {
            fail(QNetworkReply::ProtocolFailure, QStringLiteral("A request header holds a line break"));
            return;
        }
        head += name + ": " + value + "\r\n";
    }
    // POST, PUT and PATCH always carry a Content-Length, even "Content-Length: 0" for an empty
    // body.
    const bool sendsBody = !m_body.isEmpty() || m_verb == "POST" || m_verb == "PUT" || m_verb == "PATCH";
    if (sendsBody) {
        head += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\n";
    }
    // Connection: close lets a body without length or chunking end at the close, which
    // onDisconnected relies on.
    head += "Connection: close\r\n\r\n";
    // Computed before writing so the bytesWritten handler can tell when the last byte has gone
    // out.
    m_requestSize = head.size() + m_body.size();
    m_socket->write(head);
    if (!m_body.isEmpty()) {
        m_socket->write(m_body);
    }
}

void ExactHeadersReply::onReadable()
{
    if (!m_socket || isFinished()) {
        return;
    }
    const QByteArray data = m_socket->readAll();
    if (data.isEmpty()) {
        return;
    }
    // Any answer shows that the request went out.
    if (!m_requestSentTold) {
        m_requestSentTold = true;
        Q_EMIT requestSent();
    }
    m_input += data;
    // Phase and body size are noted first, so the signals below fire only for what this piece of
    // input changed.
    const Phase before = m_phase;
    const qint64 bodyBefore = m_answer.size();
    const bool whole = parse();
    if (isFinished()) {
        return;
    }
    // metaDataChanged fires once, when the headers of the final, non-1xx answer have just been
    // taken in.
    if (before == Phase::statusLine || before == Phase::headers) {
        if (m_phase != Phase::statusLine && m_phase != Phase::headers) {
            Q_EMIT metaDataChanged();
        }
    }
    if (m_answer.size() > bodyBefore) {
        // The answer goes on arriving (its bytes are given out once it is complete).
        Q_EMIT readyRead();
        Q_EMIT downloadProgress(m_answer.size(), m_contentLength);
    }
    if (whole) {
        complete();
    }
}

// Returns true once the answer is complete. It returns false both when more input is needed and
// after fail(), which callers tell apart by isFinished(). Unused bytes stay in m_input for the
// next call.
bool ExactHeadersReply::parse()
{
    for (;;) {
        switch (m_phase) {
        case Phase::statusLine:
        case Phase::headers:
        case Phase::chunkSize:
        case Phase::chunkEnd:
        case Phase::trailer: {
            const qsizetype end = m_input.indexOf("\r\n");
            if (end < 0) {
                // A line still without its CRLF after 64 KiB fails here, so a peer cannot grow the
                // buffer without end.
                if (m_input.size() > maxLineLength) {
                    fail(QNetworkReply::ProtocolFailure, QStringLiteral("The answer has an overlong line"));
                }
                return false;
            }
            const QByteArray line = m_input.left(end);
            m_input.remove(0, end + 2);
            if (m_phase == Phase::statusLine) {
                // "HTTP/1.1 200 OK"
                const QList<QByteArray> parts = line.split(' ');
                bool ok = false;
                const int status = parts.size() >= 2 ? parts.at(1).toInt(&ok) : 0;
                // Status must be three digits: "HTTP/1.1 200 OK" gives 200 and "OK", but "HTTP/2
                // 200" or "HTTP/1.1 OK" fail.
                if (!line.startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
                    fail(QNetworkReply::ProtocolFailure, QStringLiteral("The answer is not HTTP"));
                    return false;
                }
                m_status = status;
                const qsizetype reasonStart = line.indexOf(' ', line.indexOf(' ') + 1);
                m_reason = reasonStart < 0 ? QByteArray() : line.mid(reasonStart + 1);
                // Headers of an interim 1xx answer are dropped when the next status line comes.
                m_headers.clear();
                m_phase = Phase::headers;
            } else if (m_phase == Phase::headers) {
                if (!line.isEmpty()) {
                    const qsizetype colon = line.indexOf(':');
                    // A colon at the start, or none at all, fails. Names and values are trimmed of
                    // surrounding spaces.
                    if (colon <= 0) {
                        fail(QNetworkReply::ProtocolFailure,
                             QStringLiteral("The answer has a broken header"));
                        return false;
                    }
                    m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
                    continue;
                }
                if (m_status >= 100 && m_status < 200) {
                    // "100 Continue" and the like: the real answer follows.
                    m_phase = Phase::statusLine;
                    continue;
                }
                for (const auto &[name, value] : std::as_const(m_headers)) {
                    const QByteArray lower = name.toLower();
                    // When both chunked and Content-Length come, chunked wins, because the length
                    // is reset to -1 below.
                    if (lower == "transfer-encoding" && value.toLower().contains("chunked")) {
                        m_chunked = true;
                    } else if (lower == "content-length") {
                        bool ok = false;
                        const qint64 length = value.toLongLong(&ok);
                        if (!ok || length < 0) {
                            fail(QNetworkReply::ProtocolFailure,
                                 QStringLiteral("The answer has an invalid Content-Length"));
                            return false;
                        }
                        m_contentLength = length;
                    }
                }
                // Headers as Qt's replies give them: repeated ones joined.
                for (const auto &[name, value] : std::as_const(m_headers)) {
                    const QByteArray known = rawHeader(name);
                    setRawHeader(name, known.isEmpty() ? value : known + ", " + value);
                }
                setAttribute(QNetworkRequest::HttpStatusCodeAttribute, m_status);
                setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, m_reason);
                // These answers have no body by rule, so they end at the blank line whatever
                // Content-Length says.
                if (m_verb == "HEAD" || m_status == 204 || m_status == 304) {
                    m_phase = Phase::done;
                    return true;
                }
                if (m_chunked) {
                    m_contentLength = -1;
                    m_phase = Phase::chunkSize;
                } else {
                    m_phase = Phase::body;
                }
            } else if (m_phase == Phase::chunkSize) {
                const qsizetype extension = line.indexOf(';');
                bool ok = false;
                // The size is hex, without any extension after ';'. "1a;x=y" gives 26 bytes of
                // data, and "0" leads to the trailer.
                const qint64 size
                    = (extension < 0 ? line : line.left(extension)).trimmed().toLongLong(&ok, 16);
                if (!ok || size < 0) {
                    fail(QNetworkReply::ProtocolFailure, QStringLiteral("The answer has a broken chunk"));
                    return false;
                }
                m_chunkLeft = size;
                m_phase = size == 0 ? Phase::trailer : Phase::chunkData;
            } else if (m_phase == Phase::chunkEnd) {
                // Each chunk's data must be followed by an empty line, the CRLF right after the
                // data.
                if (!line.isEmpty()) {
                    fail(QNetworkReply::ProtocolFailure, QStringLiteral("The answer has a broken chunk"));
                    return false;
                }
                m_phase = Phase::chunkSize;
            } else { // trailer
                // Trailer headers are read and dropped up to the blank line that ends the answer.
                if (line.isEmpty()) {
                    m_phase = Phase::done;
                    return true;
                }
            }
            continue;
        }
        case Phase::chunkData: {
            // Takes what has come of the current chunk. The rest of the chunk is waited for on a
            // later call.
            const qint64 take = qMin<qint64>(m_chunkLeft, m_input.size());
            m_answer += m_input.left(take);
            m_input.remove(0, take);
            m_chunkLeft -= take;
            if (m_chunkLeft > 0) {
                return false;
            }
            m_phase = Phase::chunkEnd;
            continue;
        }
        case Phase::body: {
            if (m_contentLength < 0) {
                // The body lasts until the connection closes.
                m_answer += m_input;
                m_input.clear();
                return false;
            }
            // Takes at most what the length still allows. With Content-Length 10, 6 bytes held and
            // 8 arriving, 4 are taken, and the other 4 stay in m_input unused.
            const qint64 take = qMin<qint64>(m_contentLength - m_answer.size(), m_input.size());
            m_answer += m_input.left(take);
            m_input.remove(0, take);
            if (m_answer.size() < m_contentLength) {
                return false;
            }
            m_phase = Phase::done;
            return true;
        }
        case Phase::done:
            return true;
        }
    }
}

// Runs on the socket's disconnected signal and also from onSocketError for a remote close.
void ExactHeadersReply::onDisconnected()
{
    if (isFinished()) {
        return;
    }
    // What is still buffered first.
    if (m_socket && m_socket->bytesAvailable() > 0) {
        onReadable();
        if (isFinished()) {
            return;
        }
    }
    if (m_phase == Phase::done) {
        return;
    }
    // Only an answer with neither length nor chunking may end at the close. Any other closes
    // before Phase::done fail.
    if (m_phase == Phase::body && m_contentLength < 0) {
        m_phase = Phase::done;
        complete();
        return;
    }
    fail(QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"));
}

void ExactHeadersReply::onSocketError()
{
    if (isFinished() || !m_socket) {
        return;
    }
    const QAbstractSocket::SocketError error = m_socket->error();
    // A remote close is handled like a disconnect, so an answer delimited by the close still
    // completes.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onDisconnected();
        return;
    }
    fail(replyError(error), m_socket->errorString());
}

void ExactHeadersReply::complete()
{
    if (isFinished()) {
        return;
    }
    // The connection is closed before a redirect opens a new one or the reply finishes, since the
    // request sent Connection: close.
    closeSocket();
    const bool redirect
        = m_status == 301 || m_status == 302 || m_status == 303 || m_status == 307 || m_status == 308;
    if (redirect) {
        const QByteArray location = rawHeader("Location");
        const QUrl target = m_url.resolved(QUrl::fromEncoded(location));
        if (!location.isEmpty() && target.isValid()) {
            setAttribute(QNetworkRequest::RedirectionTargetAttribute, target);
            bool follow = false;
            switch (m_policy) {
            // Same-origin follows only within scheme, host and port. No-less-safe follows to http
            // or https except from https down to http.
            case QNetworkRequest::SameOriginRedirectPolicy:
                follow = sameOrigin(m_url, target);
                break;
            case QNetworkRequest::NoLessSafeRedirectPolicy:
                follow
                    = (target.scheme() == QLatin1String("http") || target.scheme() == QLatin1String("https"))
                    && !(m_url.scheme() == QLatin1String("https")
                         && target.scheme() == QLatin1String("http"));
                break;
            // These policies never follow: the redirect finishes as the answer with
            // RedirectionTargetAttribute set.
            case QNetworkRequest::ManualRedirectPolicy:
            case QNetworkRequest::UserVerifiedRedirectPolicy:
                break;
            }
            if (follow) {
                if (m_redirectsLeft <= 0) {
                    fail(QNetworkReply::TooManyRedirectsError, QStringLiteral("Too many redirects"));
                    return;
                }
                --m_redirectsLeft;
                // A 303, or a 301 or 302 after POST, goes on as GET without a body. A HEAD stays
                // HEAD.
                if (m_status == 303 || ((m_status == 301 || m_status == 302) && m_verb == "POST")) {
                    if (m_verb != "HEAD") {
                        m_verb = "GET";
                    }
                    m_body.clear();
                }
                // The new answer's headers replace the redirect's.
                for (const QByteArray &name : rawHeaderList()) {
                    setRawHeader(name, QByteArray());
                }
                m_url = target;
                setUrl(target);
                Q_EMIT redirected(target);
                connectToHost();
                return;
            }
            // The refused redirect still finishes normally, with its body readable, but error()
            // reports InsecureRedirectError.
            if (m_policy == QNetworkRequest::SameOriginRedirectPolicy) {
                // As Qt's stack: the redirect is the answer, flagged as a refused redirect.
                setError(QNetworkReply::InsecureRedirectError, QStringLiteral("Redirect to another origin"));
            }
        }
    }
    // Marked finished before the signals, because readData and bytesAvailable give the body out
    // only once it is finished.
    setFinished(true);
    if (!m_answer.isEmpty()) {
        Q_EMIT readyRead();
    }
    if (error() != QNetworkReply::NoError) {
        Q_EMIT errorOccurred(error());
    }
    Q_EMIT finished();
}

// The first call decides the outcome. After it, complete, fail and the socket handlers all return
// at once.
void ExactHeadersReply::fail(NetworkError code, const QString &text)
{
    if (isFinished()) {
        return;
    }
    closeSocket();
    setError(code, text);
    setFinished(true);
    Q_EMIT errorOccurred(code);
    Q_EMIT finished();
}

void ExactHeadersReply::abort()
{
    fail(QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
}

qint64 ExactHeadersReply::bytesAvailable() const
{
    // Before the reply finishes, only the base class's count is reported, since the parsed body is
    // held back in m_answer.
    return (isFinished() ? m_answer.size() - m_readPosition : 0) + QNetworkReply::bytesAvailable();
}

qint64 ExactHeadersReply::readData(char *data, qint64 maxSize)
{
    // The body is given out once it is complete (the callers read it at the end).
    if (!isFinished()) {
        return 0;
    }
    const qint64 take = qMin<qint64>(maxSize, m_answer.size() - m_readPosition);
    if (take <= 0) {
        // After the whole body has been read, -1 signals end of data to QIODevice.
        return -1;
    }
    std::memcpy(data, m_answer.constData() + m_readPosition, static_cast<size_t>(take));
    m_readPosition += take;
    return take;
}

} // namespace trovix::api
