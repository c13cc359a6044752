/*
 * Implements the per-resource operations as coroutines. Each one asks the shared HTTP client for a
 * request with a method and a path under /api/v1, adds query parameters, a JSON body or a
 * multipart part, and then awaits a fetch. Operations that expect a record go through
 * detail::fetchRecord, which reads the body as the wire type and copies status, headers, redirects
 * and the request into an ApiResponse. Delete operations return the HttpResponse unread. Ids pass
 * through detail::pathSegment, so an id containing a slash stays inside one path level.
 */
#include "trovix_api/api/apis.h"

namespace trovix::api {

namespace {

// Every list query carries an empty "search" parameter ahead of page and size, both written as
// decimal text; pageQuery(2, 20) yields search=, page=2 and size=20. Negative values are not
// rejected here.
QList<QueryParameter> pageQuery(int page, int size)
{
    return {
        {QStringLiteral("search"), QString()},
        {QStringLiteral("page"), QString::number(page)},
        {QStringLiteral("size"), QString::number(size)},
    };
}

} // namespace

// Every operation copies what it needs before its first suspension, so the API object may be a
// temporary of the calling expression.

UserApi::UserApi(std::shared_ptr<HttpClient> client, const Serializers &serializers)
    : m_client(std::move(client))
    , m_serializers(&serializers)
{ }

QCoro::Task<ApiResponse<PageUser>> UserApi::getUsers(int page, int size) const
{
    // The local shared_ptr keeps the client alive in the coroutine frame across the await,
    // independent of the API object.
    const std::shared_ptr<HttpClient> client = m_client;
    RequestOptions options = client->newRequest("GET", QStringLiteral("/api/v1/app-users"));
    options.queryParameters = pageQuery(page, size);
    co_return co_await detail::fetchRecord<PageUser>(client, std::move(options));
}

QCoro::Task<ApiResponse<User>> UserApi::createUser(UserCreateRequest request) const
{
    const std::shared_ptr<HttpClient> client = m_client;
    RequestOptions options = client->newRequest("POST", QStringLiteral("/api/v1/app-users"));
    // Sets the content type to application/json and writes the body; a write failure throws
    // HttpClientException before anything is sent.
    detail::setJsonBody(options, request);
    co_return co_await detail::fetchRecord<User>(client, std::move(options));
}

QCoro::Task<ApiResponse<User>> UserApi::updateUser(QString id, UserUpdateRequest request) const
{
    const std::shared_ptr<HttpClient> client = m_client;
    // The id becomes a single encoded segment, so "x y" is sent as "x%20y".
    RequestOptions options
        = client->newRequest("PATCH", QStringLiteral("/api/v1/app-users/") + detail::pathSegment(id));
    detail::setJsonBody(options, request);
    co_return co_await detail::fetchRecord<User>(client, std::move(options));
}

QCoro::Task<HttpResponse> UserApi::deleteUser(QString id) const
{
    const std::shared_ptr<HttpClient> client = m_client;
    RequestOptions options
        = client->newRequest("DELETE", QStringLiteral("/api/v1/app-users/") + detail::pathSegment(id));
    // No body reading happens here, so a non-empty or non-JSON answer body does not cause a
    // reading failure.
    co_return co_await client->fetch(std::move(options));
}

// The registry is kept by pointer, so it must outlive this object; getMeasurementSeries uses it
// before the call's first suspension.
MeasurementSeriesApi::MeasurementSeriesApi(std::shared_ptr<HttpClient> client, const Serializers &serializers)
    : m_client(std::move(client))
    , m_serializers(&serializers)
{ }

QCoro::Task<ApiResponse<PageMeasurementSeries>>
MeasurementSeriesApi::getMeasurementSeries(int page, int size, QStringList sort) const
{
    const std::shared_ptr<HttpClient> client = m_client;
    RequestOptions options = client->newRequest("GET", QStringLiteral("/api/v1/measurement-series"));
    options.queryParameters = pageQuery(page, size);
    // The sort parameter is appended after search, page and size. encodeCollectionQueryParameter
    // can throw std::invalid_argument here, before any request is composed further or sent.
    options.queryParameters.append(
        {QStringLiteral("sort"), encodeCollectionQueryParameter(*m_serializers, sort)});
    co_return co_await detail::fetchRecord<PageMeasurementSeries>(client, std::move(options));
}

QCoro::Task<ApiResponse<MeasurementSeries>>
MeasurementSeriesApi::createMeasurementSeries(MeasurementSeriesCreateRequest request) const
{
    const std::shared_ptr<HttpClient> client = m_client;
    RequestOptions options = client->newRequest("POST", QStringLiteral("/api/v1/measurement-series"));
    detail::setJsonBody(options, request);
    co_return co_await detail::fetchRecord<MeasurementSeries>(client, std::move(options));
}

QCoro::Task<HttpResponse> MeasurementSeriesApi::deleteMeasurementSeries(QString id) const
{
    const std::shared_ptr<HttpClient> client = m_client;
    RequestOptions options = client->newRequest(
        "DELETE", QStringLiteral("/api/v1/measurement-series/") + detail::pathSegment(id));
    co_return co_await client->fetch(std::move(options));
}

QCoro::Task<ApiResponse<PageMeasurement>>
MeasurementSeriesApi::getMeasurementSeriesMeasurements(QString id, int size) const
{
    const std::shared_ptr<HttpClient> client = m_client;
    RequestOptions options
        = client->newRequest("GET",
                             QStringLiteral("/api/v1/measurement-series/") + detail::pathSegment(id)
                                 + QStringLiteral("/measurements"));
    // Always asks for page 0, so only the first size entries of the series are fetched.
    options.queryParameters = pageQuery(0, size);
    co_return co_await detail::fetchRecord<PageMeasurement>(client, std::move(options));
}

PartnerApi::PartnerApi(std::shared_ptr<HttpClient> client, const Serializers &serializers)
    : m_client(std::move(client))
    , m_serializers(&serializers)
{ }

QCoro::Task<ApiResponse<PagePartner>> PartnerApi::getPartners(int page, int size) const
{
    const std::shared_ptr<HttpClient> client = m_client;
    RequestOptions options = client->newRequest("GET", QStringLiteral("/api/v1/partners"));
    options.queryParameters = pageQuery(page, size);
    co_return co_await detail::fetchRecord<PagePartner>(client, std::move(options));
}

QCoro::Task<ApiResponse<Partner>> PartnerApi::createPartner(PartnerCreateRequest request) const
{
    const std::shared_ptr<HttpClient> client = m_client;
    RequestOptions options = client->newRequest("POST", QStringLiteral("/api/v1/partners"));
    detail::setJsonBody(options, request);
    co_return co_await detail::fetchRecord<Partner>(client, std::move(options));
}

QCoro::Task<ApiResponse<Partner>> PartnerApi::updatePartner(QString id, PartnerUpdateRequest request) const
{
    const std::shared_ptr<HttpClient> client = m_client;
    RequestOptions options
        = client->newRequest("PATCH", QStringLiteral("/api/v1/partners/") + detail::pathSegment(id));
    detail::setJsonBody(options, request);
    co_return co_await detail::fetchRecord<Partner>(client, std::move(options));
}

QCoro::Task<HttpResponse> PartnerApi::deletePartner(QString id) const
{
    const std::shared_ptr<HttpClient> client = m_client;
    RequestOptions options
        = client->newRequest("DELETE", QStringLiteral("/api/v1/partners/") + detail::pathSegment(id));
    co_return co_await client->fetch(std::move(options));
}

FileApi::FileApi(std::shared_ptr<HttpClient> client, const Serializers &serializers)
    : m_client(std::move(client))
    , m_serializers(&serializers)
{ }

QCoro::Task<ApiResponse<FileUpload>> FileApi::uploadFile(FilePart file) const
{
    const std::shared_ptr<HttpClient> client = m_client;
    RequestOptions options = client->newRequest("POST", QStringLiteral("/api/v1/files"));
    // The body is a multipart form rather than JSON, so setJsonBody is not used. The FilePart is
    // moved into the single part named "file".
    options.contentType = QByteArray("multipart/form-data");
    options.formParts.append({QStringLiteral("file"), std::move(file)});
    // The answer is read as a FileUpload record; an empty answer body leaves data empty.
    co_return co_await detail::fetchRecord<FileUpload>(client, std::move(options));
}

UserProfileApi::UserProfileApi(std::shared_ptr<HttpClient> client)
    : m_client(std::move(client))
{ }

QCoro::Task<HttpResponse> UserProfileApi::deleteUserProfileOfCurrentlyAuthenticatedUser() const
{
    const std::shared_ptr<HttpClient> client = m_client;
    // The request is built and handed to fetch in one expression, since it needs no parameters or
    // body.
    co_return co_await client->fetch(client->newRequest("DELETE", QStringLiteral("/api/v1/user-profile")));
}

} // namespace trovix::api
