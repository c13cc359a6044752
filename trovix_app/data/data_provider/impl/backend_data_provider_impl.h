#pragma once

#include "data/data_provider/backend_data_provider.h"

#include "trovix_api/trovix_api.h"

#include <chrono>
#include <memory>
#include <stdexcept>

// The paging answer of a backend page: the next page is 0 after the last one, else the page's
// number plus 1. A page that is not the last and has no number cannot be continued: throws
// std::runtime_error.
template<typename Page> PageInfo pageInfoFromPage(const Page &page)
{
    if (page.last().value_or(false)) {
        return PageInfo {0, true};
    }
    if (!page.number()) {
        throw std::runtime_error("The backend's page is not the last one and has no number");
    }
    return PageInfo {static_cast<int>(*page.number() + 1), false};
}

// The backend answered 2xx without the record the operation needs.
class MissingAnswerBodyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The extension of an uploaded file's name: "png" and "jpg" for the two picture types, the
// platform's registered extension for others. Throws std::invalid_argument ("Can not determine
// file extension based on mimetype <type>") when there is none.
QString uploadFileExtension(const QString &mimeType);

// The request role of a role's wire text: ADMIN for "ROLE_TENANT_ADMIN", USER for
// "ROLE_TENANT_USER", none for anything else.
std::optional<trovix::api::UserCreateRequestRoleEnum> userCreateRole(const QString &role);
std::optional<trovix::api::UserUpdateRequestRoleEnum> userUpdateRole(const QString &role);

// BackendDataProvider over the REST client. It holds nothing but the client and asks it for a
// fresh API object on every call; failures of the HTTP client become HttpException.
class BackendDataProviderImpl : public BackendDataProvider
{
public:
    static constexpr std::chrono::milliseconds imageReceiveTimeout {5000};

    // Without an argument the client is the registered TrovixApi.
    explicit BackendDataProviderImpl(std::shared_ptr<trovix::api::TrovixApi> api = nullptr);

    QCoro::Task<trovix::api::PageMeasurementSeries> getMeasurementSeriesPage(int page, int size) override;
    QCoro::Task<trovix::api::MeasurementSeries> createMeasurementSeries(MeasurementSeries series,
                                                                        QString name) override;
    QCoro::Task<> deleteMeasurementSeries(QString id) override;
    QCoro::Task<QList<trovix::api::Measurement>> getMeasurementSeriesMeasurements(QString id) override;
    QCoro::Task<trovix::api::FileUpload> uploadFile(QByteArray bytes, QString mimeType) override;
    QCoro::Task<QByteArray> getImage(QString id) override;

    QCoro::Task<std::pair<QList<trovix::api::User>, PageInfo>> getUsers(int page, int size) override;
    QCoro::Task<trovix::api::User> createUser(UserCreateValues values) override;
    QCoro::Task<trovix::api::User> updateUser(UserUpdateValues values) override;
    QCoro::Task<> deleteUser(QString id) override;

    QCoro::Task<std::pair<QList<Partner>, PageInfo>> getPartners(int page, int size) override;
    QCoro::Task<Partner> createPartner(PartnerCreateValues values) override;
    QCoro::Task<Partner> updatePartner(PartnerUpdateValues values) override;
    QCoro::Task<> deletePartner(QString id) override;

    const std::shared_ptr<trovix::api::TrovixApi> &api() const noexcept { return m_api; }

private:
    std::shared_ptr<trovix::api::TrovixApi> m_api;
};
