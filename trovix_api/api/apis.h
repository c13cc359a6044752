#pragma once

// The five API classes of the backend, one per resource. Each is a small value over the shared
// HTTP client (and the registry); the operations send one request under "/api/v1" and read the
// answer as a wire record. Failures are HttpClientException.

#include "trovix_api/api/api_util.h"
#include "trovix_api/http/http_client.h"
#include "trovix_api/model/page_records.h"
#include "trovix_api/model/serializers.h"

#include <QCoroTask>

#include <memory>

namespace trovix::api {

class UserApi
{
public:
    UserApi(std::shared_ptr<HttpClient> client, const Serializers &serializers);

    // GET /api/v1/app-users?search=&page=&size=
    QCoro::Task<ApiResponse<PageUser>> getUsers(int page, int size) const;
    // POST /api/v1/app-users
    QCoro::Task<ApiResponse<User>> createUser(UserCreateRequest request) const;
    // PATCH /api/v1/app-users/{id}
    QCoro::Task<ApiResponse<User>> updateUser(QString id, UserUpdateRequest request) const;
    // DELETE /api/v1/app-users/{id}
    QCoro::Task<HttpResponse> deleteUser(QString id) const;

    const std::shared_ptr<HttpClient> &httpClient() const noexcept { return m_client; }

private:
    std::shared_ptr<HttpClient> m_client;
    const Serializers *m_serializers;
};

class MeasurementSeriesApi
{
public:
    MeasurementSeriesApi(std::shared_ptr<HttpClient> client, const Serializers &serializers);

    // GET /api/v1/measurement-series?search=&page=&size=&sort= (sort elements comma-joined)
    QCoro::Task<ApiResponse<PageMeasurementSeries>> getMeasurementSeries(int page, int size,
                                                                         QStringList sort) const;
    // POST /api/v1/measurement-series
    QCoro::Task<ApiResponse<MeasurementSeries>>
    createMeasurementSeries(MeasurementSeriesCreateRequest request) const;
    // DELETE /api/v1/measurement-series/{id}
    QCoro::Task<HttpResponse> deleteMeasurementSeries(QString id) const;
    // GET /api/v1/measurement-series/{id}/measurements?search=&page=0&size=
    QCoro::Task<ApiResponse<PageMeasurement>> getMeasurementSeriesMeasurements(QString id, int size) const;

    const std::shared_ptr<HttpClient> &httpClient() const noexcept { return m_client; }

private:
    std::shared_ptr<HttpClient> m_client;
    const Serializers *m_serializers;
};

class PartnerApi
{
public:
    PartnerApi(std::shared_ptr<HttpClient> client, const Serializers &serializers);

    // GET /api/v1/partners?search=&page=&size=
    QCoro::Task<ApiResponse<PagePartner>> getPartners(int page, int size) const;
    // POST /api/v1/partners
    QCoro::Task<ApiResponse<Partner>> createPartner(PartnerCreateRequest request) const;
    // PATCH /api/v1/partners/{id}
    QCoro::Task<ApiResponse<Partner>> updatePartner(QString id, PartnerUpdateRequest request) const;
    // DELETE /api/v1/partners/{id}
    QCoro::Task<HttpResponse> deletePartner(QString id) const;

    const std::shared_ptr<HttpClient> &httpClient() const noexcept { return m_client; }

private:
    std::shared_ptr<HttpClient> m_client;
    const Serializers *m_serializers;
};

class FileApi
{
public:
    FileApi(std::shared_ptr<HttpClient> client, const Serializers &serializers);

    // POST /api/v1/files, a multipart form with the one part "file".
    QCoro::Task<ApiResponse<FileUpload>> uploadFile(FilePart file) const;

    const std::shared_ptr<HttpClient> &httpClient() const noexcept { return m_client; }

private:
    std::shared_ptr<HttpClient> m_client;
    const Serializers *m_serializers;
};

class UserProfileApi
{
public:
    explicit UserProfileApi(std::shared_ptr<HttpClient> client);

    // DELETE /api/v1/user-profile
    QCoro::Task<HttpResponse> deleteUserProfileOfCurrentlyAuthenticatedUser() const;

    const std::shared_ptr<HttpClient> &httpClient() const noexcept { return m_client; }

private:
    std::shared_ptr<HttpClient> m_client;
};

} // namespace trovix::api
