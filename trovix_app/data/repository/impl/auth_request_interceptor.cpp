/*
 * Both request paths share currentAccessToken, which asks the AuthRepository from the
 * ServiceLocator for the token. It turns every failure except SignInUnreachableException, and an
 * empty token, into no token. onUnauthorized reads the token back out of the rejected request's
 * Authorization header, so the repository can compare that exact token with the stored session.
 */
#include "data/repository/impl/auth_request_interceptor.h"

#include "data/repository/auth_repository.h"
#include "service_locator.h"
#include "util/logger.h"

#include <QLocale>

namespace {

// The token to send, or none when there is none or asking for it failed.
QCoro::Task<std::optional<QString>> currentAccessToken()
{
    std::optional<QString> token;
    try {
        const std::shared_ptr<AuthRepository> repository = locator<AuthRepository>();
        token = co_await repository->getAccessTokenAndRefreshIfNecessary();
    } catch (const SignInUnreachableException &) {
        // Rethrown so the request fails with that error rather than going out without credentials.
        throw;
    } catch (const std::exception &e) {
        logError() << QStringLiteral("Failed to get an access token, error: ") + QString::fromUtf8(e.what());
        token.reset();
    }
    // An empty string counts as no token, so the request never gets a "Bearer " header with
    // nothing after it.
    if (token && token->isEmpty()) {
        token.reset();
    }
    co_return token;
}

QByteArray acceptLanguage()
{
    return QLocale::languageToCode(QLocale().language()).toUtf8();
}

} // namespace

QCoro::Task<QNetworkRequest> authorizeRequest(QNetworkRequest request)
{
    const std::optional<QString> token = co_await currentAccessToken();
    if (token) {
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
        request.setRawHeader("Accept-Language", acceptLanguage());
    }
    co_return request;
}

QCoro::Task<trovix::api::RequestOptions>
AuthRequestInterceptor::onRequest(trovix::api::RequestOptions options)
{
    const std::optional<QString> token = co_await currentAccessToken();
    if (token) {
        trovix::api::setHeader(options.headers, "Authorization", "Bearer " + token->toUtf8());
        trovix::api::setHeader(options.headers, "Accept-Language", acceptLanguage());
    }
    co_return options;
}

QCoro::Task<bool> AuthRequestInterceptor::onUnauthorized(trovix::api::RequestOptions sent, bool retried)
{
    const std::optional<QByteArray> authorization = trovix::api::headerValue(sent.headers, "Authorization");
    // A request that carried no bearer token was not rejected for a session, so there is nothing
    // to renew and the client does not retry.
    if (!authorization || !authorization->startsWith("Bearer ")) {
        co_return false;
    }
    // 7 is the length of "Bearer ", so only the token itself remains.
    const QString token = QString::fromUtf8(authorization->mid(7));
    const std::shared_ptr<AuthRepository> repository = locator<AuthRepository>();
    // On the retried request's 401 the renewed token was refused as well, so the session is ended
    // and false stops any further retry.
    if (retried) {
        co_await repository->endRejectedSession(token);
        co_return false;
    }
    co_return co_await repository->renewAfterRejection(token);
}
