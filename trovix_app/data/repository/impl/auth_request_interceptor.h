#pragma once

#include "trovix_api/http/http_client.h"

#include <QCoroTask>
#include <QNetworkRequest>

// What the REST client does to every request before it is sent: asks the session for a token
// (which may renew it or start the browser sign-in, serialised by the sign-in lock) and, when
// one comes, sets "Authorization: Bearer <token>" and "Accept-Language" with the formatting
// language ("en", "de"). Without a token, or when the token operation itself fails (a locked
// credential store), the request goes out without either header: the two never travel apart.
// When the session could not be renewed because the sign-in service cannot be reached, the
// request is not sent: it fails with that message.
//
// A 401 of the backend to a request that carried a token renews the session once and sends the
// request again; a second 401 ends the session.
// The AuthRepository is looked up for each request: the REST client is created before it.
QCoro::Task<QNetworkRequest> authorizeRequest(QNetworkRequest request);

// The same for the REST client's own requests: the interceptor TrovixApi is created with.
class AuthRequestInterceptor final : public trovix::api::Interceptor
{
public:
    QCoro::Task<trovix::api::RequestOptions> onRequest(trovix::api::RequestOptions options) override;
    QCoro::Task<bool> onUnauthorized(trovix::api::RequestOptions sent, bool retried) override;
};
