#include "data/repository/impl/auth_repository_impl.h"

#include "auth/jwt.h"
#include "auth/openid_io_auth_manager.h"
#include "data/data_provider/storage_data_provider.h"
#include "env.h"
#include "i18n/strings.h"
#include "service_locator.h"
#include "trovix_api/model/serializers.h"
#include "trovix_api/trovix_api.h"
#include "util/detached_task.h"
#include "util/logger.h"

#include "services/credential_store.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QNetworkRequest>
#include <QPointer>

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

// The stored session has no refresh token: it cannot be renewed.
class NoRefreshToken : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

QDateTime utcNow()
{
    return QDateTime::currentDateTimeUtc();
}

// A copy of the outcome for one of those who wait for it. QCoro's co_return of a non-const
// lvalue moves from it, which would leave the others an empty access token.
std::optional<QString> sharedResult(const SignInRun &run)
{
    return run.accessToken;
}

} // namespace

SignInUnreachableException::SignInUnreachableException()
    : std::runtime_error(i18n::t(u"screens.loginScreen.signInServiceUnreachable").toStdString())
{ }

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
    , m_openId(m_options.oAuthConfig.clientId, m_options.oAuthConfig.issuerUrl, m_options.timeouts)
{
    if (!m_options.now) {
        m_options.now = utcNow;
    }
    if (!m_options.deleteUserProfile) {
        m_options.deleteUserProfile = &AuthRepositoryImpl::deleteUserProfileThroughRestClient;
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
    return trovix::api::Serializers::fromJsonText<UserProfile>(
        std::string_view(body.constData(), body.size()));
}

QCoro::Task<> AuthRepositoryImpl::deleteUserProfileThroughRestClient()
{
    // Looked up when the user deletes the account, through the REST client so the request
    // carries the session's token like every other backend request.
    const std::shared_ptr<trovix::api::TrovixApi> api = locator<trovix::api::TrovixApi>();
    co_await api->getUserProfileApi().deleteUserProfileOfCurrentlyAuthenticatedUser();
}

std::optional<QString> AuthRepositoryImpl::tenantIdOfUser() const
{
    if (!m_userProfile || m_userProfile->roleDefinitions().isEmpty()) {
        return std::nullopt;
    }
    return m_userProfile->roleDefinitions().first().tenantId();
}

void AuthRepositoryImpl::_updateUserProfile(std::optional<UserProfile> profile)
{
    m_userProfile = profile;
    Q_EMIT userStream(profile);
}

QCoro::Task<std::optional<QString>>
AuthRepositoryImpl::_promptForAuthentication(std::optional<TokenData> startedFrom)
{
    std::shared_ptr<SignInRun> run = m_signIn;
    if (run) {
        // A sign-in waits already: its page once more, and its outcome for this caller too.
        m_options.authManager->reopen();
    } else {
        run = std::make_shared<SignInRun>();
        m_signIn = run;
        Q_EMIT browserWaitChanged(true);
        runDetached(_runSignIn(run, std::move(startedFrom)), QStringLiteral("sign-in"));
    }
    if (!run->finished) {
        co_await qCoro(run.get(), &SignInRun::done);
    }
    if (run->failure) {
        std::rethrow_exception(run->failure);
    }
    co_return sharedResult(*run);
}

QCoro::Task<> AuthRepositoryImpl::_runSignIn(std::shared_ptr<SignInRun> run,
                                             std::optional<TokenData> startedFrom)
{
    QPointer<AuthRepositoryImpl> self(this);
    std::optional<QString> accessToken;
    std::exception_ptr failure;
    try {
        const std::optional<TokenData> token = co_await _promptTries(run, startedFrom);
        // A cancelled sign-in has released everyone already; what it came to is not used.
        if (self && !run->cancelled) {
            accessToken = co_await _useToken(token, startedFrom);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        _finishSignIn(run, std::move(accessToken), failure);
    } else if (!run->finished) {
        run->finished = true;
        Q_EMIT run->done();
    }
}

void AuthRepositoryImpl::_finishSignIn(const std::shared_ptr<SignInRun> &run,
                                       std::optional<QString> accessToken, std::exception_ptr failure)
{
    if (run->finished) {
        return;
    }
    run->finished = true;
    run->accessToken = std::move(accessToken);
    run->failure = failure;
    if (m_signIn == run) {
        m_signIn.reset();
        Q_EMIT browserWaitChanged(false);
    }
    Q_EMIT run->done();
}

void AuthRepositoryImpl::cancelSignIn()
{
    if (const std::shared_ptr<SignInRun> run = m_signIn) {
        // Everyone who waits is released at once, also while the sign-in is not in the browser
        // yet (reading the provider's configuration) or pauses between two tries.
        run->cancelled = true;
        m_options.authManager->cancel();
        logDebug() << "The sign-in was cancelled";
        _finishSignIn(run, std::nullopt, {});
    }
}

QCoro::Task<std::optional<TokenData>> AuthRepositoryImpl::_promptTries(std::shared_ptr<SignInRun> run,
                                                                       std::optional<TokenData> startedFrom)
{
    QPointer<AuthRepositoryImpl> self(this);
    const std::shared_ptr<AuthManager> manager = m_options.authManager;
    const std::shared_ptr<StorageDataProvider> storage = m_options.storage;
    const std::chrono::milliseconds retryDelay = m_options.retryDelay;
    // A sign-in whose tokens cannot be kept is not started: the browser stays closed.
    co_await storage->checkAuthTokenStore();
    for (int attempt = 1; attempt <= signInTries; ++attempt) {
        if (!self || run->cancelled) {
            co_return std::nullopt;
        }
        if (attempt > 1) {
            // Another sign-in (a second press, another screen) may have stored a session while
            // this one waited: that one is used, and the browser is not opened again.
            const std::optional<TokenData> current = co_await storage->getAuthToken();
            if (!self) {
                co_return std::nullopt;
            }
            if (current != startedFrom && current && current->accessToken) {
                logDebug() << "A session was stored meanwhile: no further sign-in try";
                co_return current;
            }
        }
        logDebug() << QStringLiteral("Trying to authenticate - try: %1").arg(attempt);
        std::exception_ptr failure;
        std::optional<QString> refusal;
        try {
            const std::optional<TokenResponse> response = co_await manager->authenticate();
            if (response && response->error) {
                refusal = QStringLiteral("The provider refused the sign-in: ") + *response->error
                    + (response->errorDescription ? QStringLiteral(" - ") + *response->errorDescription
                                                  : QString());
            } else if (response) {
                co_return TokenData::fromTokenResponse(*response);
            }
        } catch (const OpenIdErrorAnswer &e) {
            refusal = QString::fromUtf8(e.what());
        } catch (const IdTokenRejected &e) {
            // The provider's answer fails its checks: another sign-in in the browser would end
            // the same way.
            refusal = QString::fromUtf8(e.what());
        } catch (const SignInCancelledException &) {
            co_return std::nullopt;
        } catch (const BrowserLaunchException &e) {
            logError() << QStringLiteral("Failed to authenticate, error: ") + QString::fromUtf8(e.what());
            if (self) {
                Q_EMIT notice(QStringLiteral("screens.loginScreen.browserNotOpened"));
            }
            co_return std::nullopt;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || run->cancelled) {
            co_return std::nullopt;
        }
        if (refusal) {
            // An answer of the provider (the user said no, the code was refused): asking again
            // would only open the browser once more.
            logError() << QStringLiteral("Failed to authenticate, error: ") + *refusal;
            co_return std::nullopt;
        }
        if (failure) {
            logError() << QStringLiteral("Failed to authenticate, error: ") + describe(failure);
        }
        if (attempt < signInTries) {
            co_await QCoro::sleepFor(retryDelay);
        }
    }
    co_return std::nullopt;
}

bool AuthRepositoryImpl::needsRenewal(const QString &accessToken) const
{
    return Jwt::isExpired(accessToken, m_options.now().addSecs(renewalMargin.count()));
}

QCoro::Task<AuthRepositoryImpl::RefreshOutcome> AuthRepositoryImpl::_tryTokenRefresh(TokenData stored)
{
    RefreshOutcome outcome;
    try {
        if (!stored.refreshToken) {
            throw NoRefreshToken("no refresh token is stored");
        }
        const ProviderMetadata metadata = co_await m_openId.discover();
        m_metadata = metadata;
        const TokenResponse response = co_await m_openId.refresh(metadata, *stored.refreshToken);
        if (!response.accessToken || response.accessToken->isEmpty()) {
            throw OpenIdUnavailable("The refresh answer holds no access token");
        }
        // A provider may leave the ID token out of a refresh answer: the one of the sign-in
        // stays. One that comes is checked like that of a sign-in.
        const bool newIdToken = response.idToken && !response.idToken->isEmpty();
        if (newIdToken) {
            m_openId.checkIdToken(*response.idToken, m_options.now(), std::nullopt);
        }
        outcome.token = TokenData {response.accessToken, response.refreshToken, response.tokenType,
                                   newIdToken ? response.idToken : stored.tokenId};
    } catch (const OpenIdErrorAnswer &e) {
        // The provider refused the refresh: the session is over.
        outcome.refused = true;
        logError() << QStringLiteral("Error during token refresh ") + QString::fromUtf8(e.what());
    } catch (const IdTokenRejected &e) {
        // The renewed session's ID token fails its checks: it is not used, and the session is over.
        outcome.refused = true;
        logError() << QStringLiteral("Error during token refresh ") + QString::fromUtf8(e.what());
    } catch (const NoRefreshToken &e) {
        outcome.refused = true;
        logError() << QStringLiteral("Error during token refresh ") + QString::fromUtf8(e.what());
    } catch (const std::exception &e) {
        // No connection, no answer in time, a time-out or "slow down" of the provider, a server
        // error, a page or a document that is not the provider's: nothing was said about the
        // session, which stays (with its refresh token) for the next request.
        logError() << QStringLiteral("Error during token refresh ") + QString::fromUtf8(e.what());
    }
    co_return outcome;
}

QCoro::Task<bool> AuthRepositoryImpl::_storeRenewal(TokenData startedFrom, TokenData renewed)
{
    const std::shared_ptr<StorageDataProvider> storage = m_options.storage;
    const std::optional<TokenData> current = co_await storage->getAuthToken();
    if (current != startedFrom) {
        // Signed out or signed in anew while the provider answered: that session stays, and
        // this renewal is dropped.
        logWarning() << "The session changed while it was renewed: the renewal is dropped";
        co_return false;
    }
    co_await storage->saveAuthToken(renewed);
    co_return true;
}

QCoro::Task<> AuthRepositoryImpl::_endSession(std::optional<TokenData> endedSession)
{
    QPointer<AuthRepositoryImpl> self(this);
    const std::shared_ptr<StorageDataProvider> storage = m_options.storage;
    // Never a session that another sign-in stored meanwhile.
    const std::optional<TokenData> current = co_await storage->getAuthToken();
    if (!self || current != endedSession) {
        co_return;
    }
    co_await storage->clearAuthToken();
    if (self) {
        _updateUserProfile(std::nullopt);
    }
}

QCoro::Task<> AuthRepositoryImpl::authenticate()
{
    co_await _lockedAuthenticate();
}

QCoro::Task<std::optional<QString>> AuthRepositoryImpl::_lockedAuthenticate()
{
    if (m_signIn) {
        // A sign-in waits for the browser (under the lock, held by whoever started it): its page
        // once more, and its outcome for this caller too.
        co_return co_await _promptForAuthentication(std::nullopt);
    }
    QPointer<AuthRepositoryImpl> self(this);
    co_await m_signInLock.lock();
    AsyncLock::Guard guard(&m_signInLock);
    if (!self) {
        co_return std::nullopt;
    }
    co_return co_await _authenticate();
}

QCoro::Task<std::optional<QString>> AuthRepositoryImpl::_authenticate()
{
    QPointer<AuthRepositoryImpl> self(this);
    const std::shared_ptr<StorageDataProvider> storage = m_options.storage;
    const std::optional<TokenData> startedFrom = co_await storage->getAuthToken();
    if (!self) {
        co_return std::nullopt;
    }
    std::optional<TokenData> token;
    if (startedFrom && startedFrom->accessToken && !needsRenewal(*startedFrom->accessToken)) {
        token = startedFrom;
    } else {
        if (startedFrom && startedFrom->accessToken) {
            const RefreshOutcome refreshed = co_await _tryTokenRefresh(*startedFrom);
            if (!self) {
                co_return std::nullopt;
            }
            token = refreshed.token;
            if (!token && !refreshed.refused) {
                // The provider could not be reached: the session stays as it is, this request
                // fails with a message, and the next one tries again.
                throw SignInUnreachableException();
            }
            if (!token) {
                // Refused: the session is over before a new sign-in starts, and the user sees it.
                co_await _endSession(startedFrom);
                if (!self) {
                    co_return std::nullopt;
                }
            }
        }
        if (!token) {
            const std::optional<TokenData> current = co_await storage->getAuthToken();
            if (!self) {
                co_return std::nullopt;
            }
            co_return co_await _promptForAuthentication(current);
        }
    }
    co_return co_await _useToken(std::move(token), std::move(startedFrom));
}

QCoro::Task<std::optional<QString>> AuthRepositoryImpl::_useToken(std::optional<TokenData> token,
                                                                  std::optional<TokenData> startedFrom)
{
    QPointer<AuthRepositoryImpl> self(this);
    const std::shared_ptr<StorageDataProvider> storage = m_options.storage;
    if (!token || !token->accessToken) {
        // A failed sign-in ends the session it started from, never one that another sign-in
        // stored while this one waited for the browser.
        co_await _endSession(startedFrom);
        co_return std::nullopt;
    }
    const std::optional<TokenData> current = co_await storage->getAuthToken();
    if (!self) {
        co_return std::nullopt;
    }
    if (current != token) {
        if (current != startedFrom) {
            // The session was replaced or ended meanwhile (a sign-out, another sign-in): what
            // this decision came to is dropped, and that session stays.
            logWarning() << "The session changed meanwhile: this sign-in's tokens are dropped";
            co_return std::nullopt;
        }
        co_await storage->saveAuthToken(*token);
        if (!self) {
            co_return std::nullopt;
        }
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
        co_return std::nullopt;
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
        co_return std::nullopt;
    }
    if (!(m_userProfile && m_userProfile->id() == *userId)) {
        co_await _fetchAndSetUserProfile();
    }
    co_return token->accessToken;
}

QCoro::Task<std::optional<UserProfile>> AuthRepositoryImpl::_requestUserProfile()
{
    QPointer<AuthRepositoryImpl> self(this);
    const std::optional<TokenData> stored = co_await m_options.storage->getAuthToken();
    if (!self) {
        throw std::runtime_error("the session is gone");
    }
    if (!stored || !stored->accessToken) {
        throw std::runtime_error("no access token is stored");
    }
    QNetworkRequest request(QUrl(m_options.apiBaseUrl + QStringLiteral("/api/v1/user-profile")));
    request.setRawHeader("Authorization", "Bearer " + stored->accessToken->toUtf8());
    const HttpAnswer answer = co_await httpExchange(request, "GET", {}, m_options.timeouts);
    if (!self) {
        throw std::runtime_error("the session is gone");
    }
    if (!answer.isSuccess()) {
        throw std::runtime_error("The backend answered with status " + std::to_string(answer.status));
    }
    if (answer.body.isEmpty()) {
        co_return std::nullopt;
    }
    co_return m_options.readUserProfile(answer.body);
}

QCoro::Task<> AuthRepositoryImpl::_fetchAndSetUserProfile()
{
    QPointer<AuthRepositoryImpl> self(this);
    std::optional<UserProfile> profile;
    std::exception_ptr failure;
    try {
        profile = co_await _requestUserProfile();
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
    co_await m_signInLock.lock();
    AsyncLock::Guard guard(&m_signInLock);
    if (!self) {
        co_return;
    }
    const std::optional<TokenData> stored = co_await storage->getAuthToken();
    if (!self || !stored || !stored->accessToken) {
        co_return;
    }
    if (needsRenewal(*stored->accessToken)) {
        const RefreshOutcome refreshed = co_await _tryTokenRefresh(*stored);
        if (!self) {
            co_return;
        }
        if (refreshed.refused) {
            co_await _endSession(stored);
            co_return;
        }
        if (!refreshed.token) {
            co_return;
        }
        const bool renewed = co_await _storeRenewal(*stored, *refreshed.token);
        if (!renewed || !self) {
            co_return;
        }
    }
    co_await _fetchAndSetUserProfile();
}

QCoro::Task<std::optional<QString>> AuthRepositoryImpl::getAccessTokenAndRefreshIfNecessary()
{
    QPointer<AuthRepositoryImpl> self(this);
    // The token that this decision came to is the one the request carries: no second look at
    // the clock that could find it expired in between.
    std::optional<QString> token;
    bool storeFailed = false;
    bool promptDismissed = false;
    try {
        token = co_await _lockedAuthenticate();
    } catch (const CredentialStoreException &e) {
        logError() << QStringLiteral("The credential store failed, error: ") + QString::fromUtf8(e.what());
        storeFailed = true;
        promptDismissed = dynamic_cast<const CredentialStoreDismissedException *>(&e) != nullptr;
    }
    if (storeFailed) {
        // The keyring was locked, removed or its prompt dismissed: the session cannot be used,
        // and the user is told so.
        if (self) {
            _updateUserProfile(std::nullopt);
            Q_EMIT notice(promptDismissed ? QStringLiteral("screens.loginScreen.keyringDismissed")
                                          : QStringLiteral("screens.loginScreen.noCredentialStore"));
        }
        if (promptDismissed) {
            throw CredentialStoreDismissedException("The credential store's prompt was dismissed");
        }
        throw CredentialStoreException("The credential store cannot be used");
    }
    co_return token;
}

QCoro::Task<bool> AuthRepositoryImpl::renewAfterRejection(QString rejectedToken)
{
    QPointer<AuthRepositoryImpl> self(this);
    const std::shared_ptr<StorageDataProvider> storage = m_options.storage;
    co_await m_signInLock.lock();
    AsyncLock::Guard guard(&m_signInLock);
    const std::optional<TokenData> stored = co_await storage->getAuthToken();
    if (!self || !stored || !stored->accessToken) {
        co_return false;
    }
    if (*stored->accessToken != rejectedToken) {
        // Renewed meanwhile (by another request): the request goes again with that token.
        co_return true;
    }
    const RefreshOutcome refreshed = co_await _tryTokenRefresh(*stored);
    if (!self) {
        co_return false;
    }
    if (refreshed.token) {
        const bool renewed = co_await _storeRenewal(*stored, *refreshed.token);
        co_return renewed &&self;
    }
    if (!refreshed.refused) {
        throw SignInUnreachableException();
    }
    co_await _endSession(stored);
    if (self) {
        Q_EMIT notice(QStringLiteral("screens.loginScreen.sessionEnded"));
    }
    co_return false;
}

QCoro::Task<> AuthRepositoryImpl::endRejectedSession(QString rejectedToken)
{
    QPointer<AuthRepositoryImpl> self(this);
    const std::shared_ptr<StorageDataProvider> storage = m_options.storage;
    co_await m_signInLock.lock();
    AsyncLock::Guard guard(&m_signInLock);
    const std::optional<TokenData> stored = co_await storage->getAuthToken();
    if (!self || !stored || stored->accessToken != rejectedToken) {
        co_return;
    }
    logWarning() << "The backend refused the renewed session: it is ended";
    co_await _endSession(stored);
    if (self) {
        Q_EMIT notice(QStringLiteral("screens.loginScreen.sessionEnded"));
    }
}

QCoro::Task<> AuthRepositoryImpl::logout()
{
    QPointer<AuthRepositoryImpl> self(this);
    const std::shared_ptr<StorageDataProvider> storage = m_options.storage;
    const std::shared_ptr<AuthManager> manager = m_options.authManager;
    // A sign-in that waits for the browser ends first: the user chose to be signed out. A
    // renewal under way finishes before the sign-out starts, so it never stores its session
    // over the sign-out and its refresh token is never used after being revoked.
    cancelSignIn();
    co_await m_signInLock.lock();
    AsyncLock::Guard guard(&m_signInLock);
    if (!self) {
        co_return;
    }
    // Whether the provider's side of the sign-out may not have happened (it could not be asked).
    bool providerMissed = false;
    try {
        const std::optional<TokenData> stored = co_await storage->getAuthToken();
        if (!self) {
            co_return;
        }
        if (stored && stored->accessToken) {
            // The provider's configuration of the sign-in (or of the last renewal): the sign-out
            // page opens also when the provider cannot be reached now.
            std::optional<ProviderMetadata> metadata = manager->lastProviderMetadata();
            if (!metadata) {
                metadata = m_metadata;
            }
            if (!metadata) {
                try {
                    metadata = co_await m_openId.discover();
                } catch (const std::exception &e) {
                    logError() << QStringLiteral("Failed to logout, error: ") + QString::fromUtf8(e.what());
                    providerMissed = true;
                }
                if (!self) {
                    co_return;
                }
            }
            // The refresh token (and with it the provider's grant) is dead from now on, also
            // when the browser is never told.
            if (metadata && stored->refreshToken && metadata->revocationEndpoint) {
                try {
                    co_await m_openId.revokeRefreshToken(*metadata, *stored->refreshToken);
                } catch (const std::exception &e) {
                    logError() << QStringLiteral("Failed to logout, error: ") + QString::fromUtf8(e.what());
                    providerMissed = true;
                }
                if (!self) {
                    co_return;
                }
            }
            // The provider's session lives in the browser's cookies: only the browser can end it,
            // so that the next sign-in there asks for the password again.
            if (metadata && metadata->endSessionEndpoint && stored->tokenId) {
                co_await manager->endSession(*metadata->endSessionEndpoint, *stored->tokenId);
            }
        }
    } catch (const std::exception &e) {
        logError() << QStringLiteral("Failed to logout, error: ") + QString::fromUtf8(e.what());
        providerMissed = true;
    }
    co_await storage->clearAuthToken();
    if (self) {
        _updateUserProfile(std::nullopt);
        if (providerMissed) {
            Q_EMIT notice(QStringLiteral("screens.loginScreen.logoutProviderUnreachable"));
        }
    }
}

QCoro::Task<bool> AuthRepositoryImpl::deleteAccount()
{
    QPointer<AuthRepositoryImpl> self(this);
    try {
        const auto deleteUserProfile = m_options.deleteUserProfile;
        co_await deleteUserProfile();
    } catch (const std::exception &e) {
        logError() << QStringLiteral("Failed to delete currently authenticated user, error: ")
                + QString::fromUtf8(e.what());
        co_return false;
    }
    // The account is gone; the session of a deleted user ends here.
    if (self) {
        co_await logout();
    }
    co_return true;
}

QCoro::Task<std::optional<UserProfile>> AuthRepositoryImpl::reloadUserProfile()
{
    QPointer<AuthRepositoryImpl> self(this);
    if (!m_userProfile) {
        co_return std::nullopt;
    }
    try {
        const std::optional<UserProfile> profile = co_await _requestUserProfile();
        if (!profile) {
            throw std::runtime_error("The backend answered without a profile");
        }
        // Only the same user's profile replaces the one there is (a sign-out or another sign-in
        // may have happened meanwhile).
        if (m_userProfile && m_userProfile->id() == profile->id() && !(*m_userProfile == *profile)) {
            _updateUserProfile(profile);
        }
    } catch (const std::exception &e) {
        logError() << QStringLiteral("Failed to fetch user profile, error: ") + QString::fromUtf8(e.what());
    }
    co_return self ? self->m_userProfile : std::nullopt;
}

QCoro::Task<bool> AuthRepositoryImpl::isUserOnboarded()
{
    const std::shared_ptr<StorageDataProvider> storage = m_options.storage;
    if (m_userProfile) {
        const QString id = m_userProfile->id();
        const QList<QString> ids = co_await storage->getOnboardedUserIds();
        co_return ids.contains(id);
    }
    co_return co_await storage->isAnonymousUserOnboarded();
}
