#pragma once

#include "support/backend_fixture.h"
#include "trovix_api/trovix_api.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace testsupport {

// Puts a fixed bearer token (minted by the fixture) on every request, the way the sign-in's
// interceptor does for a signed-in user.
class BearerInterceptor : public trovix::api::Interceptor
{
public:
    explicit BearerInterceptor(QString token)
        : token(std::move(token))
    { }
    QCoro::Task<trovix::api::RequestOptions> onRequest(trovix::api::RequestOptions options) override
    {
        trovix::api::setHeader(options.headers, "Authorization", "Bearer " + token.toUtf8());
        trovix::api::setHeader(options.headers, "Accept-Language", "en");
        co_return options;
    }
    QString token;
};

// The REST client against the fixture, signed in as `login`, with the application's 30 s.
inline std::shared_ptr<trovix::api::TrovixApi> fixtureApi(BackendFixture &fixture, const QString &login)
{
    auto api = std::make_shared<trovix::api::TrovixApi>(
        QList<std::shared_ptr<trovix::api::Interceptor>> {
            std::make_shared<BearerInterceptor>(fixture.mintToken(login))},
        fixture.apiUrl());
    api->httpClient()->options().receiveTimeout = std::chrono::seconds(30);
    return api;
}

// The fixture's logged requests of `method` whose path starts with `pathPrefix`.
inline QJsonArray requestsTo(BackendFixture &fixture, const QString &method, const QString &pathPrefix)
{
    QJsonArray matching;
    for (const QJsonValue &value : fixture.requests()) {
        const QJsonObject request = value.toObject();
        if (request.value(QLatin1String("method")).toString() == method
            && request.value(QLatin1String("path")).toString().startsWith(pathPrefix)) {
            matching.append(request);
        }
    }
    return matching;
}

} // namespace testsupport
