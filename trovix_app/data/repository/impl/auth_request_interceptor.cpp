#include "data/repository/impl/auth_request_interceptor.h"

#include "data/repository/auth_repository.h"
#include "service_locator.h"
#include "util/logger.h"

#include <QLocale>

QCoro::Task<QNetworkRequest> authorizeRequest(QNetworkRequest request)
{
    std::optional<QString> token;
    try {
        const std::shared_ptr<AuthRepository> repository = locator<AuthRepository>();
        token = co_await repository->getAccessTokenAndRefreshIfNecessary();
    } catch (const std::exception &e) {
        logError() << QStringLiteral("Failed to get an access token, error: ") + QString::fromUtf8(e.what());
        token.reset();
    }
    if (token && !token->isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
        request.setRawHeader("Accept-Language", QLocale::languageToCode(QLocale().language()).toUtf8());
    }
    co_return request;
}
