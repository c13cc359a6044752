/*
 * Copies the authorization and language headers that authorizeRequest() sets into the REST
 * client's request options.
 */
#include "data/repository/impl/auth_api_interceptor.h"

#include "data/repository/impl/auth_request_interceptor.h"

QCoro::Task<trovix::api::RequestOptions> AuthApiInterceptor::onRequest(trovix::api::RequestOptions options)
{
    // An empty request holds only the headers that authorizeRequest() adds.
    QNetworkRequest probe;
    const QNetworkRequest authorized = co_await authorizeRequest(probe);
    for (const char *name : {"Authorization", "Accept-Language"}) {
        if (authorized.hasRawHeader(name)) {
            trovix::api::setHeader(options.headers, name, authorized.rawHeader(name));
        }
    }
    co_return options;
}
