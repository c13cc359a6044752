#include "data/repository/impl/auth_repository_impl.h"

#include "auth/jwt.h"
#include "auth/openid_io_auth_manager.h"
#include "data/data_provider/storage_data_provider.h"
#include "env.h"
#include "service_locator.h"
#include "trovix_api/model/serializers.h"
#include "util/logger.h"

#include <QCoroTimer>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>

#include <nlohmann/json.hpp>

namespace {

constexpr int signInTries = 3;

QString describe(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QDateTime utcNow()
{
    return QDateTime::currentDateTimeUtc();
}

} // namespace

AuthRepositoryImpl::AuthRepositoryImpl()
    : AuthRepositoryImpl(Options {locator<StorageDataProvider>(),
                                  OpenIdIOAuthManager::shared(),
                                  env().oAuthConfig,
                                  env().apiBaseUrl,
                                  {},
                                  {},
                                  {}})
{ }

AuthRepositoryImpl::AuthRepositoryImpl(Options options)
    : m_options(std::move(options))
    , m_http(std::make_unique<QNetworkAccessManager>())
    , m_openId(m_options.oAuthConfig.clientId, m_options.oAuthConfig.issuerUrl, m_options.timeouts)
{
    if (!m_options.now) {
        m_options.now = utcNow;
    }
    if (!m_options.readUserProfile) {
        m_options.readUserProfile = &AuthRepositoryImpl::readUserProfileJson;
    }
    while (m_options.apiBaseUrl.endsWith(QLatin1Char('/'))) {
        m_options.apiBaseUrl.chop(1);
    }
}

AuthRepositoryImpl::~AuthRepositoryImpl() = default;

UserProfile AuthRepositoryImpl::readUserProfileJson(const QByteArray &body)
{
    const nlohmann::json json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!json.is_object()) {
        throw std::runtime_error("The user profile is not a JSON object");
    }
    auto text = [&json](const char *key, bool required) -> QString {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null()) {
            if (required) {
                throw std::runtime_error(std::string("The user profile has no \"") + key + "\"");
            }
            return {};
        }
        if (!it->is_string()) {
            throw std::runtime_error(std::string("The user profile's \"") + key + "\" is not a string");
        }
        return QString::fromStdString(it->get<std::string>());
    };
    UserProfile profile {text("id", true), text("email", false), text("firstName", false),
                         text("lastName", false)};
    // The roles decide what the user may administer; an entry that is not a valid role
    // definition makes the whole profile invalid rather than silently dropping a role.
    if (const auto roles = json.find("roleDefinitions"); roles != json.end() && !roles->is_null()) {
        if (!roles->is_array()) {
            throw std::runtime_error("The user profile's \"roleDefinitions\" is not a list");
        }
        for (const nlohmann::json &role : *roles) {
            profile.roleDefinitions.append(
                trovix::api::Serializers::fromJsonText<trovix::api::TenantAuthority>(role.dump()));
        }
    }
    return profile;
}

std::optional<QString> AuthRepositoryImpl::tenantIdOfUser() const
{
    if (!m_userProfile || m_userProfile->roleDefinitions.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<QString> &tenantId = m_userProfile->roleDefinitions.first().tenantId();
    return tenantId;
}

void AuthRepositoryImpl::_updateUserProfile(std::optional<UserProfile> profile)
{
    m_userProfile = profile;
    Q_EMIT userStream(profile);
}

QCoro::Task<std::optional<TokenData>> AuthRepositoryImpl::_promptForAuthentication()
{
    QPointer<AuthRepositoryImpl> self(this);
    const std::shared_ptr<AuthManager> manager = m_options.authManager;
    const std::chrono::milliseconds retryDelay = m_options.retryDelay;
    for (int attempt = 1; attempt <= signInTries; ++attempt) {
        logDebug() << QStringLiteral("Trying to authenticate - try: %1").arg(attempt);
        std::exception_ptr failure;
        try {
            const std::optional<TokenResponse> response = co_await manager->authenticate();
            if (response) {
                co_return TokenData::fromTokenResponse(*response);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            logError() << QStringLiteral("Failed to authenticate, error: ") + describe(failure);
        }
        if (attempt < signInTries) {
            co_await QCoro::sleepFor(retryDelay);
        }
        if (!self) {
            co_return std::nullopt;
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<TokenData>> AuthRepositoryImpl::_tryTokenRefresh(TokenData stored)
{
    try {
        const ProviderMetadata metadata = co_await m_openId.discover();
        if (!stored.refreshToken) {
            throw std::runtime_error("no refresh token is stored");
        }
        const TokenResponse response = co_await m_openId.refresh(metadata, *stored.refreshToken);
        co_return TokenData::fromTokenResponse(response);
    } catch (const std::exception &e) {
        logError() << QStringLiteral("Error during token refresh ") + QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<TokenData>> AuthRepositoryImpl::_authenticate()
{
    QPointer<AuthRepositoryImpl> self(this);
    const std::optional<TokenData> stored = co_await m_options.storage->getAuthToken();
    if (!self) {
        co_return std::nullopt;
    }
    if (stored && stored->accessToken) {
        if (!Jwt::isExpired(*stored->accessToken, m_options.now())) {
            co_return stored;
        }
        std::optional<TokenData> refreshed = co_await _tryTokenRefresh(*stored);
        if (refreshed || !self) {
            co_return refreshed;
        }
    }
    co_return co_await _promptForAuthentication();
}

QCoro::Task<> AuthRepositoryImpl::authenticate()
{
    QPointer<AuthRepositoryImpl> self(this);
    const std::shared_ptr<StorageDataProvider> storage = m_options.storage;
    const std::optional<TokenData> token = co_await _authenticate();
    if (!self) {
        co_return;
    }
    if (!token || !token->accessToken) {
        co_await storage->clearAuthToken();
        if (self) {
            _updateUserProfile(std::nullopt);
        }
        co_return;
    }
    co_await storage->saveAuthToken(*token);
    if (!self) {
        co_return;
    }

    std::optional<QString> userId;
    try {
        userId = Jwt::subject(*token->accessToken);
    } catch (const JwtDecodeException &e) {
        logWarning() << QStringLiteral("Error while decoding access token, error: ")
                + QString::fromUtf8(e.what());
    }
    if (!userId) {
        logWarning() << "The access token names no user: the session is cleared";
        co_await storage->clearAuthToken();
        if (self) {
            _updateUserProfile(std::nullopt);
        }
        co_return;
    }

    // Another user than last time: the local work of the previous user goes.
    const std::optional<QString> previousUserId = co_await storage->getPreviousUserId();
    co_await storage->savePreviousUserId(*userId);
    if (previousUserId && *previousUserId != *userId) {
        co_await storage->clearMeasurementSeries();
        co_await storage->clearMeasurementColumns();
        co_await storage->clearMeasurementLogColumns();
        co_await storage->clearPartners();
    }
    if (!self) {
        co_return;
    }
    if (m_userProfile && m_userProfile->id == *userId) {
        co_return;
    }
    co_await _fetchAndSetUserProfile();
}

QCoro::Task<> AuthRepositoryImpl::_fetchAndSetUserProfile()
{
    QPointer<AuthRepositoryImpl> self(this);
    std::optional<UserProfile> profile;
    std::exception_ptr failure;
    try {
        const std::optional<TokenData> stored = co_await m_options.storage->getAuthToken();
        if (!self) {
            co_return;
        }
        if (!stored || !stored->accessToken) {
            throw std::runtime_error("no access token is stored");
        }
        QNetworkRequest request(QUrl(m_options.apiBaseUrl + QStringLiteral("/api/v1/user-profile")));
        request.setRawHeader("Authorization", "Bearer " + stored->accessToken->toUtf8());
        const HttpAnswer answer = co_await httpExchange(m_http.get(), request, "GET", {}, m_options.timeouts);
        if (!self) {
            co_return;
        }
        if (!answer.isSuccess()) {
            throw std::runtime_error("The backend answered with status " + std::to_string(answer.status));
        }
        if (!answer.body.isEmpty()) {
            profile = m_options.readUserProfile(answer.body);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        logError() << QStringLiteral("Failed to fetch user profile, error: ") + describe(failure);
        _updateUserProfile(std::nullopt);
        co_return;
    }
    _updateUserProfile(profile);
}

QCoro::Task<> AuthRepositoryImpl::tryAutoLogin()
{
    QPointer<AuthRepositoryImpl> self(this);
    const std::shared_ptr<StorageDataProvider> storage = m_options.storage;
    const std::optional<TokenData> stored = co_await storage->getAuthToken();
    if (!self || !stored || !stored->accessToken) {
        co_return;
    }
    if (Jwt::isExpired(*stored->accessToken, m_options.now())) {
        const std::optional<TokenData> refreshed = co_await _tryTokenRefresh(*stored);
        if (!self || !refreshed) {
            co_return;
        }
        co_await storage->saveAuthToken(*refreshed);
        if (!self) {
            co_return;
        }
    }
    co_await _fetchAndSetUserProfile();
}

QCoro::Task<std::optional<QString>> AuthRepositoryImpl::getAccessTokenAndRefreshIfNecessary()
{
    QPointer<AuthRepositoryImpl> self(this);
    const std::shared_ptr<StorageDataProvider> storage = m_options.storage;
    co_await m_signInLock.lock();
    {
        AsyncLock::Guard guard(&m_signInLock);
        co_await authenticate();
    }
    const std::optional<TokenData> stored = co_await storage->getAuthToken();
    co_return stored ? stored->accessToken : std::nullopt;
}

QCoro::Task<> AuthRepositoryImpl::logout()
{
    QPointer<AuthRepositoryImpl> self(this);
    const std::shared_ptr<StorageDataProvider> storage = m_options.storage;
    try {
        const std::optional<TokenData> stored = co_await storage->getAuthToken();
        if (!self) {
            co_return;
        }
        if (stored && stored->accessToken) {
            const ProviderMetadata metadata = co_await m_openId.discover();
            if (!self) {
                co_return;
            }
            if (metadata.endSessionEndpoint) {
                QUrl url = *metadata.endSessionEndpoint;
                if (stored->tokenId) {
                    url.setQuery(QStringLiteral("id_token_hint=")
                                     + QString::fromLatin1(formValue(*stored->tokenId)),
                                 QUrl::StrictMode);
                }
                co_await m_openId.get(url);
            }
        }
    } catch (const std::exception &e) {
        logError() << QStringLiteral("Failed to logout, error: ") + QString::fromUtf8(e.what());
    }
    co_await storage->clearAuthToken();
    if (self) {
        _updateUserProfile(std::nullopt);
    }
}

QCoro::Task<> AuthRepositoryImpl::deleteAccount()
{
    QPointer<AuthRepositoryImpl> self(this);
    try {
        if (!m_options.deleteUserProfile) {
            throw std::runtime_error("this build cannot delete accounts");
        }
        const auto deleteUserProfile = m_options.deleteUserProfile;
        co_await deleteUserProfile();
        if (!self) {
            co_return;
        }
        co_await logout();
    } catch (const std::exception &e) {
        logError() << QStringLiteral("Failed to delete currently authenticated user, error: ")
                + QString::fromUtf8(e.what());
    }
}

QCoro::Task<bool> AuthRepositoryImpl::isUserOnboarded()
{
    const std::shared_ptr<StorageDataProvider> storage = m_options.storage;
    if (m_userProfile) {
        const QString id = m_userProfile->id;
        const QList<QString> ids = co_await storage->getOnboardedUserIds();
        co_return ids.contains(id);
    }
    co_return co_await storage->isAnonymousUserOnboarded();
}
