/*
 * Builds the application's HttpException from a message and optional status, or from the HTTP
 * client's failure, and fixes the what() text once, at construction.
 */
#include "exceptions/http_exception.h"

#include "trovix_api/http/http_client.h"

// m_what is declared after m_message, so it is initialised after it and toString() already sees
// the moved message.
HttpException::HttpException(std::optional<QString> message, std::optional<int> statusCode)
    : m_message(std::move(message))
    , m_statusCode(statusCode)
    , m_what(toString().toStdString())
{ }

HttpException HttpException::fromClientError(const trovix::api::HttpClientException &error)
{
    std::optional<int> status;
    if (error.response()) {
        status = error.response()->statusCode;
    }
    HttpException converted(error.message(), status);
    // The constructor takes no never-sent flag, so it is copied from the client error after
    // construction.
    converted.m_neverSent = error.neverSent();
    return converted;
}

QString HttpException::toString() const
{
    return QStringLiteral("HttpException: ") + (m_message ? *m_message : QStringLiteral("null"));
}
