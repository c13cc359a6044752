/*
 * Creates one HttpClient from the base URL and fixed time-outs, appends the interceptors to it in
 * order, and hands out API objects that share that client and the shared registry.
 */
#include "trovix_api/trovix_api.h"

namespace trovix::api {

QString TrovixApi::defaultBaseUrl()
{
    return QStringLiteral(TROVIX_API_DEFAULT_BASE_URL);
}

// BaseOptions takes the base URL, the 5 s connect time-out, the 3 s receive time-out, then an
// empty optional.
TrovixApi::TrovixApi(QList<std::shared_ptr<Interceptor>> interceptors, QString baseUrl)
    : m_serializers(&standardSerializers())
    , m_client(std::make_shared<HttpClient>(
          BaseOptions {std::move(baseUrl), std::chrono::seconds(5), std::chrono::seconds(3), std::nullopt}))
{
    // The list is taken by value, so each pointer is moved out of this copy.
    for (std::shared_ptr<Interceptor> &interceptor : interceptors) {
        m_client->interceptors().append(std::move(interceptor));
    }
}

FileApi TrovixApi::getFileApi() const
{
    return FileApi(m_client, *m_serializers);
}

MeasurementSeriesApi TrovixApi::getMeasurementSeriesApi() const
{
    return MeasurementSeriesApi(m_client, *m_serializers);
}

PartnerApi TrovixApi::getPartnerApi() const
{
    return PartnerApi(m_client, *m_serializers);
}

UserApi TrovixApi::getUserApi() const
{
    return UserApi(m_client, *m_serializers);
}

UserProfileApi TrovixApi::getUserProfileApi() const
{
    // Unlike the other APIs, this one is given only the client and no registry.
    return UserProfileApi(m_client);
}

} // namespace trovix::api
