/*
 * Runs the browser sign-in and sign-out of an OpenID Connect public client, with OpenIdClient for
 * the provider's requests and LoopbackRedirectListener for the browser's way back. authenticate
 * reads the configuration, opens the listener before the browser, registers a pending redirect
 * under the flow's state and waits for it up to redirectWait. It then exchanges the code and
 * checks the ID token before answering the browser with the success or failure page. cancel,
 * reopen and authenticate share m_running (one flag per sign-in) and m_waiting (pending redirects
 * with their page), so a cancel reaches a sign-in in each phase. endSession opens the end-session
 * page and, when the port opens, keeps the listener for the way back in a detached task.
 */
#include "auth/openid_io_auth_manager.h"

#include "auth/loopback_redirect_listener.h"
#include "auth/pkce.h"
#include "config/assets.h"
#include "env.h"
#include "i18n/strings.h"
#include "util/detached_task.h"
#include "util/logger.h"
#include "util/url_util.h"

#include <QCoroSignal>
#include <QFile>
#include <QMimeDatabase>
#include <QPointer>

namespace {

// Throws when the resource cannot be opened; pages() calls this, so a missing logo ends a sign-in
// or sign-out before the browser opens.
QByteArray loadAsset(const QString &asset)
{
    QFile file(assetResourcePath(asset));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(("Could not read the asset " + asset).toStdString());
    }
    return file.readAll();
}

// Forgets the pending sign-in however the wait ends.
struct PendingGuard
{
    // Copying is deleted so that each guard removes its state from the listener exactly once.
    PendingGuard(LoopbackRedirectListener *listener, QString state)
        : listener(listener)
        , state(std::move(state))
    { }
    PendingGuard(const PendingGuard &) = delete;
    PendingGuard &operator=(const PendingGuard &) = delete;
    ~PendingGuard()
    {
        // The QPointer is null once the listener is destroyed, so nothing is removed from a
        // listener that is gone.
        if (listener) {
            listener->removePending(state);
        }
    }

    QPointer<LoopbackRedirectListener> listener;
    QString state;
};

// Keeps the translated texts from being read as markup on the answer pages.
QString htmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Only the value is percent-encoded; the name is used as given.
QByteArray queryPair(const char *name, const QString &value)
{
    return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
}

// Keeps the sign-out's listener open until the browser is back, or the wait is over.
QCoro::Task<> awaitSignOutRedirect(std::shared_ptr<PendingRedirect> pending,
                                   std::shared_ptr<PendingGuard> guard, std::chrono::milliseconds wait)
{
    // The redirect may have come before this task ran, and its signal would not fire again; with
    // the timeout the wait ends after `wait` either way.
    if (!pending->query) {
        co_await qCoro(pending.get(), &PendingRedirect::arrived, wait);
    }
    if (!pending->query) {
        logWarning() << "The browser did not come back from the sign-out page in time";
    }
    // Drops this task's share of the guard; when it is the last one, the pending state is removed
    // from the listener.
    guard.reset();
}

// Opens the page again; the launcher's text would hold the URL with the state, so it is not
// passed on.
QCoro::Task<> launchQuietly(QUrl url)
{
    // A failure is only logged, without the launcher's text.
    try {
        co_await UrlUtil::launchUrl(url.toString(QUrl::FullyEncoded));
    } catch (const std::exception &) {
        logWarning() << "Could not open the sign-in page in the browser again";
    }
}

} // namespace

// m_client reads m_options after it has been moved in, which relies on m_options being declared
// before m_client.
OpenIdIOAuthManager::OpenIdIOAuthManager(Options options)
    : m_options(std::move(options))
    , m_client(m_options.oAuthConfig.clientId, m_options.oAuthConfig.issuerUrl, m_options.timeouts)
{ }

// A function-local static: made once, on the first call, with the default redirect wait and
// time-outs; every later call returns the same instance.
std::shared_ptr<OpenIdIOAuthManager> OpenIdIOAuthManager::shared()
{
    static std::shared_ptr<OpenIdIOAuthManager> instance
        = std::make_shared<OpenIdIOAuthManager>(Options {env().oAuthConfig, env().logoAsset});
    return instance;
}

QString OpenIdIOAuthManager::redirectUri(int port)
{
    return QStringLiteral("http://localhost:%1/").arg(port);
}

QByteArray OpenIdIOAuthManager::successPage(const QByteArray &logo, const QString &logoMediaType,
                                            const QString &firstText, const QString &secondText)
{
    // All four placeholders are filled in one arg call, so a translated text holding "%2" is not
    // substituted again; the logo is inlined as a data URI, so the page needs no second request to
    // the listener.
    const QString page
        = QStringLiteral(
              "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<style>\n"
              "html, body { margin: 0; padding: 0; height: 100%; overflow: hidden; }\n"
              "body { display: flex; flex-direction: column; justify-content: center; align-items: center;"
              " font-family: \"Open Sans\", Helvetica, Arial, sans-serif; }\n"
              "img { width: 225px; margin-bottom: 32px; }\n"
              "p { color: #363636; font-size: 22px; font-weight: bold; text-align: center; margin: 6px; }\n"
              "</style>\n</head>\n<body>\n"
              "<img src=\"data:%1;base64,%2\" alt=\"Redirecting...\">\n<p>%3</p>\n<p>%4</p>\n"
              "</body>\n</html>")
              .arg(logoMediaType, QString::fromLatin1(logo.toBase64()), htmlEscaped(firstText),
                   htmlEscaped(secondText));
    return page.toUtf8();
}

// The media type comes from the file extension only, for example "image/png" for a ".png" asset;
// success and sign-out pages share the "can be closed" text.
OpenIdIOAuthManager::Pages OpenIdIOAuthManager::pages() const
{
    const QByteArray logo = loadAsset(m_options.logoAsset);
    const QString mediaType
        = QMimeDatabase().mimeTypeForFile(m_options.logoAsset, QMimeDatabase::MatchExtension).name();
    const AppLocale locale = AppLocaleUtils::findDeviceLocale();
    const QString canBeClosed = i18n::t(locale, u"screens.loginScreen.redirectWindowCanBeClosed");
    return Pages {successPage(logo, mediaType, i18n::t(locale, u"screens.loginScreen.redirectLoginSuccess"),
                              canBeClosed),
                  successPage(logo, mediaType, i18n::t(locale, u"screens.loginScreen.redirectLoginFailed"),
                              i18n::t(locale, u"screens.loginScreen.redirectReturnToApp")),
                  successPage(logo, mediaType, i18n::t(locale, u"screens.loginScreen.redirectLogoutSuccess"),
                              canBeClosed)};
}

QCoro::Task<std::optional<TokenResponse>> OpenIdIOAuthManager::authenticate()
{
    // A cancel that came before this sign-in does not affect it. Each sign-in gets its own flag;
    // m_running holds it weakly, so it stops counting once authenticate returns, and expired
    // entries are pruned on each start.
    m_cancelRequested = false;
    const std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    m_running.removeIf([](const std::weak_ptr<bool> &r) { return r.expired(); });
    m_running.append(cancelled);
    // The provider's configuration, read afresh for every sign-in.
    const ProviderMetadata metadata = co_await m_client.discover();
    if (m_cancelRequested || *cancelled) {
        // Cancelled while the configuration was read: the browser is not opened.
        throw SignInCancelledException("The sign-in was cancelled");
    }
    // Kept for the sign-out, which must work when the provider cannot be asked then.
    m_metadata = metadata;

    // The pages the browser shows when it comes back.
    const Pages answerPages = pages();

    // A fresh flow.
    const PkceFlow flow = PkceFlow::create();
    const int port = m_options.oAuthConfig.redirectPort;
    const QString redirect = redirectUri(port);
    const QUrl url = authorizationUrl(metadata.authorizationEndpoint, m_options.oAuthConfig.clientId,
                                      requestedScopes(metadata.scopesSupported), redirect, flow);

    // Listen first (a port that cannot be opened ends the try before the browser opens),
    // then open the browser.
    LoopbackRedirectListener *listener = LoopbackRedirectListener::listen(static_cast<quint16>(port));
    listener->setPage(answerPages.success);
    listener->setFailurePage(answerPages.failure);
    // The listener matches the browser's redirect to this sign-in by the flow's state.
    std::shared_ptr<PendingRedirect> pending = listener->addPending(flow.state, answerPages.success);
    // The browser hears "Login successful." only once the tokens are in hand and checked.
    pending->answerLater = true;
    pending->failurePage = answerPages.failure;
    // Declared after addPending, so the pending state is removed on every exit: a failed launch, a
    // time-out, a cancel or a failed exchange.
    PendingGuard guard {listener, flow.state};
    try {
        co_await UrlUtil::launchUrl(url.toString(QUrl::FullyEncoded));
    } catch (const std::exception &) {
        // The launcher's text holds the URL with the state: it is not passed on.
        throw BrowserLaunchException("Could not open the sign-in page in the browser");
    }

    // Wait for this flow's redirect (or a cancel).
    m_waiting.append(Waiting {pending, url});
    // A redirect or cancel during the launch has already emitted arrived; awaiting then would hang
    // until the time-out, so the check skips the wait.
    if (!pending->query && !pending->cancelled) {
        co_await qCoro(pending.get(), &PendingRedirect::arrived, m_options.redirectWait);
    }
    // Also drops entries whose redirect is gone, so reopen sees only live sign-ins.
    m_waiting.removeIf(
        [&pending](const Waiting &w) { return w.pending.lock() == pending || w.pending.expired(); });
    // A redirect that arrived before the cancel wins: the sign-in goes on with its query.
    if (pending->cancelled && !pending->query) {
        throw SignInCancelledException("The sign-in was cancelled");
    }
    if (!pending->query) {
        throw std::runtime_error("The browser did not come back to the application in time");
    }
    const QUrlQuery query = *pending->query;

    // The code for tokens, whose ID token must answer this sign-in; a redirect without code
    // reports the provider's error.
    if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != flow.state) {
        // The browser is answered before throwing, so it is not left waiting for the held-back
        // page.
        pending->respond(answerPages.failure);
        throw std::runtime_error("The redirect belongs to another sign-in");
    }
    TokenResponse response;
    // A redirect with both a code and an error counts as an error. For
    // "?error=access_denied&state=..." the else branch returns a response with only error set
    // instead of throwing.
    if (query.hasQueryItem(QStringLiteral("code")) && !query.hasQueryItem(QStringLiteral("error"))) {
        try {
            response = co_await m_client.exchangeCode(
                metadata, query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), redirect,
                flow.codeVerifier);
        } catch (...) {
            pending->respond(answerPages.failure);
            // A cancel during a failed exchange is reported as the cancellation, not as the
            // exchange's error.
            if (*cancelled) {
                throw SignInCancelledException("The sign-in was cancelled");
            }
            throw;
        }
        if (*cancelled) {
            // Cancelled while the code was exchanged: the browser tells the sign-in failed, and
            // the tokens issued meanwhile are given back to the provider.
            pending->respond(answerPages.failure);
            // revokeCancelled logs its own failures, so the cancellation below is what the caller
            // sees.
            co_await revokeCancelled(metadata, response);
            throw SignInCancelledException("The sign-in was cancelled");
        }
        try {
            if (!response.idToken) {
                throw IdTokenRejected("The token answer holds no ID token");
            }
            // The nonce sent in this flow's authorization URL; the check uses the current UTC time
            // with OpenIdClient's clock skew.
            m_client.checkIdToken(*response.idToken, QDateTime::currentDateTimeUtc(), flow.nonce);
        } catch (...) {
            pending->respond(answerPages.failure);
            throw;
        }
        pending->respond(answerPages.success);
    } else {
        pending->respond(answerPages.failure);
        if (query.hasQueryItem(QStringLiteral("error"))) {
            response.error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
        }
        if (query.hasQueryItem(QStringLiteral("error_description"))) {
            response.errorDescription
                = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
        }
    }
    logDebug() << "Token response received";
    co_return response;
}

// The refresh token is preferred, since revoking it ends the grant; with neither token nothing is
// sent.
QCoro::Task<> OpenIdIOAuthManager::revokeCancelled(ProviderMetadata metadata, TokenResponse response)
{
    if (!metadata.revocationEndpoint) {
        logWarning() << "The provider offers no revocation: the cancelled sign-in's tokens are dropped";
        co_return;
    }
    try {
        if (response.refreshToken) {
            co_await m_client.revokeToken(metadata, *response.refreshToken, QStringLiteral("refresh_token"));
        } else if (response.accessToken) {
            co_await m_client.revokeToken(metadata, *response.accessToken, QStringLiteral("access_token"));
        }
    } catch (const std::exception &e) {
        // The message is the exception text, which per OpenIdException holds error codes, never a
        // token.
        logWarning() << QStringLiteral("The cancelled sign-in's tokens could not be revoked: ")
                + QString::fromUtf8(e.what());
    }
}

// Reopens the page of the first sign-in still waiting for its redirect; the launch runs detached,
// so true means a page was asked for, not that the browser opened it.
bool OpenIdIOAuthManager::reopen()
{
    for (const Waiting &waiting : std::as_const(m_waiting)) {
        const std::shared_ptr<PendingRedirect> pending = waiting.pending.lock();
        if (pending && !pending->query) {
            runDetached(launchQuietly(waiting.url), QStringLiteral("sign-in page"));
            return true;
        }
    }
    return false;
}

void OpenIdIOAuthManager::cancel()
{
    m_cancelRequested = true;
    for (const std::weak_ptr<bool> &running : std::as_const(m_running)) {
        if (const std::shared_ptr<bool> cancelled = running.lock()) {
            *cancelled = true;
        }
    }
    // Emitting arrived can resume a waiting authenticate, which removes entries from m_waiting, so
    // the loop walks a copy.
    const QList<Waiting> waiting = m_waiting;
    for (const Waiting &w : waiting) {
        if (const std::shared_ptr<PendingRedirect> pending = w.pending.lock(); pending && !pending->query) {
            pending->cancelled = true;
            // Wakes the waiting sign-in now instead of after redirectWait; authenticate sees
            // cancelled without a query and throws SignInCancelledException.
            Q_EMIT pending->arrived();
        }
    }
}

QCoro::Task<> OpenIdIOAuthManager::endSession(QUrl endSessionEndpoint, QString idToken)
{
    const int port = m_options.oAuthConfig.redirectPort;
    const QString state = PkceFlow::randomText(20);
    // Keeps any query the endpoint already has: "x=1" becomes "x=1&id_token_hint=...".
    QByteArray query = endSessionEndpoint.query(QUrl::FullyEncoded).toLatin1();
    if (!query.isEmpty()) {
        query += '&';
    }
    query += queryPair("id_token_hint", idToken);

    // The browser comes back to the listener, which tells the user that the sign-out is done.
    // When the port cannot be opened, the provider shows its own page instead.
    std::shared_ptr<PendingRedirect> pending;
    std::shared_ptr<PendingGuard> guard;
    // Only a listener failure is caught; then the URL carries just the id_token_hint and the
    // provider shows its own page.
    try {
        const Pages answerPages = pages();
        LoopbackRedirectListener *listener = LoopbackRedirectListener::listen(static_cast<quint16>(port));
        listener->setFailurePage(answerPages.failure);
        pending = listener->addPending(state, answerPages.signedOut);
        guard = std::make_shared<PendingGuard>(listener, state);
        // The return address and state are added only once the listener is open, so the provider
        // never sends the browser to a port nobody listens on.
        query += '&' + queryPair("post_logout_redirect_uri", redirectUri(port)) + '&'
            + queryPair("state", state);
    } catch (const LoopbackListenerException &e) {
        logWarning() << QStringLiteral("The sign-out page cannot come back to the application: ")
                + QString::fromUtf8(e.what());
    }
    QUrl url = endSessionEndpoint;
    // The query is already percent-encoded by queryPair, so it is set as it stands.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    try {
        co_await UrlUtil::launchUrl(url.toString(QUrl::FullyEncoded));
    } catch (const std::exception &) {
        // The launcher's text holds the URL with the ID token: it is not passed on.
        throw std::runtime_error("Could not open the sign-out page in the browser");
    }
    // Runs detached so endSession returns once the browser is launched; the task holds the pending
    // redirect and the guard until the browser returns or redirectWait passes.
    if (pending) {
        runDetached(awaitSignOutRedirect(pending, guard, m_options.redirectWait),
                    QStringLiteral("sign-out redirect"));
    }
}
