#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace trovix::api {
class HttpClientException;
}

// A failed exchange with the backend as the application sees it: the HTTP client's description
// of the failure and, when the backend answered, the HTTP status. Callers decide by the status
// (a removal answered with 404 or 403 counts as done). what() is "HttpException: " followed by
// the message, or by "null" when there is none.
class HttpException : public std::exception
{
public:
    explicit HttpException(std::optional<QString> message = std::nullopt,
                           std::optional<int> statusCode = std::nullopt);

    // The message of the client's failure and the status of the answer it carries, if any.
    static HttpException fromClientError(const trovix::api::HttpClientException &error);

    const std::optional<QString> &message() const noexcept { return m_message; }
    const std::optional<int> &statusCode() const noexcept { return m_statusCode; }
    // True when the request cannot have reached the backend (never handed to the network, or
    // no connection could be made before any of it went out).
    bool neverSent() const noexcept { return m_neverSent; }

    QString toString() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    std::optional<QString> m_message;
    std::optional<int> m_statusCode;
    std::string m_what;
    bool m_neverSent = false;
};
