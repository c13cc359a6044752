#include "auth/openid_io_auth_manager.h"

#include "auth/loopback_redirect_listener.h"
#include "auth/pkce.h"
#include "config/assets.h"
#include "env.h"
#include "i18n/strings.h"
#include "util/logger.h"
#include "util/url_util.h"

#include <QCoroSignal>
#include <QFile>
#include <QMimeDatabase>
#include <QPointer>

namespace {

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
    QPointer<LoopbackRedirectListener> listener;
    QString state;
    ~PendingGuard()
    {
        if (listener) {
            listener->removePending(state);
        }
    }
};

QString htmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

} // namespace

OpenIdIOAuthManager::OpenIdIOAuthManager(Options options)
    : m_options(std::move(options))
    , m_client(m_options.oAuthConfig.clientId, m_options.oAuthConfig.issuerUrl, m_options.timeouts)
{ }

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

QCoro::Task<std::optional<TokenResponse>> OpenIdIOAuthManager::authenticate()
{
    // 1. The provider's configuration, read afresh for every sign-in.
    const ProviderMetadata metadata = co_await m_client.discover();

    // 2.-4. The page the browser shows when it comes back.
    const QByteArray logo = loadAsset(m_options.logoAsset);
    const QString mediaType
        = QMimeDatabase().mimeTypeForFile(m_options.logoAsset, QMimeDatabase::MatchExtension).name();
    const AppLocale deviceLocale = AppLocaleUtils::findDeviceLocale();
    const QByteArray page
        = successPage(logo, mediaType, i18n::t(deviceLocale, u"screens.loginScreen.redirectLoginSuccess"),
                      i18n::t(deviceLocale, u"screens.loginScreen.redirectWindowCanBeClosed"));

    // 5. A fresh flow.
    const PkceFlow flow = PkceFlow::create();
    const int port = m_options.oAuthConfig.redirectPort;
    const QString redirect = redirectUri(port);
    const QUrl url = authorizationUrl(metadata.authorizationEndpoint, m_options.oAuthConfig.clientId,
                                      requestedScopes(metadata.scopesSupported), redirect, flow);

    // 6. Listen first (a port that cannot be opened ends the try before the browser opens),
    // then open the browser.
    LoopbackRedirectListener *listener = LoopbackRedirectListener::listen(static_cast<quint16>(port));
    listener->setPage(page);
    std::shared_ptr<PendingRedirect> pending = listener->addPending(flow.state);
    PendingGuard guard {listener, flow.state};
    try {
        co_await UrlUtil::launchUrl(url.toString(QUrl::FullyEncoded));
    } catch (const std::exception &) {
        // The launcher's text holds the URL with the state: it is not passed on.
        throw std::runtime_error("Could not open the sign-in page in the browser");
    }

    // 7. Wait for this flow's redirect.
    if (!pending->query) {
        co_await qCoro(pending.get(), &PendingRedirect::arrived, m_options.redirectWait);
    }
    if (!pending->query) {
        throw std::runtime_error("The browser did not come back to the application in time");
    }
    const QUrlQuery query = *pending->query;

    // 8. The code for tokens; a redirect without code reports the provider's error.
    if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != flow.state) {
        throw std::runtime_error("The redirect belongs to another sign-in");
    }
    TokenResponse response;
    if (query.hasQueryItem(QStringLiteral("code"))) {
        response = co_await m_client.exchangeCode(
            metadata, query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded), redirect,
            flow.codeVerifier);
    } else {
        if (query.hasQueryItem(QStringLiteral("error"))) {
            response.error = query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
        }
        if (query.hasQueryItem(QStringLiteral("error_description"))) {
            response.errorDescription
                = query.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded);
        }
    }
    // 9.
    logDebug() << "Token response received";
    co_return response;
}
