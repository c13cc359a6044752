/*
 * Turns each backend operation into one REST exchange: a request is built from the caller's
 * values, the exchange runs through guarded(), or through recordOf() when a record is needed, and
 * the answer is mapped to the app's types. guarded() is where failures of the HTTP client become
 * HttpException, and requireData() is where a 2xx answer without a body becomes
 * MissingAnswerBodyError, so these two kinds of failure stay apart for callers. Each call asks
 * m_api for a fresh API object, and the only state kept between calls is m_api.
 */
#include "data/data_provider/impl/backend_data_provider_impl.h"

#include "exceptions/http_exception.h"
#include "extensions/api_extensions.h"
#include "service_locator.h"
#include "util/image_files.h"

#include <limits>

namespace api = trovix::api;

namespace {

// The record of a 2xx answer; an answer without one fails (not as HttpException).
template<typename T> T requireData(api::ApiResponse<T> response, const char *what)
{
    // An empty optional means the backend answered without a body. This is thrown outside
    // guarded(), so it never turns into HttpException.
    if (!response.data) {
        throw MissingAnswerBodyError(std::string("The backend answered without ") + what);
    }
    // Moves the record out of the response, because the response is consumed here.
    return std::move(*response.data);
}

// One exchange with the backend: awaits `call` and yields its answer; a failure of the HTTP
// client becomes HttpException. The caller starts `call` from named values and hands it over by
// name: GCC 12 may destroy a temporary inside a co_await expression twice.
template<typename T> QCoro::Task<T> guarded(QCoro::Task<T> call)
{
    // Only HttpClientException is translated. Any other exception from `call`, such as a parse
    // failure in the client, passes through unchanged.
    try {
        T answer = co_await std::move(call);
        co_return answer;
    } catch (const api::HttpClientException &error) {
        throw HttpException::fromClientError(error);
    }
}

// The record of one exchange (see guarded()); an answer without one fails with
// MissingAnswerBodyError naming `what`.
template<typename Record>
QCoro::Task<Record> recordOf(QCoro::Task<api::ApiResponse<Record>> call, const char *what)
{
    // The exchange is kept in a named task for the same reason given at guarded().
    QCoro::Task<api::ApiResponse<Record>> exchange = guarded(std::move(call));
    api::ApiResponse<Record> response = co_await std::move(exchange);
    // requireData runs after guarded() has finished, so its error is not rewritten as
    // HttpException.
    Record record = requireData(std::move(response), what);
    co_return record;
}

template<typename E> std::optional<E> enumByName(const QString &name)
{
    // The match is exact and case-sensitive against the generated names. Nothing is trimmed or
    // case-folded.
    const std::string text = name.toStdString();
    for (std::size_t i = 0; i < api::EnumInfo<E>::names.size(); ++i) {
        if (api::EnumInfo<E>::names[i] == text) {
            // The name's position in EnumInfo<E>::names becomes the enumerator: a match at index 2
            // yields static_cast<E>(2).
            return static_cast<E>(i);
        }
    }
    // No matching name yields nullopt, and callers then leave the field unset.
    return std::nullopt;
}

template<typename E> std::optional<E> roleByWireText(const QString &role)
{
    // Exact comparison with no trimming: " ROLE_TENANT_ADMIN" or "role_tenant_admin" maps to
    // nothing.
    if (role == u"ROLE_TENANT_ADMIN") {
        return E::ADMIN;
    }
    if (role == u"ROLE_TENANT_USER") {
        return E::USER;
    }
    return std::nullopt;
}

// The fields both partner requests take, each set when `values` holds it; a type the backend
// does not name is left out.
template<typename TypeEnum, typename Builder, typename Values>
void setPartnerFields(Builder &b, const Values &values)
{
    // Each field is optional in `values`; an absent one is not set on the builder, so the request
    // omits it.
    if (values.number) {
        b.number(*values.number);
    }
    if (values.name) {
        b.name(*values.name);
    }
    if (values.type) {
        // The app's type is first turned into its API text by apiValue, then looked up by name. A
        // text the generated enum lacks silently drops the type.
        if (const std::optional<TypeEnum> type = enumByName<TypeEnum>(apiValue(*values.type))) {
            b.type(*type);
        }
    }
    if (values.uId) {
        b.uId(*values.uId);
    }
    if (values.street) {
        b.street(*values.street);
    }
    if (values.zip) {
        b.zip(*values.zip);
    }
    if (values.city) {
        b.city(*values.city);
    }
    if (values.country) {
        b.country(*values.country);
    }
}

} // namespace

QString uploadFileExtension(const QString &mimeType)
{
    // Normalised before matching: " Image/JPEG " becomes "image/jpeg" and yields "jpg".
    const QString type = mimeType.trimmed().toLower();
    if (type == u"image/png") {
        return QStringLiteral("png");
    }
    if (type == u"image/jpeg") {
        return QStringLiteral("jpg");
    }
    // An empty type skips the platform lookup and goes straight to the error.
    const QString extension = type.isEmpty() ? QString() : ImageFiles::extensionForMimeType(type);
    if (extension.isEmpty()) {
        // The message quotes the caller's text as given, before trimming and lowercasing.
        throw std::invalid_argument("Can not determine file extension based on mimetype "
                                    + mimeType.toStdString());
    }
    return extension;
}

std::optional<api::UserCreateRequestRoleEnum> userCreateRole(const QString &role)
{
    return roleByWireText<api::UserCreateRequestRoleEnum>(role);
}

std::optional<api::UserUpdateRequestRoleEnum> userUpdateRole(const QString &role)
{
    return roleByWireText<api::UserUpdateRequestRoleEnum>(role);
}

// A null client falls back to the TrovixApi registered with the service locator.
BackendDataProviderImpl::BackendDataProviderImpl(std::shared_ptr<api::TrovixApi> client)
    : m_api(client ? std::move(client) : locator<api::TrovixApi>())
{ }

// Every operation builds its request first (so a record that misses a required value fails
// unchanged), then runs the exchange through guarded() or recordOf(), where a failure of the
// HTTP client becomes HttpException, and maps the record it yields.

QCoro::Task<api::PageMeasurementSeries> BackendDataProviderImpl::getMeasurementSeriesPage(int page, int size)
{
    const api::MeasurementSeriesApi series = m_api->getMeasurementSeriesApi();
    // No temporaries in the awaiting expression: GCC 12 mishandles their lifetime there.
    QStringList sort {QStringLiteral("createdOn,desc")};
    // The sort list is moved in so that no temporary is created inside the awaiting expression.
    auto call = series.getMeasurementSeries(page, size, std::move(sort));
    co_return co_await recordOf(std::move(call), "a page of measurement series");
}

QCoro::Task<api::MeasurementSeries> BackendDataProviderImpl::createMeasurementSeries(MeasurementSeries series,
                                                                                     QString name)
{
    // Each app measurement is converted in order, so the created series keeps the caller's
    // ordering.
    QList<api::MeasurementCreateRequest> measurements;
    measurements.reserve(series.measurements.size());
    for (const Measurement &measurement : std::as_const(series.measurements)) {
        measurements.append(ApiExtensions::toCreateRequest(measurement));
    }
    // Built before any exchange, so a builder failure reaches the caller unchanged and nothing is
    // sent.
    api::MeasurementSeriesCreateRequest request([&](api::MeasurementSeriesCreateRequestBuilder &b) {
        b.name(name);
        b.measurements(std::move(measurements));
    });
    const api::MeasurementSeriesApi seriesApi = m_api->getMeasurementSeriesApi();
    auto call = seriesApi.createMeasurementSeries(std::move(request));
    // From here on the request is on its way: a failure to read the answer does not tell
    // whether the series was created.
    std::optional<api::MeasurementSeries> created;
    try {
        // The result is stored in an optional so that it can be moved out after the try block.
        created.emplace(co_await recordOf(std::move(call), "the created measurement series"));
    } catch (const HttpException &) {
        // HttpException already describes the failed exchange and passes on unchanged.
        throw;
    } catch (const MissingAnswerBodyError &) {
        // MissingAnswerBodyError is a std::runtime_error, so this clause must come before the
        // std::exception one; otherwise the missing body would be reported as
        // UnreadableAnswerError.
        throw;
    } catch (const std::exception &error) {
        // Any other error, such as an answer that did not parse into a record, becomes
        // UnreadableAnswerError with the original text appended.
        throw UnreadableAnswerError(std::string("The backend's answer to the created measurement series "
                                                "could not be read: ")
                                    + error.what());
    }
    co_return std::move(*created);
}

QCoro::Task<> BackendDataProviderImpl::deleteMeasurementSeries(QString id)
{
    const api::MeasurementSeriesApi series = m_api->getMeasurementSeriesApi();
    auto call = series.deleteMeasurementSeries(std::move(id));
    // No record is needed, so only guarded() runs and an empty body is accepted.
    co_await guarded(std::move(call));
}

QCoro::Task<QList<api::Measurement>> BackendDataProviderImpl::getMeasurementSeriesMeasurements(QString id)
{
    const api::MeasurementSeriesApi series = m_api->getMeasurementSeriesApi();
    // Asks for a single page of the largest int size, so that the whole series fits on page 0.
    auto call = series.getMeasurementSeriesMeasurements(std::move(id), std::numeric_limits<int>::max());
    const api::PageMeasurement page = co_await recordOf(std::move(call), "a page of measurements");
    // A partial list is refused here rather than returned as if it were the whole series.
    if (!api::holdsWholeList(page)) {
        throw std::runtime_error("The backend answered only a part of the series' measurements");
    }
    co_return *page.content();
}

QCoro::Task<api::FileUpload> BackendDataProviderImpl::uploadFile(QByteArray bytes, QString mimeType)
{
    // The extension is resolved before any API object is touched, so an unknown type throws with
    // nothing sent. For example, "image/png" gives the name "upload.png". The type is sent as its
    // UTF-8 bytes, untrimmed.
    api::FilePart file {std::move(bytes), QStringLiteral("upload.") + uploadFileExtension(mimeType),
                        mimeType.toUtf8()};
    const api::FileApi files = m_api->getFileApi();
    auto call = files.uploadFile(std::move(file));
    co_return co_await recordOf(std::move(call), "the stored file");
}

QCoro::Task<QByteArray> BackendDataProviderImpl::getImage(QString id)
{
    const std::shared_ptr<api::HttpClient> client = m_api->httpClient();
    // On the REST client's HTTP client, so the interceptor adds the token and the language.
    api::RequestOptions request
        = client->newRequest("GET", QStringLiteral("/api/v1/files/image/") + api::detail::pathSegment(id));
    request.receiveTimeout = imageReceiveTimeout;
    auto call = client->fetch(std::move(request));
    // Runs through guarded() but not requireData(): the raw body is returned even when it is
    // empty.
    api::HttpResponse response = co_await guarded(std::move(call));
    co_return std::move(response.body);
}

QCoro::Task<std::pair<QList<api::User>, PageInfo>> BackendDataProviderImpl::getUsers(int page, int size)
{
    const api::UserApi users = m_api->getUserApi();
    auto call = users.getUsers(page, size);
    const api::PageUser answer = co_await recordOf(std::move(call), "a page of users");
    // Missing content yields an empty list. pageInfoFromPage throws when a non-last page has no
    // number.
    co_return std::pair {answer.content().value_or(QList<api::User> {}), pageInfoFromPage(answer)};
}

QCoro::Task<api::User> BackendDataProviderImpl::createUser(UserCreateValues values)
{
    // An unmapped role leaves `role` empty, and the builder below then misses it.
    const std::optional<api::UserCreateRequestRoleEnum> role = userCreateRole(values.role);
    // Without a mapped role the request misses its required role and fails here, unsent.
    api::UserCreateRequest request([&](api::UserCreateRequestBuilder &b) {
        // tenantId and email are always set, even when empty.
        b.tenantId(values.tenantId);
        b.email(values.email);
        if (role) {
            b.role(*role);
        }
    });
    const api::UserApi users = m_api->getUserApi();
    auto call = users.createUser(std::move(request));
    co_return co_await recordOf(std::move(call), "the created user");
}

QCoro::Task<api::User> BackendDataProviderImpl::updateUser(UserUpdateValues values)
{
    const std::optional<api::UserUpdateRequestRoleEnum> role = userUpdateRole(values.role);
    api::UserUpdateRequest request([&](api::UserUpdateRequestBuilder &b) {
        b.tenantId(values.tenantId);
        // An unmapped role is simply omitted, so the backend keeps the user's current role.
        if (role) {
            b.role(*role);
        }
        // active is always sent, so it is set to true or false on every update.
        b.active(values.active);
    });
    const api::UserApi users = m_api->getUserApi();
    // The id goes into the request path and is not part of the body.
    auto call = users.updateUser(std::move(values.id), std::move(request));
    co_return co_await recordOf(std::move(call), "the updated user");
}

QCoro::Task<> BackendDataProviderImpl::deleteUser(QString id)
{
    const api::UserApi users = m_api->getUserApi();
    auto call = users.deleteUser(std::move(id));
    co_await guarded(std::move(call));
}

QCoro::Task<std::pair<QList<Partner>, PageInfo>> BackendDataProviderImpl::getPartners(int page, int size)
{
    const api::PartnerApi partners = m_api->getPartnerApi();
    auto call = partners.getPartners(page, size);
    const api::PagePartner answer = co_await recordOf(std::move(call), "a page of partners");
    QList<Partner> mapped;
    // A page without content maps to an empty list, yet its paging answer is still computed.
    if (answer.content()) {
        mapped.reserve(answer.content()->size());
        for (const api::Partner &partner : *answer.content()) {
            mapped.append(ApiExtensions::partnerFromApi(partner));
        }
    }
    co_return std::pair {std::move(mapped), pageInfoFromPage(answer)};
}

QCoro::Task<Partner> BackendDataProviderImpl::createPartner(PartnerCreateValues values)
{
    api::PartnerCreateRequest request([&](api::PartnerCreateRequestBuilder &b) {
        setPartnerFields<api::PartnerCreateRequestTypeEnum>(b, values);
        // userId exists only on create requests, which is why it is set outside setPartnerFields.
        if (values.userId) {
            b.userId(*values.userId);
        }
    });
    const api::PartnerApi partners = m_api->getPartnerApi();
    auto call = partners.createPartner(std::move(request));
    const api::Partner created = co_await recordOf(std::move(call), "the created partner");
    co_return ApiExtensions::partnerFromApi(created);
}

QCoro::Task<Partner> BackendDataProviderImpl::updatePartner(PartnerUpdateValues values)
{
    api::PartnerUpdateRequest request([&](api::PartnerUpdateRequestBuilder &b) {
        // The same optional fields as for create, minus userId. A field left unset is not sent.
        setPartnerFields<api::PartnerUpdateRequestTypeEnum>(b, values);
    });
    const api::PartnerApi partners = m_api->getPartnerApi();
    auto call = partners.updatePartner(std::move(values.id), std::move(request));
    const api::Partner updated = co_await recordOf(std::move(call), "the updated partner");
    co_return ApiExtensions::partnerFromApi(updated);
}

QCoro::Task<> BackendDataProviderImpl::deletePartner(QString id)
{
    const api::PartnerApi partners = m_api->getPartnerApi();
    auto call = partners.deletePartner(std::move(id));
    // Like the other deletes, this succeeds on any 2xx answer, with or without a body.
    co_await guarded(std::move(call));
}
