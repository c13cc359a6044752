#pragma once

#include "trovix_api/http/http_client.h"

// The REST client's side of the request authorisation: every request of TrovixApi (the image
// download included) gets the "Authorization" and "Accept-Language" headers that
// authorizeRequest() decides on, or neither when no token results.
class AuthApiInterceptor : public trovix::api::Interceptor
{
public:
    QCoro::Task<trovix::api::RequestOptions> onRequest(trovix::api::RequestOptions options) override;
};
