/*
 * Turns RequestOptions into HTTP exchanges and their outcome into an HttpResponse or an
 * HttpClientException. fetch passes the options through every interceptor, calls send, and on a
 * 401 asks the interceptors whether one more try is worth it. send builds the URL, headers and
 * body, then picks a path: without "Authorization" the request goes through libcurl via
 * sendExactly; idempotent methods use the shared Qt manager; all others use a second manager with
 * "Connection: close" and a read-once body, so Qt cannot send them twice. Both paths report
 * timeouts, cancellation, non-2xx statuses and connection failures with the same kinds and texts,
 * and say whether the request can have reached the backend.
 */
#include "trovix_api/http/http_client.h"

#include "trovix_api/http/curl_transfer.h"

#include <QCoroNetworkReply>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <utility>

namespace trovix::api {

// --- Headers and query ------------------------------------------------------------------------

std::optional<QByteArray> headerValue(const HttpHeaders &headers, QByteArrayView name)
{
    // Names compare case-insensitively and the first match wins, so "Content-Type" finds
    // "content-type", and a later duplicate is never returned.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    // Absence is nullopt, kept apart from a header that is present with an empty value.
    return std::nullopt;
}

void setHeader(HttpHeaders &headers, const QByteArray &name, const QByteArray &value)
{
    // Every entry of that name in any letter case goes first, so the list then holds the name
    // once, at its end, spelled as the caller gave it.
    headers.removeIf(
        [&](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

QString RequestOptions::queryString() const
{
    QString query;
    // Parameters keep their stored order, joined with '&'; no parameters give an empty string,
    // which uri() then leaves off.
    for (const QueryParameter &parameter : queryParameters) {
        if (!query.isEmpty()) {
            query += QLatin1Char('&');
        }
        // Keys and single string values go in as they stand, without encoding, so they must
        // already be in the form they go out in.
        query += parameter.key;
        query += QLatin1Char('=');
        if (const auto *text = std::get_if<QString>(&parameter.value)) {
            query += *text;
        } else {
            // Only list elements are percent-encoded, each on its own, so separating commas stay
            // literal while commas inside elements are escaped: the values "a b" and "c" give
            // "a%20b,c".
            const auto &list = std::get<ListQueryParameter>(parameter.value);
            QStringList encoded;
            for (const QString &element : list.values) {
                encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(element)));
            }
            query += encoded.join(QLatin1Char(','));
        }
    }
    return query;
}

QUrl RequestOptions::uri() const
{
    QString text = baseUrl;
    while (text.endsWith(QLatin1Char('/')) && path.startsWith(QLatin1Char('/'))) {
        text.chop(1);
    }
    text += path;
    const QString query = queryString();
    if (!query.isEmpty()) {
        // A base or path that already holds a query gets the generated one after '&' rather than a
        // second '?'.
        text += text.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
        text += query;
    }
    // Strict: the text is already encoded as it must go out ("createdOn%2Cdesc" stays so).
    return QUrl(text, QUrl::StrictMode);
}

QByteArray HttpResponse::contentType() const
{
    // Lookup is case-insensitive; a missing header gives an empty array, which counts as no JSON
    // type below.
    return headerValue(headers, "content-type").value_or(QByteArray());
}

bool HttpResponse::hasJsonContentType() const
{
    QByteArray type = contentType();
    // Parameters after ';' are dropped, then the type is trimmed and lowered, so
    // "Application/JSON; charset=utf-8" counts as JSON.
    const qsizetype semicolon = type.indexOf(';');
    if (semicolon >= 0) {
        type.truncate(semicolon);
    }
    type = type.trimmed().toLower();
    // Structured suffixes count too, so "application/problem+json" is JSON as well.
    return type == "application/json" || (type.startsWith("application/") && type.endsWith("+json"))
        || type == "text/json";
}

void CancelToken::cancel()
{
    // Only the first call emits cancelled, so every listener sees it at most once per token.
    if (m_cancelled) {
        return;
    }
    m_cancelled = true;
    Q_EMIT cancelled();
}

// --- Failures ---------------------------------------------------------------------------------

QString failureKindName(HttpFailureKind kind)
{
    switch (kind) {
    case HttpFailureKind::connectionTimeout:
        return QStringLiteral("connection timeout");
    case HttpFailureKind::sendTimeout:
        return QStringLiteral("send timeout");
    case HttpFailureKind::receiveTimeout:
        return QStringLiteral("receive timeout");
    case HttpFailureKind::badResponse:
        return QStringLiteral("bad response");
    case HttpFailureKind::cancel:
        return QStringLiteral("request cancelled");
    case HttpFailureKind::connectionError:
        return QStringLiteral("connection error");
    case HttpFailureKind::unknown:
        return QStringLiteral("unknown");
    }
    // Reached only for a value outside the listed enumerators, such as an integer cast to the
    // enum.
    return QStringLiteral("unknown");
}

HttpClientException::HttpClientException(HttpFailureKind kind, RequestOptions request,
                                         std::optional<HttpResponse> response, std::exception_ptr error,
                                         QString errorText, QString message)
    : m_kind(kind)
    , m_request(std::move(request))
    , m_response(std::move(response))
    , m_error(std::move(error))
    , m_errorText(std::move(errorText))
    , m_message(std::move(message))
{
    // The full text is built once here: the kind's name, the message and, only when one exists,
    // the error text on a second line.
    QString text = QStringLiteral("HttpClientException [%1]: %2").arg(failureKindName(m_kind), m_message);
    if (!m_errorText.isEmpty()) {
        text += QStringLiteral("\nError: ") + m_errorText;
    }
    m_what = text.toStdString();
}

namespace {

QString describeRequest(const RequestOptions &options)
{
    // Method and URL only: headers (and with them any token) are never part of a text.
    return QString::fromLatin1(options.method) + QLatin1Char(' ')
        + options.uri().toString(QUrl::RemoveUserInfo | QUrl::FullyEncoded);
}

QString seconds(std::chrono::milliseconds duration)
{
    // Milliseconds shown as seconds with up to six significant digits: 2500 ms gives "2.5 s".
    return QString::number(static_cast<double>(duration.count()) / 1000.0, 'g', 6) + QStringLiteral(" s");
}

bool isConnectionError(QNetworkReply::NetworkError error)
{
    // These codes become connectionError in send; any other Qt error except TimeoutError becomes
    // unknown.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
        return true;
    default:
        return false;
    }
}

// Whether the connection to the backend failed before anything of the request went out: no
// connection was made, so the backend cannot have seen the request.
bool isFailureToConnect(QNetworkReply::NetworkError error)
{
    // Narrower than isConnectionError: a closed remote host, a failed TLS handshake and the proxy
    // close and timeout errors are left out, since by then a connection existed.
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    // Qt's word for the other socket errors of connecting, "no route to host" among them.
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

// Requests that must not be sent twice: the backend would do what they ask a second time.
bool isIdempotent(const QByteArray &method)
{
    // Compared upper-cased, so "get" counts as GET; POST, PATCH and any other verb give false and
    // take the read-once path in send.
    const QByteArray upper = method.toUpper();
    return upper == "GET" || upper == "HEAD" || upper == "OPTIONS" || upper == "PUT" || upper == "DELETE";
}

// A request body that can be read once only. It cannot go back to its start, so the network
// layer cannot send it a second time: where it would (a connection that closed before the
// answer), the request fails instead.
class OnceBody : public QIODevice
{
public:
    explicit OnceBody(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
        // Opened at construction, so the network layer can read it without opening it itself.
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    // Refusing to rewind is what keeps Qt from sending the body a second time; Qt reports
    // ContentReSendError instead, which send turns into a connection error.
    bool reset() override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    qint64 bytesAvailable() const override
    {
        // Counts the unread bytes plus whatever the QIODevice base still buffers.
        return m_bytes.size() - m_position + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 left = m_bytes.size() - m_position;
        if (left <= 0) {
            // After the last byte, -1 marks the end of data for this sequential device.
            return -1;
        }
        const qint64 count = std::min(left, maxSize);
        std::memcpy(data, m_bytes.constData() + m_position, static_cast<size_t>(count));
        m_position += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_position = 0;
};

QByteArray multipartBody(const RequestOptions &options, QByteArray &boundary)
{
    // A new random 64-bit boundary in hex for each body; the part bytes are not searched for it.
    boundary = "trovix-boundary-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    QByteArray body;
    for (const auto &[name, part] : options.formParts) {
        QString fileName = part.fileName;
        // Quotes in file and field names become "%22", so they cannot end the quoted disposition
        // values early.
        fileName.replace(QLatin1Char('"'), QStringLiteral("%22"));
        QString fieldName = name;
        fieldName.replace(QLatin1Char('"'), QStringLiteral("%22"));
        // Each part, in formParts order: the delimiter line, the disposition with name and file
        // name, the type (octet-stream when none is set), a blank line, the bytes and CRLF; the
        // closing delimiter ends with two dashes.
        body += "--" + boundary + "\r\n";
        body += "content-disposition: form-data; name=\"" + fieldName.toUtf8() + "\"; filename=\""
            + fileName.toUtf8() + "\"\r\n";
        body += "content-type: "
            + (part.contentType.isEmpty() ? QByteArray("application/octet-stream") : part.contentType)
            + "\r\n\r\n";
        body += part.bytes;
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

// Sends a request through libcurl, which sends exactly the headers given. Failures are told as
// the Qt path below tells them.
QCoro::Task<HttpResponse> sendExactly(RequestOptions options, QUrl url, HttpHeaders headers, QByteArray body)
{
    CurlRequest request;
    request.method = options.method;
    request.url = url;
    request.headers = std::move(headers);
    request.body = std::move(body);
    request.connectTimeout = options.connectTimeout;
    request.receiveTimeout = options.receiveTimeout;
    // The token's handler only sets this shared flag; curlTransfer gets the same flag to watch.
    const CurlAbortFlag abort = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::Connection cancelling;
    if (options.cancelToken) {
        cancelling = QObject::connect(options.cancelToken.get(), &CancelToken::cancelled,
                                      options.cancelToken.get(), [abort] { abort->store(true); });
    }
    // Disconnects the token on every way out of this coroutine, thrown failures included.
    const auto disconnect = qScopeGuard([&cancelling] { QObject::disconnect(cancelling); });

    CurlAnswer answer;
    try {
        answer = co_await curlTransfer(std::move(request), abort);
    } catch (const CurlTransferException &failure) {
        using Kind = CurlTransferException::Kind;
        switch (failure.kind()) {
        case Kind::connectTimeout:
        case Kind::receiveTimeout: {
            // Both curl time-outs map onto the same kinds and message as send's own timers, naming
            // the limit that ran out.
            const bool connecting = failure.kind() == Kind::connectTimeout;
            throw HttpClientException(
                connecting ? HttpFailureKind::connectionTimeout : HttpFailureKind::receiveTimeout, options,
                std::nullopt, nullptr, {},
                QStringLiteral("The request took longer than %1 %2 and was aborted: %3")
                    .arg(seconds(connecting ? options.connectTimeout : options.receiveTimeout),
                         connecting ? QStringLiteral("to connect") : QStringLiteral("to receive data"),
                         describeRequest(options)));
        }
        case Kind::cancelled:
            throw HttpClientException(HttpFailureKind::cancel, options, std::nullopt, nullptr, {},
                                      QStringLiteral("The request was cancelled: ")
                                          + describeRequest(options));
        case Kind::connection:
            // A connection failure leaves the switch for the general case below.
            break;
        }
        HttpClientException error(HttpFailureKind::connectionError, options, std::nullopt, nullptr,
                                  QString::fromUtf8(failure.what()),
                                  QStringLiteral("The exchange failed: ") + describeRequest(options));
        // Marked never sent only when the curl layer says none of the request can have gone out.
        error.setNeverSent(!failure.mayHaveBeenSent());
        throw error;
    }
    HttpResponse response;
    response.statusCode = answer.status;
    response.statusMessage = QString::fromLatin1(answer.reasonPhrase);
    response.headers = std::move(answer.headers);
    response.body = std::move(answer.body);
    response.redirects = answer.redirects;
    response.isRedirect = !answer.redirects.isEmpty();
    response.request = options;
    // Any status outside 200 to 299 is a failure that still carries the whole response, so a
    // caller can read the status and body of a 404.
    if (response.statusCode < 200 || response.statusCode > 299) {
        throw HttpClientException(
            HttpFailureKind::badResponse, options, response, nullptr, {},
            QStringLiteral("The answer has the status %1%2, not one from 200 to 299: %3")
                .arg(response.statusCode)
                .arg(response.statusMessage.isEmpty() ? QString()
                                                      : QStringLiteral(" ") + response.statusMessage,
                     describeRequest(options)));
    }
    co_return response;
}

} // namespace

// --- Client -----------------------------------------------------------------------------------

HttpClient::HttpClient(BaseOptions options)
    : m_options(std::move(options))
    , m_network(std::make_unique<QNetworkAccessManager>())
{
    // Same origin only: Qt's default would forward "Authorization" to any host it is sent to.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    // The client keeps no cookies: every request carries what it needs in its headers.
    m_network->setCookieJar(nullptr);
    // Same settings as m_network; send uses it for the methods isIdempotent rejects.
    m_onceNetwork = std::make_unique<QNetworkAccessManager>();
    m_onceNetwork->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    m_onceNetwork->setCookieJar(nullptr);
}

HttpClient::~HttpClient() = default;

RequestOptions HttpClient::newRequest(QByteArray method, QString path) const
{
    // Takes the base URL and all three time-outs from the client's options; headers, body, query
    // and cancel token start empty for the caller to fill.
    RequestOptions options;
    options.method = std::move(method);
    options.baseUrl = m_options.baseUrl;
    options.path = std::move(path);
    options.connectTimeout = m_options.connectTimeout;
    options.receiveTimeout = m_options.receiveTimeout;
    options.sendTimeout = m_options.sendTimeout;
    return options;
}

QCoro::Task<HttpResponse> HttpClient::fetch(RequestOptions options)
{
    // A strong reference keeps the client alive across every suspension; the client must be owned
    // by a shared_ptr, since shared_from_this throws std::bad_weak_ptr otherwise.
    const std::shared_ptr<HttpClient> self = shared_from_this();
    // A snapshot: interceptors added or removed while this request waits do not affect it.
    const QList<std::shared_ptr<Interceptor>> interceptors = m_interceptors;
    const RequestOptions original = options;
    // A 401 may lead to one more try with what the interceptors prepare anew (a renewed token).
    for (int attempt = 0;; ++attempt) {
        // Each attempt starts again from the caller's options, so what the first pass added (an
        // old token, for one) does not carry into the retry.
        options = original;
        for (const std::shared_ptr<Interceptor> &interceptor : interceptors) {
            const RequestOptions before = options;
            try {
                // Interceptors run in list order, each receiving the previous one's output.
                options = co_await interceptor->onRequest(std::move(options));
            } catch (const HttpClientException &) {
                // Client exceptions pass through as they are; any other one is wrapped as unknown,
                // with the options as they were before the failing interceptor, and marked never
                // sent.
                throw;
            } catch (const std::exception &error) {
                HttpClientException failure(HttpFailureKind::unknown, before, std::nullopt,
                                            std::current_exception(), QString::fromUtf8(error.what()),
                                            QStringLiteral("The request was not sent: preparing it failed"));
                failure.setNeverSent();
                throw failure;
            }
        }
        std::optional<HttpClientException> unauthorized;
        try {
            co_return co_await self->send(options);
        } catch (const HttpClientException &failure) {
            // Only a 401 with at least one interceptor leads on to the retry logic; anything else,
            // a 401 without interceptors included, propagates unchanged.
            if (interceptors.isEmpty() || !failure.response() || failure.response()->statusCode != 401) {
                throw;
            }
            // The failure is copied out because a catch handler may not contain co_await; the
            // interceptors are asked below it.
            unauthorized = failure;
        }
        bool again = false;
        for (const std::shared_ptr<Interceptor> &interceptor : interceptors) {
            try {
                // The call stands left of "||", so every interceptor is asked even after one has
                // said yes; the second argument tells it whether this was already the retry.
                again = co_await interceptor->onUnauthorized(options, attempt > 0) || again;
            } catch (const HttpClientException &) {
                throw;
            } catch (const std::exception &error) {
                // Other errors here become unknown but keep the 401 response and its message.
                throw HttpClientException(HttpFailureKind::unknown, options, unauthorized->response(),
                                          std::current_exception(), QString::fromUtf8(error.what()),
                                          unauthorized->message());
            }
        }
        // At most two attempts: on a first 401 where one interceptor returns true the loop runs
        // attempt 1; a second 401 still tells the interceptors, with true as second argument, then
        // throws.
        if (!again || attempt > 0) {
            throw *unauthorized;
        }
    }
}

QCoro::Task<HttpResponse> HttpClient::send(RequestOptions options)
{
    const std::shared_ptr<HttpClient> self = shared_from_this();
    const QUrl url = options.uri();
    // An invalid URL, such as text that fails uri()'s strict parsing, fails before any network
    // work and is marked never sent.
    if (!url.isValid()) {
        HttpClientException failure(HttpFailureKind::unknown, options, std::nullopt, nullptr,
                                    url.errorString(), QStringLiteral("The request URL is not valid"));
        failure.setNeverSent();
        throw failure;
    }
    // A token already cancelled fails the request at once, marked never sent.
    if (options.cancelToken && options.cancelToken->isCancelled()) {
        HttpClientException failure(HttpFailureKind::cancel, options, std::nullopt, nullptr, {},
                                    QStringLiteral("The request was cancelled: ") + describeRequest(options));
        failure.setNeverSent();
        throw failure;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto &[name, value] : options.headers) {
        // setRawHeader replaces a header of the same name, so the Content-Type set below overrides
        // any the caller gave.
        request.setRawHeader(name, value);
    }
    QByteArray body = options.body;
    // Form parts take precedence: the multipart body replaces options.body and contentType is
    // ignored.
    if (!options.formParts.isEmpty()) {
        QByteArray boundary;
        body = multipartBody(options, boundary);
        request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    } else if (options.contentType) {
        request.setRawHeader("Content-Type", *options.contentType);
    }

    // A request without a token goes out through libcurl with exactly its own headers: Qt's
    // stack would add an "Accept-Language" of its own, which only a request that carries
    // "Authorization" may have.
    if (!headerValue(options.headers, "Authorization")) {
        HttpHeaders exact;
        // Read back from the QNetworkRequest, so the exact set includes the Content-Type set
        // above.
        for (const QByteArray &name : request.rawHeaderList()) {
            exact.append({name, request.rawHeader(name)});
        }
        co_return co_await sendExactly(std::move(options), url, std::move(exact), std::move(body));
    }

    struct DeleteLater
    {
        // The reply is released with deleteLater, not delete, as Qt may still be delivering its
        // signals when this frame ends.
        void operator()(QObject *object) const { object->deleteLater(); }
    };
    // Without a body no data device is passed: with an empty one Qt never reports the request
    // as sent.
    QNetworkReply *started = nullptr;
    if (isIdempotent(options.method)) {
        // The shared manager may reuse a kept connection and send the request again if that
        // connection closes.
        started = body.isEmpty() ? m_network->sendCustomRequest(request, options.method)
                                 : m_network->sendCustomRequest(request, options.method, body);
    } else {
        // A fresh connection, closed after the answer: one kept from an earlier request may be
        // closing just as this one goes out, which is the case Qt answers by sending again.
        request.setRawHeader("Connection", "close");
        if (body.isEmpty()) {
            started = m_onceNetwork->sendCustomRequest(request, options.method);
        } else {
            // Qt reads the body as it sends it, without a copy of its own to send again.
            request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
            request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
            auto *device = new OnceBody(body);
            started = m_onceNetwork->sendCustomRequest(request, options.method, device);
            // Parented to the reply, the body device goes when the reply is deleted.
            device->setParent(started);
        }
    }
    // From here every exit, thrown or returned, schedules the reply for deletion.
    const std::unique_ptr<QNetworkReply, DeleteLater> reply(started);

    // The time-outs are kept here: Qt's own transfer time-out cannot tell connecting from
    // waiting for the answer. Connecting lasts until the request starts going out; the answer
    // may then pause at most the receive time-out between two pieces of data.
    std::optional<HttpFailureKind> timedOut;
    bool cancelled = false;
    // Whether any of the request may have gone out (Qt reports the body as it takes it).
    bool mayHaveGoneOut = false;
    QTimer connectTimer;
    QTimer sendTimer;
    QTimer receiveTimer;
    // Each timer fires once and aborts the reply; the handler first records which phase ran out.
    for (QTimer *timer : {&connectTimer, &sendTimer, &receiveTimer}) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    QNetworkReply *raw = reply.get();
    // The handlers below use this frame's locals: they are disconnected before it ends, also
    // when it ends early.
    struct Connections : QList<QMetaObject::Connection>
    {
        Connections() = default;
        Connections(const Connections &) = delete;
        // Covers a frame that ends early, by a throw or a destroyed coroutine, before the explicit
        // disconnect further down.
        ~Connections()
        {
            for (const QMetaObject::Connection &connection : *this) {
                QObject::disconnect(connection);
            }
        }
    } connections;
    // The reply is the context object, so Qt drops these handlers if the reply goes first.
    connections << QObject::connect(&connectTimer, &QTimer::timeout, raw, [&] {
        timedOut = HttpFailureKind::connectionTimeout;
        raw->abort();
    });
    connections << QObject::connect(&sendTimer, &QTimer::timeout, raw, [&] {
        timedOut = HttpFailureKind::sendTimeout;
        raw->abort();
    });
    connections << QObject::connect(&receiveTimer, &QTimer::timeout, raw, [&] {
        timedOut = HttpFailureKind::receiveTimeout;
        raw->abort();
    });
    // Restarted on each sign of the answer, the receive timer limits the gap between pieces, not
    // the total: with 10 s, data arriving every 5 s for a minute is never aborted.
    auto startReceiving = [&] {
        connectTimer.stop();
        sendTimer.stop();
        receiveTimer.start(options.receiveTimeout);
    };
    // Upload progress matters only with a body; without one, requestSent is the first sign the
    // request left.
    if (!body.isEmpty()) {
        connections << QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [&](qint64 sent, qint64) {
            if (sent > 0) {
                mayHaveGoneOut = true;
            }
            // The first byte taken ends the connect phase; the send timer runs only when
            // sendTimeout is set, otherwise nothing limits sending until requestSent.
            if (sent > 0 && connectTimer.isActive()) {
                connectTimer.stop();
                if (options.sendTimeout) {
                    sendTimer.start(*options.sendTimeout);
                }
            }
        });
    }
    connections << QObject::connect(raw, &QNetworkReply::requestSent, raw, [&] {
        mayHaveGoneOut = true;
        startReceiving();
    });
    // Any part of the answer also shows that the request went out.
    auto answerProgress = [&] { startReceiving(); };
    // metaDataChanged comes with the answer's headers, downloadProgress with each piece of body;
    // both restart the receive timer.
    connections << QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, answerProgress);
    connections << QObject::connect(raw, &QNetworkReply::downloadProgress, raw, answerProgress);
    QList<QUrl> redirects;
    connections << QObject::connect(raw, &QNetworkReply::redirected, raw, [&](const QUrl &target) {
        redirects.append(target);
        // A followed redirect connects anew.
        receiveTimer.stop();
        connectTimer.start(options.connectTimeout);
    });
    if (options.cancelToken) {
        connections << QObject::connect(options.cancelToken.get(), &CancelToken::cancelled, raw, [&] {
            // Marks the abort as the user's, since a timer's abort ends the reply the same way.
            cancelled = true;
            raw->abort();
        });
    }
    // Started only after every handler is connected, so no signal from the reply goes unobserved.
    connectTimer.start(options.connectTimeout);

    // A reply already finished would not emit finished again, so it is not awaited.
    if (!raw->isFinished()) {
        co_await raw;
    }
    // Disconnected right after the wait, before the reply is read, so no late signal or timer
    // changes these locals while the result is built.
    for (const QMetaObject::Connection &connection : connections) {
        QObject::disconnect(connection);
    }
    connections.clear();
    connectTimer.stop();
    sendTimer.stop();
    receiveTimer.stop();

    std::optional<HttpResponse> response;
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status attribute means an HTTP answer arrived even if an error followed; the failures
    // below then carry it.
    if (status.isValid()) {
        HttpResponse answer;
        answer.statusCode = status.toInt();
        answer.statusMessage
            = QString::fromLatin1(raw->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
        for (const auto &pair : raw->rawHeaderPairs()) {
            // Names are stored lower-cased.
            answer.headers.append({pair.first.toLower(), pair.second});
        }
        answer.body = raw->readAll();
        answer.redirects = redirects;
        answer.isRedirect = !redirects.isEmpty();
        answer.request = options;
        response = std::move(answer);
    }

    const QNetworkReply::NetworkError error = raw->error();
    const QString errorText = raw->errorString();
    // Time-outs are checked first, since a timer's abort also ends the reply as cancelled; then
    // cancellation, then the status, then transport errors.
    if (timedOut) {
        const std::chrono::milliseconds limit = *timedOut == HttpFailureKind::connectionTimeout
            ? options.connectTimeout
            : *timedOut == HttpFailureKind::sendTimeout ? *options.sendTimeout
                                                        : options.receiveTimeout;
        const QString what = *timedOut == HttpFailureKind::connectionTimeout ? QStringLiteral("to connect")
            : *timedOut == HttpFailureKind::sendTimeout ? QStringLiteral("to send the request")
                                                        : QStringLiteral("to receive data");
        throw HttpClientException(*timedOut, options, std::nullopt, nullptr, {},
                                  QStringLiteral("The request took longer than %1 %2 and was aborted: %3")
                                      .arg(seconds(limit), what, describeRequest(options)));
    }
    if (cancelled || error == QNetworkReply::OperationCanceledError) {
        // A cancelled request still carries whatever answer had arrived.
        throw HttpClientException(HttpFailureKind::cancel, options, response, nullptr, {},
                                  QStringLiteral("The request was cancelled: ") + describeRequest(options));
    }
    // A status outside 200 to 299 wins over any transport error that came with it.
    if (response && (response->statusCode < 200 || response->statusCode > 299)) {
        throw HttpClientException(
            HttpFailureKind::badResponse, options, response, nullptr, {},
            QStringLiteral("The answer has the status %1%2, not one from 200 to 299: %3")
                .arg(response->statusCode)
                .arg(response->statusMessage.isEmpty() ? QString()
                                                       : QStringLiteral(" ") + response->statusMessage,
                     describeRequest(options)));
    }
    if (error == QNetworkReply::ContentReSendError) {
        // Qt would have sent the request again (see OnceBody): the connection closed after it,
        // or, when none of the body was taken yet, before it went out.
        HttpClientException failure(HttpFailureKind::connectionError, options, response, nullptr, errorText,
                                    QStringLiteral("The connection closed before the answer came: ")
                                        + describeRequest(options));
        // Never sent only when no upload progress, no requestSent and no answer were seen.
        failure.setNeverSent(!mayHaveGoneOut && !response);
        throw failure;
    }
    if (error != QNetworkReply::NoError) {
        // Qt's own TimeoutError is reported as a connection time-out.
        const HttpFailureKind kind = error == QNetworkReply::TimeoutError ? HttpFailureKind::connectionTimeout
            : isConnectionError(error)                                    ? HttpFailureKind::connectionError
                                                                          : HttpFailureKind::unknown;
        HttpClientException failure(kind, options, response, nullptr, errorText,
                                    QStringLiteral("The exchange failed: ") + describeRequest(options));
        // Never sent needs all three: nothing seen leaving, no answer, and an error of connecting;
        // a refused connection before any upload gives true, a closed remote host gives false.
        failure.setNeverSent(!mayHaveGoneOut && !response && isFailureToConnect(error));
        throw failure;
    }
    if (!response) {
        // No error and yet no status: the reply ended without an HTTP answer.
        throw HttpClientException(HttpFailureKind::unknown, options, std::nullopt, nullptr, {},
                                  QStringLiteral("No HTTP answer: ") + describeRequest(options));
    }
    co_return std::move(*response);
}

} // namespace trovix::api
