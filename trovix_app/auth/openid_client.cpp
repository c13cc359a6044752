#include "auth/openid_client.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <nlohmann/json.hpp>

namespace {

std::optional<QString> stringField(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QUrl> urlField(const nlohmann::json &object, const char *key)
{
    const std::optional<QString> text = stringField(object, key);
    if (!text) {
        return std::nullopt;
    }
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        return std::nullopt;
    }
    return url;
}

nlohmann::json parseObject(const QByteArray &bytes)
{
    nlohmann::json json
        = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    return json.is_object() ? json : nlohmann::json();
}

} // namespace

QByteArray formValue(const QString &value)
{
    return QUrl::toPercentEncoding(value);
}

OpenIdClient::OpenIdClient(QString clientId, QUrl issuer, HttpTimeouts timeouts)
    : m_clientId(std::move(clientId))
    , m_issuer(std::move(issuer))
    , m_timeouts(timeouts)
    , m_network(std::make_unique<QNetworkAccessManager>())
{ }

OpenIdClient::~OpenIdClient() = default;

QUrl OpenIdClient::discoveryUrl(const QUrl &issuer)
{
    QUrl url = issuer;
    QString path = url.path();
    if (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    url.setPath(path + QStringLiteral("/.well-known/openid-configuration"));
    return url;
}

ProviderMetadata OpenIdClient::parseMetadata(const QByteArray &document)
{
    const nlohmann::json json = parseObject(document);
    if (!json.is_object()) {
        throw OpenIdException("The provider's configuration document is not a JSON object");
    }
    ProviderMetadata metadata;
    const auto authorization = urlField(json, "authorization_endpoint");
    const auto token = urlField(json, "token_endpoint");
    if (!authorization) {
        throw OpenIdException("The provider's configuration document has no authorization endpoint");
    }
    if (!token) {
        throw OpenIdException("The provider's configuration document has no token endpoint");
    }
    metadata.authorizationEndpoint = *authorization;
    metadata.tokenEndpoint = *token;
    metadata.endSessionEndpoint = urlField(json, "end_session_endpoint");
    const auto scopes = json.find("scopes_supported");
    if (scopes != json.end() && scopes->is_array()) {
        QStringList list;
        for (const auto &scope : *scopes) {
            if (scope.is_string()) {
                list.append(QString::fromStdString(scope.get<std::string>()));
            }
        }
        metadata.scopesSupported = list;
    }
    return metadata;
}

TokenResponse OpenIdClient::parseTokenAnswer(const HttpAnswer &answer)
{
    const nlohmann::json json = parseObject(answer.body);
    if (!json.is_object()) {
        throw OpenIdException(("The token endpoint answered with status " + std::to_string(answer.status)
                               + " and no JSON object"));
    }
    TokenResponse response;
    response.error = stringField(json, "error");
    response.errorDescription = stringField(json, "error_description");
    if (!answer.isSuccess() || response.error) {
        std::string text
            = "The provider refused the token request (status " + std::to_string(answer.status) + ")";
        if (response.error) {
            text += ": " + response.error->toStdString();
        }
        if (response.errorDescription) {
            text += " - " + response.errorDescription->toStdString();
        }
        throw OpenIdException(text);
    }
    response.accessToken = stringField(json, "access_token");
    response.refreshToken = stringField(json, "refresh_token");
    response.tokenType = stringField(json, "token_type");
    response.idToken = stringField(json, "id_token");
    const auto expires = json.find("expires_in");
    if (expires != json.end() && expires->is_number_integer()) {
        response.expiresIn = expires->get<qint64>();
    }
    return response;
}

QCoro::Task<ProviderMetadata> OpenIdClient::discover()
{
    QNetworkRequest request(discoveryUrl(m_issuer));
    request.setRawHeader("Accept", "application/json");
    const HttpAnswer answer = co_await httpExchange(m_network.get(), request, "GET", {}, m_timeouts);
    if (!answer.isSuccess()) {
        throw OpenIdException("The provider's configuration document could not be read (status "
                              + std::to_string(answer.status) + ")");
    }
    co_return parseMetadata(answer.body);
}

QCoro::Task<TokenResponse> OpenIdClient::postToken(QUrl tokenEndpoint, QByteArray form)
{
    QNetworkRequest request(tokenEndpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    const HttpAnswer answer = co_await httpExchange(m_network.get(), request, "POST", form, m_timeouts);
    co_return parseTokenAnswer(answer);
}

QCoro::Task<TokenResponse> OpenIdClient::exchangeCode(ProviderMetadata metadata, QString code,
                                                      QString redirectUri, QString codeVerifier)
{
    const QByteArray form = "grant_type=authorization_code&code=" + formValue(code)
        + "&redirect_uri=" + formValue(redirectUri) + "&client_id=" + formValue(m_clientId)
        + "&code_verifier=" + formValue(codeVerifier);
    co_return co_await postToken(metadata.tokenEndpoint, form);
}

QCoro::Task<TokenResponse> OpenIdClient::refresh(ProviderMetadata metadata, QString refreshToken)
{
    const QByteArray form = "grant_type=refresh_token&refresh_token=" + formValue(refreshToken)
        + "&client_id=" + formValue(m_clientId);
    TokenResponse response = co_await postToken(metadata.tokenEndpoint, form);
    if (!response.refreshToken) {
        response.refreshToken = refreshToken;
    }
    co_return response;
}

QCoro::Task<> OpenIdClient::get(QUrl url)
{
    const HttpAnswer answer
        = co_await httpExchange(m_network.get(), QNetworkRequest(url), "GET", {}, m_timeouts);
    if (answer.status >= 400) {
        throw OpenIdException("The provider answered with status " + std::to_string(answer.status));
    }
}
