#pragma once

#include "trovix_api/http/http_client.h"
#include "trovix_api/model/serializers.h"

#include <QStringList>

#include <stdexcept>
#include <type_traits>

namespace trovix::api {

// A list query parameter of `value` in comma-separated form. `value` must be a list of texts;
// anything else throws std::invalid_argument("Invalid value passed to
// encodeCollectionQueryParameter") before any request is made.
template<typename T>
ListQueryParameter encodeCollectionQueryParameter(const Serializers &serializers, const T &value)
{
    if constexpr (std::is_same_v<T, QList<QString>>) {
        if (!serializers.template hasListBuilderFactory<QString>()) {
            throw std::invalid_argument("Invalid value passed to encodeCollectionQueryParameter");
        }
        // Written with the registry as a list of texts: a JSON array of strings.
        const Json written = serializers.serialize(value);
        ListQueryParameter parameter;
        for (const Json &element : written) {
            parameter.values.append(QString::fromStdString(element.get<std::string>()));
        }
        return parameter;
    } else {
        (void)serializers;
        (void)value;
        throw std::invalid_argument("Invalid value passed to encodeCollectionQueryParameter");
    }
}

// The answer of an operation with its record (none when the body was empty) and what the HTTP
// answer said.
template<typename T> struct ApiResponse
{
    std::optional<T> data;
    int statusCode = 0;
    QString statusMessage;
    HttpHeaders headers;
    bool isRedirect = false;
    QList<QUrl> redirects;
    RequestOptions requestOptions;
    QVariantMap extra;
};

namespace detail {

// The id as one percent-encoded path segment ("a/b" becomes "a%2Fb").
QString pathSegment(const QString &id);

// Writes `record` as the request's JSON body; on failure throws the kind-unknown failure with
// the request as composed and nothing is sent.
template<typename T> void setJsonBody(RequestOptions &options, const T &record)
{
    options.contentType = QByteArray("application/json");
    try {
        options.body = QByteArray::fromStdString(Serializers::toJsonText(record));
    } catch (const std::exception &error) {
        throw HttpClientException(HttpFailureKind::unknown, options, std::nullopt, std::current_exception(),
                                  QString::fromUtf8(error.what()),
                                  QStringLiteral("Writing the request body failed"));
    }
}

bool isEmptyBody(const QByteArray &body);

// Reads the answer body as T; throws the kind-unknown failure with the reading error, whose
// text (which record and field could not be read) is also part of the failure's message, so
// that it reaches the log lines of the callers.
template<typename T> std::optional<T> readBody(const HttpResponse &response)
{
    if (isEmptyBody(response.body)) {
        return std::nullopt;
    }
    try {
        if (!response.hasJsonContentType()) {
            throw JsonReadError("The answer is not JSON (content type \""
                                + response.contentType().toStdString() + "\")");
        }
        return Serializers::fromJsonText<T>(
            std::string_view(response.body.constData(), static_cast<std::size_t>(response.body.size())));
    } catch (const std::exception &error) {
        throw HttpClientException(HttpFailureKind::unknown, response.request, response,
                                  std::current_exception(), QString::fromUtf8(error.what()),
                                  QStringLiteral("Reading the answer failed: ")
                                      + QString::fromUtf8(error.what()));
    }
}

template<typename T> ApiResponse<T> makeResponse(HttpResponse response, std::optional<T> data)
{
    ApiResponse<T> result;
    result.data = std::move(data);
    result.statusCode = response.statusCode;
    result.statusMessage = std::move(response.statusMessage);
    result.headers = std::move(response.headers);
    result.isRedirect = response.isRedirect;
    result.redirects = std::move(response.redirects);
    result.requestOptions = std::move(response.request);
    result.extra = std::move(response.extra);
    return result;
}

template<typename T>
QCoro::Task<ApiResponse<T>> fetchRecord(std::shared_ptr<HttpClient> client, RequestOptions options)
{
    HttpResponse response = co_await client->fetch(std::move(options));
    std::optional<T> data = readBody<T>(response);
    co_return makeResponse<T>(std::move(response), std::move(data));
}

} // namespace detail

} // namespace trovix::api
