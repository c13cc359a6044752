/*
 * Decodes a JWT's middle part into a JSON object and reads two claims from it. subject lets
 * decoding errors propagate, while isExpired turns every unreadable or non-numeric case into
 * "expired".
 */
#include "auth/jwt.h"

#include <QByteArray>

#include <cmath>

namespace Jwt {

nlohmann::json payload(const QString &token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3) {
        throw JwtDecodeException("The token is not a JWT: it does not have three parts");
    }
    // AbortOnBase64DecodingErrors makes any character outside Base64url a failure instead of
    // skipping it; the result then tests false.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw JwtDecodeException("The token's payload is not Base64url");
    }
    // With exceptions off, malformed JSON gives a discarded value, which is not an object, so the
    // check below rejects it too.
    nlohmann::json json = nlohmann::json::parse(decoded.decoded.begin(), decoded.decoded.end(), nullptr,
                                                /*allow_exceptions=*/false);
    if (!json.is_object()) {
        throw JwtDecodeException("The token's payload is not a JSON object");
    }
    return json;
}

std::optional<QString> subject(const QString &token)
{
    const nlohmann::json claims = payload(token);
    const auto it = claims.find("sub");
    if (it == claims.end() || !it->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

bool isExpired(const QString &token, const QDateTime &now)
{
    nlohmann::json claims;
    try {
        claims = payload(token);
    } catch (const JwtDecodeException &) {
        return true;
    }
    const auto it = claims.find("exp");
    if (it == claims.end() || !it->is_number()) {
        return true;
    }
    const double exp = it->get<double>();
    if (!std::isfinite(exp)) {
        return true;
    }
    // Seconds become milliseconds rounded down: with exp 10.9 the limit is 10900 ms, so a now of
    // 10900 ms is not expired and 10901 ms is.
    const qint64 expMs = static_cast<qint64>(std::floor(exp * 1000.0));
    return now.toMSecsSinceEpoch() > expMs;
}

} // namespace Jwt
