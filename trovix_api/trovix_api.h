#pragma once

// The backend's REST client: one HTTP client and the registry, shared by the API objects it
// hands out.

#include "trovix_api/api/apis.h"
#include "trovix_api/http/http_client.h"
#include "trovix_api/model/serializers.h"

#include <QList>
#include <QString>

#include <memory>

namespace trovix::api {

class TrovixApi
{
public:
    // The backend's base URL of this build.
    static QString defaultBaseUrl();

    // Base options: `baseUrl`, connect time-out 5 s, receive time-out 3 s (the application
    // raises it to 30 s). The interceptors run in the given order before every request.
    explicit TrovixApi(QList<std::shared_ptr<Interceptor>> interceptors = {},
                       QString baseUrl = defaultBaseUrl());

    const std::shared_ptr<HttpClient> &httpClient() const noexcept { return m_client; }
    const Serializers &serializers() const noexcept { return *m_serializers; }

    // A new API object at every call, all over the one HTTP client.
    FileApi getFileApi() const;
    MeasurementSeriesApi getMeasurementSeriesApi() const;
    PartnerApi getPartnerApi() const;
    UserApi getUserApi() const;
    UserProfileApi getUserProfileApi() const;

private:
    const Serializers *m_serializers;
    std::shared_ptr<HttpClient> m_client;
};

} // namespace trovix::api
