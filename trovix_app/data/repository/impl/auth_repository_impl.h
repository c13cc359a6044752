#pragma once

#include "auth/async_lock.h"
#include "auth/auth_manager.h"
#include "auth/http_exchange.h"
#include "auth/openid_client.h"
#include "config/oauth_config.h"
#include "data/model/token_data.h"
#include "data/repository/auth_repository.h"

#include <QByteArray>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

class StorageDataProvider;

// One browser sign-in and its outcome, for all who wait for it: the access token of the
// session it made (stored, with its user's profile loaded), or none.
class SignInRun : public QObject
{
    Q_OBJECT
public:
    bool finished = false;
    // The user cancelled it; whatever it still comes to is not used.
    bool cancelled = false;
    std::optional<QString> accessToken;
    std::exception_ptr failure;

Q_SIGNALS:
    void done();
};

// The session: the browser sign-in (through AuthManager), the stored tokens and their renewal,
// the signed-in user's profile and userStream.
class AuthRepositoryImpl : public AuthRepository
{
    Q_OBJECT
public:
    struct Options
    {
        std::shared_ptr<StorageDataProvider> storage;
        std::shared_ptr<AuthManager> authManager;
        OAuthConfig oAuthConfig;
        // The backend's base URL (the profile request).
        QString apiBaseUrl;
        // Deletes the signed-in user's profile at the backend; by default through the REST
        // client (deleteUserProfileThroughRestClient).
        std::function<QCoro::Task<>()> deleteUserProfile;
        // Reads a profile answer; throws when it is not a valid profile (default:
        // readUserProfileJson).
        std::function<UserProfile(const QByteArray &)> readUserProfile;
        // The time the expiry test compares with.
        std::function<QDateTime()> now;
        // The pause between two browser sign-in tries.
        std::chrono::milliseconds retryDelay {1000};
        // The repository's own HTTP client (profile request) and the OpenID client.
        HttpTimeouts timeouts {};
    };

    // The application's repository: storage and REST client from the ServiceLocator, the
    // configuration from the Environment, the shared OpenIdIOAuthManager.
    AuthRepositoryImpl();
    explicit AuthRepositoryImpl(Options options);
    ~AuthRepositoryImpl() override;

    std::optional<UserProfile> userProfile() const override { return m_userProfile; }
    std::optional<QString> tenantIdOfUser() const override;

    QCoro::Task<> tryAutoLogin() override;
    QCoro::Task<> authenticate() override;
    QCoro::Task<std::optional<QString>> getAccessTokenAndRefreshIfNecessary() override;
    QCoro::Task<bool> renewAfterRejection(QString rejectedToken) override;
    QCoro::Task<> endRejectedSession(QString rejectedToken) override;
    bool isWaitingForBrowser() const override { return bool(m_signIn); }
    void cancelSignIn() override;
    QCoro::Task<> logout() override;
    QCoro::Task<bool> deleteAccount() override;
    QCoro::Task<std::optional<UserProfile>> reloadUserProfile() override;
    QCoro::Task<bool> isUserOnboarded() override;

    // The default profile reader: the REST client's UserProfile record (throws when the answer
    // is not a valid profile).
    static UserProfile readUserProfileJson(const QByteArray &body);
    // The default account deletion: DELETE "/api/v1/user-profile" through the registered
    // TrovixApi.
    static QCoro::Task<> deleteUserProfileThroughRestClient();

private:
    // What a refresh came to: new tokens; the provider's refusal or an answer that cannot be
    // used (the session is over); or neither, when the provider could not be reached (no
    // connection, a time-out, a server error: the session stays for a later try).
    struct RefreshOutcome
    {
        std::optional<TokenData> token;
        bool refused = false;
    };

    // How long before its expiry an access token is renewed: a request never carries one that
    // runs out on its way.
    static constexpr std::chrono::seconds renewalMargin {30};
    bool needsRenewal(const QString &accessToken) const;

    // The browser sign-in; one at a time: who needs one while it runs opens its page again and
    // shares its outcome. Yields the access token of the session it made.
    QCoro::Task<std::optional<QString>> _promptForAuthentication(std::optional<TokenData> startedFrom);
    QCoro::Task<> _runSignIn(std::shared_ptr<SignInRun> run, std::optional<TokenData> startedFrom);
    void _finishSignIn(const std::shared_ptr<SignInRun> &run, std::optional<QString> accessToken,
                       std::exception_ptr failure);
    QCoro::Task<std::optional<TokenData>> _promptTries(std::shared_ptr<SignInRun> run,
                                                       std::optional<TokenData> startedFrom);
    QCoro::Task<RefreshOutcome> _tryTokenRefresh(TokenData stored);
    // The one decision of a request (and of a screen's sign-in): the access token to send, after
    // renewing or signing in where needed; none when no session results. Throws
    // SignInUnreachableException when the provider could not be reached for a renewal.
    QCoro::Task<std::optional<QString>> _authenticate();
    // _authenticate under the sign-in lock (every renewal, sign-in and sign-out runs under it,
    // so a refresh token is never sent twice); while a sign-in waits for the browser, its page
    // once more and its outcome instead.
    QCoro::Task<std::optional<QString>> _lockedAuthenticate();
    // Stores the renewal of `startedFrom` when that is still the stored session; yields whether
    // it did (a session that was replaced or cleared meanwhile stays as it is).
    QCoro::Task<bool> _storeRenewal(TokenData startedFrom, TokenData renewed);
    // Makes `token` the session (or ends the one the decision `startedFrom` when there is none):
    // stores it, clears the previous user's local work for another user and loads the profile.
    // Yields the access token to send.
    QCoro::Task<std::optional<QString>> _useToken(std::optional<TokenData> token,
                                                  std::optional<TokenData> startedFrom);
    // Ends the session that `endedSession` was (when it is still the stored one): the tokens go
    // and the user is shown signed out.
    QCoro::Task<> _endSession(std::optional<TokenData> endedSession);
    // The stored session's profile as the backend answers it; none for an answer without a
    // body. Throws when the request fails or the answer is no profile.
    QCoro::Task<std::optional<UserProfile>> _requestUserProfile();
    QCoro::Task<> _fetchAndSetUserProfile();
    void _updateUserProfile(std::optional<UserProfile> profile);

    Options m_options;
    std::optional<UserProfile> m_userProfile;
    std::shared_ptr<SignInRun> m_signIn;
    // The provider's configuration of the last renewal (the sign-out uses it when the provider
    // cannot be asked).
    std::optional<ProviderMetadata> m_metadata;
    AsyncLock m_signInLock;
    OpenIdClient m_openId;
};
