/*
 * Generates the random secrets of one PKCE sign-in and builds the authorization request URL from
 * them. create() draws the state, verifier and nonce with randomText() and then derives the
 * challenge from the verifier with challengeOf(), so a flow's challenge always matches its own
 * verifier. requestedScopes() narrows the fixed scope list to what the provider lists.
 * authorizationUrl() appends those scopes and the flow's values to whatever query the endpoint
 * already has.
 */
#include "auth/pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {
const QLatin1StringView alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
} // namespace

// Each character is an independent pick: bounded(62) yields 0..61 and indexes one character of the
// alphabet. A length of 0 or less gives an empty string.
QString PkceFlow::randomText(int length)
{
    QString text;
    text.reserve(length);
    QRandomGenerator *generator = QRandomGenerator::system();
    for (int i = 0; i < length; ++i) {
        text.append(QChar(
            alphabet.at(static_cast<qsizetype>(generator->bounded(static_cast<quint32>(alphabet.size()))))));
    }
    return text;
}

QString PkceFlow::challengeOf(const QString &verifier)
{
    // For a verifier from randomText the Latin-1 bytes are its ASCII text. The 32-byte digest
    // encodes to 43 Base64url characters once its single '=' is omitted.
    const QByteArray digest = QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256);
    return QString::fromLatin1(
        digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

PkceFlow PkceFlow::create()
{
    PkceFlow flow;
    flow.state = randomText(20);
    flow.codeVerifier = randomText(50);
    flow.codeChallenge = challengeOf(flow.codeVerifier);
    flow.nonce = randomText(32);
    return flow;
}

QStringList requestedScopes(const std::optional<QStringList> &scopesSupported)
{
    const QStringList wanted {QStringLiteral("openid"), QStringLiteral("profile"), QStringLiteral("email")};
    // With no provider list all three are asked for. With a list, only the listed ones remain, in
    // the wanted order, so a list with none of the three gives an empty result.
    if (!scopesSupported) {
        return wanted;
    }
    QStringList scopes;
    for (const QString &scope : wanted) {
        if (scopesSupported->contains(scope)) {
            scopes.append(scope);
        }
    }
    return scopes;
}

QUrl authorizationUrl(const QUrl &authorizationEndpoint, const QString &clientId, const QStringList &scopes,
                      const QString &redirectUri, const PkceFlow &flow)
{
    auto pair = [](const char *name, const QString &value) {
        return QByteArray(name) + '=' + QUrl::toPercentEncoding(value);
    };
    // Any query the endpoint already carries is kept, and each pair follows an '&'. With no
    // existing query, the first pair starts the string without a separator.
    QByteArray query = authorizationEndpoint.query(QUrl::FullyEncoded).toLatin1();
    const QList<QByteArray> items {pair("response_type", QStringLiteral("code")),
                                   pair("scope", scopes.join(QLatin1Char(' '))),
                                   pair("client_id", clientId),
                                   pair("redirect_uri", redirectUri),
                                   pair("state", flow.state),
                                   pair("code_challenge_method", QStringLiteral("S256")),
                                   pair("code_challenge", flow.codeChallenge),
                                   pair("nonce", flow.nonce)};
    for (const QByteArray &item : items) {
        if (!query.isEmpty()) {
            query += '&';
        }
        query += item;
    }
    QUrl url = authorizationEndpoint;
    // Every value was percent-encoded by the pair lambda, so a space-joined scope list such as
    // "openid profile" is already "scope=openid%20profile" when strict mode parses it.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}
