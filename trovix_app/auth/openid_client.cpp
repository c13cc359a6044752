/*
 * Carries out the OpenID Connect client steps: reading the provider's discovery document, posting
 * form-encoded grants to the token endpoint, checking an ID token's claims and revoking tokens.
 * Every request goes through httpExchange with the client's time-outs. parseMetadata and
 * parseTokenAnswer turn answers into ProviderMetadata and TokenResponse, or throw. The metadata
 * that discover returns is passed by value into exchangeCode, refresh and the revocation calls,
 * which read only its endpoints. The issuer and every endpoint must be https, or http to this
 * machine.
 */
#include "auth/openid_client.h"

#include "auth/jwt.h"

#include <QHostAddress>
#include <QNetworkRequest>

#include <nlohmann/json.hpp>

namespace {

// A missing key and a non-string value both give none, so a number where text is expected counts
// as absent.
std::optional<QString> stringField(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

// An endpoint of the document: none when it is missing or not a web address; an address that
// is plain http away from this machine is refused.
std::optional<QUrl> endpointField(const nlohmann::json &object, const char *key)
{
    const std::optional<QString> text = stringField(object, key);
    if (!text) {
        return std::nullopt;
    }
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))) {
        return std::nullopt;
    }
    if (!OpenIdClient::isSecureAddress(url)) {
        throw OpenIdUnavailable(std::string("The provider's ") + key + " is not an https address");
    }
    return url;
}

// Parses without exceptions. Anything other than an object, malformed JSON included, becomes a
// null json, which callers test with is_object.
nlohmann::json parseObject(const QByteArray &bytes)
{
    nlohmann::json json
        = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false);
    return json.is_object() ? json : nlohmann::json();
}

} // namespace

// Percent-encodes every character outside the URL unreserved set, so '&', '=', '+' or a space in a
// value cannot split or change the form body.
QByteArray formValue(const QString &value)
{
    return QUrl::toPercentEncoding(value);
}

OpenIdClient::OpenIdClient(QString clientId, QUrl issuer, HttpTimeouts timeouts)
    : m_clientId(std::move(clientId))
    , m_issuer(std::move(issuer))
    , m_timeouts(timeouts)
{ }

OpenIdClient::~OpenIdClient() = default;

bool OpenIdClient::isSecureAddress(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    if (url.scheme() != QLatin1String("http")) {
        return false;
    }
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

// The configured issuer, fully encoded, is compared as a plain string with the document's issuer
// and the token's iss, so a trailing slash on only one side fails.
QString OpenIdClient::expectedIssuer() const
{
    return m_issuer.toString(QUrl::FullyEncoded);
}

void OpenIdClient::checkIdToken(const QString &idToken, const QDateTime &now,
                                const std::optional<QString> &nonce) const
{
    nlohmann::json claims;
    try {
        // Decoding errors are rethrown as IdTokenRejected so callers catch a single type; the
        // token's signature is not checked here.
        claims = Jwt::payload(idToken);
    } catch (const JwtDecodeException &e) {
        throw IdTokenRejected(std::string("The ID token cannot be read: ") + e.what());
    }
    const auto iss = claims.find("iss");
    if (iss == claims.end() || !iss->is_string()
        || QString::fromStdString(iss->get<std::string>()) != expectedIssuer()) {
        throw IdTokenRejected("The ID token was not issued by the configured issuer");
    }
    const auto aud = claims.find("aud");
    const std::string client = m_clientId.toStdString();
    bool forThisClient = false;
    // aud may be a single string or an array. In an array, any one string entry equal to the
    // client ID is enough and non-string entries are ignored; any other shape leaves forThisClient
    // false.
    if (aud != claims.end() && aud->is_string()) {
        forThisClient = aud->get<std::string>() == client;
    } else if (aud != claims.end() && aud->is_array()) {
        for (const auto &entry : *aud) {
            forThisClient = forThisClient || (entry.is_string() && entry.get<std::string>() == client);
        }
    }
    if (!forThisClient) {
        throw IdTokenRejected("The ID token is not meant for this application");
    }
    const auto exp = claims.find("exp");
    // exp is checked here so that a missing one reports "no expiry" rather than the expired
    // message that Jwt::isExpired would lead to.
    if (exp == claims.end() || !exp->is_number()) {
        throw IdTokenRejected("The ID token has no expiry");
    }
    // Moving now back by clockSkew accepts a token for that long after its exp: with a skew of s
    // seconds, a check s seconds after exp still passes and one a millisecond later fails.
    if (Jwt::isExpired(idToken, now.addSecs(-clockSkew.count()))) {
        throw IdTokenRejected("The ID token has expired");
    }
    // The nonce is compared only when the caller passes one; otherwise a nonce in the token is not
    // looked at.
    if (nonce) {
        const auto sent = claims.find("nonce");
        if (sent == claims.end() || !sent->is_string()
            || QString::fromStdString(sent->get<std::string>()) != *nonce) {
            throw IdTokenRejected("The ID token does not belong to this sign-in (nonce)");
        }
    }
}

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
    // parseObject gives null for anything that is not an object, so this check also covers bytes
    // that do not parse.
    if (!json.is_object()) {
        throw OpenIdUnavailable("The provider's configuration document is not a JSON object");
    }
    ProviderMetadata metadata;
    const std::optional<QString> issuer = stringField(json, "issuer");
    if (!issuer) {
        throw OpenIdUnavailable("The provider's configuration document names no issuer");
    }
    metadata.issuer = *issuer;
    // Both required endpoints are parsed before either is tested, so an insecure token endpoint
    // throws even when the authorization endpoint is missing.
    const auto authorization = endpointField(json, "authorization_endpoint");
    const auto token = endpointField(json, "token_endpoint");
    if (!authorization) {
        throw OpenIdUnavailable("The provider's configuration document has no authorization endpoint");
    }
    if (!token) {
        throw OpenIdUnavailable("The provider's configuration document has no token endpoint");
    }
    metadata.authorizationEndpoint = *authorization;
    metadata.tokenEndpoint = *token;
    // An optional endpoint stays none when absent, but an insecure one still throws and fails the
    // whole document.
    metadata.endSessionEndpoint = endpointField(json, "end_session_endpoint");
    metadata.revocationEndpoint = endpointField(json, "revocation_endpoint");
    const auto scopes = json.find("scopes_supported");
    // scopesSupported is set only when the key holds an array. String entries are kept and others
    // dropped, so an array of non-strings gives an empty list.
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
    TokenResponse response;
    // The error fields are read even from a failing answer, because they choose the exception and
    // its text below.
    if (json.is_object()) {
        response.error = stringField(json, "error");
        response.errorDescription = stringField(json, "error_description");
    }
    const std::string status = std::to_string(answer.status);
    // Only the provider's OAuth error answer refuses. A time-out (408), "slow_down" (429), a
    // server error or a page in place of the answer (a proxy's, a portal's) says nothing about
    // the grant.
    if ((answer.status == 400 || answer.status == 401) && response.error) {
        std::string text = "The provider refused the token request (status " + status
            + "): " + response.error->toStdString();
        if (response.errorDescription) {
            text += " - " + response.errorDescription->toStdString();
        }
        // OpenIdErrorAnswer carries the provider's error code, so a caller can tell a refused
        // grant (such as invalid_grant on a refresh) from an unavailable provider.
        throw OpenIdErrorAnswer(*response.error, text);
    }
    // Every other status outside 2xx, with or without an error field, counts as the provider being
    // unavailable.
    if (!answer.isSuccess()) {
        std::string text = "The token endpoint answered with status " + status;
        if (response.error) {
            text += ": " + response.error->toStdString();
        }
        throw OpenIdUnavailable(text);
    }
    if (!json.is_object()) {
        throw OpenIdUnavailable("The token endpoint answered with status " + status + " and no JSON object");
    }
    // A 2xx answer that carries an error field is not accepted as tokens either.
    if (response.error) {
        throw OpenIdUnavailable("The token endpoint answered with status " + status
                                + " and an error: " + response.error->toStdString());
    }
    // Every token field is optional here, so callers must check for an access token themselves.
    // expires_in counts only as a JSON integer, so 3600.0 or "3600" leave it unset.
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
    // Refused before any network traffic, so no discovery document is fetched over plain http from
    // another host.
    if (!isSecureAddress(m_issuer)) {
        throw OpenIdException("The configured issuer is not an https address");
    }
    QNetworkRequest request(discoveryUrl(m_issuer));
    request.setRawHeader("Accept", "application/json");
    const HttpAnswer answer = co_await httpExchange(request, "GET", {}, m_timeouts);
    if (!answer.isSuccess()) {
        throw OpenIdUnavailable("The provider's configuration document could not be read (status "
                                + std::to_string(answer.status) + ")");
    }
    ProviderMetadata metadata = parseMetadata(answer.body);
    // The document must name exactly the configured issuer, or none of its endpoints are used.
    if (metadata.issuer != expectedIssuer()) {
        throw OpenIdUnavailable("The provider's configuration document names another issuer");
    }
    co_return metadata;
}

// Shared by both grants: the form goes out as the POST body, and parseTokenAnswer judges the
// answer, throwing on errors.
QCoro::Task<TokenResponse> OpenIdClient::postToken(QUrl tokenEndpoint, QByteArray form)
{
    QNetworkRequest request(tokenEndpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    const HttpAnswer answer = co_await httpExchange(request, "POST", form, m_timeouts);
    co_return parseTokenAnswer(answer);
}

QCoro::Task<TokenResponse> OpenIdClient::exchangeCode(ProviderMetadata metadata, QString code,
                                                      QString redirectUri, QString codeVerifier)
{
    // The PKCE code_verifier goes with the code; under OAuth, redirect_uri must be the same value
    // that was sent with the authorization request.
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
    // A provider that does not rotate refresh tokens leaves this field out; the old token is
    // carried forward so the response always holds one.
    if (!response.refreshToken) {
        response.refreshToken = refreshToken;
    }
    co_return response;
}

QCoro::Task<> OpenIdClient::revokeRefreshToken(ProviderMetadata metadata, QString refreshToken)
{
    co_await revokeToken(std::move(metadata), std::move(refreshToken), QStringLiteral("refresh_token"));
}

QCoro::Task<> OpenIdClient::revokeToken(ProviderMetadata metadata, QString token, QString tokenTypeHint)
{
    // Without a revocation endpoint, nothing is sent and the call completes without error.
    if (!metadata.revocationEndpoint) {
        co_return;
    }
    QNetworkRequest request(*metadata.revocationEndpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    const QByteArray form = "token=" + formValue(token) + "&token_type_hint=" + formValue(tokenTypeHint)
        + "&client_id=" + formValue(m_clientId);
    const HttpAnswer answer = co_await httpExchange(request, "POST", form, m_timeouts);
    // Only status 200 counts as success here, unlike isSuccess, which accepts any 2xx status.
    if (answer.status != 200) {
        throw OpenIdException("The provider answered the revocation with status "
                              + std::to_string(answer.status));
    }
}
