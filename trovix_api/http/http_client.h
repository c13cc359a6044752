#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <variant>

class QNetworkAccessManager;

namespace trovix::api {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// The value of header `name` (case-insensitive), or none.
std::optional<QByteArray> headerValue(const HttpHeaders &headers, QByteArrayView name);
// Sets header `name`, replacing every header of that name (case-insensitive).
void setHeader(HttpHeaders &headers, const QByteArray &name, const QByteArray &value);

// A list value of the query string, written as its elements joined by ",", each
// percent-encoded as a query component.
struct ListQueryParameter
{
    QStringList values;
};

// A query value: a plain text (written as it is) or a list.
using QueryValue = std::variant<QString, ListQueryParameter>;

struct QueryParameter
{
    QString key;
    QueryValue value;
};

// One part of a multipart form: the bytes of a file with its name and content type.
struct FilePart
{
    QByteArray bytes;
    QString fileName;
    QByteArray contentType;
};

// Cancels the requests that carry it.
class CancelToken : public QObject
{
    Q_OBJECT
public:
    void cancel();
    bool isCancelled() const noexcept { return m_cancelled; }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

// Everything about one request: what the client sends and the options it sends it with.
struct RequestOptions
{
    QByteArray method = "GET";
    QString baseUrl;
    // The path after the base URL, already percent-encoded ("/api/v1/partners/a%2Fb").
    QString path;
    QList<QueryParameter> queryParameters;
    HttpHeaders headers;
    // "application/json", "multipart/form-data" (the boundary is added when sent) or none.
    std::optional<QByteArray> contentType;
    QByteArray body;
    // Parts of a multipart form; when set, the body is made from them.
    QList<std::pair<QString, FilePart>> formParts;

    std::chrono::milliseconds connectTimeout {5000};
    std::chrono::milliseconds receiveTimeout {3000};
    // None: sending a body has no time limit of its own.
    std::optional<std::chrono::milliseconds> sendTimeout;
    std::shared_ptr<CancelToken> cancelToken;
    QVariantMap extra;

    // The query string as sent (without "?").
    QString queryString() const;
    // Base URL, path, "?" and the query string.
    QUrl uri() const;
};

struct HttpResponse
{
    int statusCode = 0;
    QString statusMessage;
    HttpHeaders headers;
    QByteArray body;
    bool isRedirect = false;
    QList<QUrl> redirects;
    RequestOptions request;
    QVariantMap extra;

    QByteArray contentType() const;
    bool hasJsonContentType() const;
};

enum class HttpFailureKind {
    connectionTimeout,
    sendTimeout,
    receiveTimeout,
    badResponse,
    cancel,
    connectionError,
    unknown,
};

// "connection timeout", "bad response", ...
QString failureKindName(HttpFailureKind kind);

// Every failed exchange with the backend. Its texts never hold request headers (and so never
// a token); the request and response are there for the caller to look at.
class HttpClientException : public std::exception
{
public:
    HttpClientException(HttpFailureKind kind, RequestOptions request, std::optional<HttpResponse> response,
                        std::exception_ptr error, QString errorText, QString message);

    HttpFailureKind kind() const noexcept { return m_kind; }
    const RequestOptions &request() const noexcept { return m_request; }
    const std::optional<HttpResponse> &response() const noexcept { return m_response; }
    // The underlying error (a reading error, a network error text), when there is one.
    std::exception_ptr error() const noexcept { return m_error; }
    const QString &errorText() const noexcept { return m_errorText; }
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }
    // True when nothing of the request can have reached the backend: it was never handed to
    // the network, or the connection to the backend could not be made (refused, no route, name
    // not resolved) before any of it went out.
    bool neverSent() const noexcept { return m_neverSent; }
    void setNeverSent(bool neverSent = true) noexcept { m_neverSent = neverSent; }

private:
    HttpFailureKind m_kind;
    RequestOptions m_request;
    std::optional<HttpResponse> m_response;
    std::exception_ptr m_error;
    QString m_errorText;
    QString m_message;
    std::string m_what;
    bool m_neverSent = false;
};

// Runs before a request is sent and answers the request to send (it may add headers, or wait
// for a token first). Throwing fails the request.
class Interceptor
{
public:
    virtual ~Interceptor() = default;
    virtual QCoro::Task<RequestOptions> onRequest(RequestOptions options) = 0;
    // The backend answered `sent` (the request as it went out) with 401. Yields whether the
    // request is to go once more (through onRequest again); `retried` tells that it was already
    // sent a second time, and then nothing more is asked. Throwing fails the request.
    virtual QCoro::Task<bool> onUnauthorized(RequestOptions sent, bool retried)
    {
        Q_UNUSED(sent);
        Q_UNUSED(retried);
        co_return false;
    }
};

// The options every request starts from.
struct BaseOptions
{
    QString baseUrl;
    std::chrono::milliseconds connectTimeout {5000};
    std::chrono::milliseconds receiveTimeout {3000};
    std::optional<std::chrono::milliseconds> sendTimeout;
};

// The HTTP client of the backend. Redirects are followed only within the same origin, so an
// "Authorization" header never reaches another host. A status from 200 to 299 is success;
// everything else fails as HttpClientException.
//
// A request that is not idempotent (POST, PATCH) goes out exactly once: on a connection of its
// own, opened for it and closed after it, and with a body that the network layer cannot read a
// second time. Qt would otherwise send it again by itself when a connection closes before the
// answer, and the backend would create twice what was asked for once; here such a request
// fails as a connection error instead, and the caller decides what the lost answer means.
class HttpClient : public std::enable_shared_from_this<HttpClient>
{
public:
    explicit HttpClient(BaseOptions options);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    BaseOptions &options() noexcept { return m_options; }
    const BaseOptions &options() const noexcept { return m_options; }
    QList<std::shared_ptr<Interceptor>> &interceptors() noexcept { return m_interceptors; }

    // A request over the base options.
    RequestOptions newRequest(QByteArray method, QString path) const;

    // Passes the request through the interceptors, sends it and waits for the answer. Throws
    // HttpClientException.
    QCoro::Task<HttpResponse> fetch(RequestOptions options);

private:
    QCoro::Task<HttpResponse> send(RequestOptions options);

    BaseOptions m_options;
    QList<std::shared_ptr<Interceptor>> m_interceptors;
    std::unique_ptr<QNetworkAccessManager> m_network;
    // For the requests that are not idempotent: it never keeps a connection for later.
    std::unique_ptr<QNetworkAccessManager> m_onceNetwork;
};

} // namespace trovix::api
