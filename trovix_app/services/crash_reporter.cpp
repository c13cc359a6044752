/*
 * Sends error reports to a Sentry-style store endpoint. start parses the data source name into a
 * CrashReportDsn, and captureMessage sends nothing until that has succeeded.
 * installAsUncaughtErrorReporter routes UncaughtError reports, which may come from any thread,
 * onto this object's thread and into capture; capture turns the exception into a type and a
 * message. captureMessage builds a JSON event with tokens scrubbed and posts it through curl in a
 * detached coroutine. send logs failures and emits reportFinished with the HTTP status, or 0 when
 * the transfer threw.
 */
#include "services/crash_reporter.h"

#include "build_config.h"
#include "trovix_api/http/curl_transfer.h"
#include "util/detached_task.h"
#include "util/logger.h"
#include "util/uncaught_error.h"

#include <QDateTime>
#include <QHostAddress>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    // A host name that is not an address gives a null QHostAddress and is not treated as loopback.
    return !address.isNull() && address.isLoopback();
}

QString demangle(const char *name)
{
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer and sets status to 0 on success; the unique_ptr
    // frees the buffer with std::free.
    std::unique_ptr<char, void (*)(void *)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                 std::free);
    // When demangling fails, the raw type name is used as it is.
    return QString::fromUtf8(status == 0 && text ? text.get() : name);
}

std::pair<QString, QString> typeAndMessage(std::exception_ptr error)
{
    // A null exception pointer still produces a report, with a placeholder type and message.
    if (!error) {
        return {QStringLiteral("unknown"), QStringLiteral("no error")};
    }
    try {
        // Rethrowing is how the stored exception is inspected: a std::exception gives its
        // demangled dynamic type and what(), and anything else gives a fixed placeholder.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return {demangle(typeid(e).name()), QString::fromUtf8(e.what())};
    } catch (...) {
        return {QStringLiteral("unknown"), QStringLiteral("unknown error")};
    }
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

std::optional<CrashReportDsn> CrashReportDsn::parse(const QString &dsn)
{
    // Accepted only as https, or as plain http to a loopback host, with a 32-hex-digit key as the
    // user name, no password, a numeric project path, and no query or fragment.
    const QUrl url(dsn, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https")
        && !(scheme == QLatin1String("http") && isLoopbackHost(url.host()))) {
        return std::nullopt;
    }
    static const QRegularExpression key(QStringLiteral("^[0-9a-fA-F]{32}$"));
    static const QRegularExpression project(QStringLiteral("^/([0-9]+)$"));
    if (!key.match(url.userName()).hasMatch() || !url.password().isEmpty()) {
        return std::nullopt;
    }
    const QRegularExpressionMatch projectMatch = project.match(url.path());
    if (!projectMatch.hasMatch() || url.hasQuery() || url.hasFragment()) {
        return std::nullopt;
    }
    CrashReportDsn result;
    result.publicKey = url.userName();
    result.projectId = projectMatch.captured(1);
    QUrl store;
    store.setScheme(scheme);
    store.setHost(url.host());
    // url.port() is -1 when the DSN names no port, which leaves the store URL without one.
    store.setPort(url.port());
    store.setPath(QStringLiteral("/api/%1/store/").arg(result.projectId));
    result.storeUrl = store;
    return result;
}

CrashReporter::CrashReporter(QObject *parent)
    : QObject(parent)
{ }

CrashReporter::~CrashReporter()
{
    // Only a reporter that installed itself clears the callback, so one that never installed
    // leaves another reporter's callback in place.
    if (m_installed) {
        UncaughtError::setReporter({});
    }
}

bool CrashReporter::start(const QString &dsn)
{
    // An empty DSN also drops a DSN from an earlier start, so reporting stops.
    if (dsn.isEmpty()) {
        m_dsn.reset();
        logInfo() << "Crash reports are off: no data source name in this build";
        return false;
    }
    m_dsn = CrashReportDsn::parse(dsn);
    if (!m_dsn) {
        // The DSN's key is not secret, but it is not logged either.
        logWarning() << "Crash reports are off: the data source name of this build is malformed";
        return false;
    }
    return true;
}

void CrashReporter::installAsUncaughtErrorReporter()
{
    QPointer<CrashReporter> self(this);
    // The callback holds only a QPointer, so a report that arrives after this object is gone is
    // dropped.
    UncaughtError::setReporter([self](const QString &context, std::exception_ptr error) {
        // Reports may come from any thread; the network client lives on this object's thread.
        if (!self) {
            return;
        }
        // Queued onto the reporter's thread; self is checked again there, since the object may be
        // deleted before the call runs.
        QMetaObject::invokeMethod(
            self.data(),
            [self, context, error]() {
                if (self) {
                    self->capture(context, error);
                }
            },
            Qt::QueuedConnection);
    });
    m_installed = true;
}

void CrashReporter::capture(const QString &context, std::exception_ptr error)
{
    const auto [type, message] = typeAndMessage(error);
    captureMessage(context, type, message);
}

QString CrashReporter::scrubSecrets(const QString &text)
{
    // JWTs (three base64url parts, the first two starting like a JSON object) and whatever
    // follows "Bearer " or an "access_token"/"refresh_token"/"id_token" key.
    static const QRegularExpression jwt(
        QStringLiteral("eyJ[A-Za-z0-9_-]*\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*"));
    static const QRegularExpression bearer(QStringLiteral("(Bearer)\\s+[^\\s,;\"']+"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tokenKey(
        QStringLiteral("((?:access|refresh|id)_?token[\"']?\\s*[:=]\\s*[\"']?)[^\\s,;\"'&}]+"),
        QRegularExpression::CaseInsensitiveOption);
    // Applied in the order JWT, bearer, token key; e.g. "Authorization: Bearer abc" becomes
    // "Authorization: Bearer [removed]", and "access_token=abc&x=1" becomes
    // "access_token=[removed]&x=1".
    QString result = text;
    result.replace(jwt, QStringLiteral("[removed]"));
    result.replace(bearer, QStringLiteral("\\1 [removed]"));
    result.replace(tokenKey, QStringLiteral("\\1[removed]"));
    return result;
}

QByteArray CrashReporter::eventBody(const QString &context, const QString &type, const QString &message) const
{
    // ordered_json keeps the keys in insertion order when dumped.
    nlohmann::ordered_json event;
    // Id128 gives 32 hex digits without braces or hyphens.
    event["event_id"] = utf8(QUuid::createUuid().toString(QUuid::Id128));
    event["timestamp"] = utf8(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    event["platform"] = "native";
    event["level"] = "error";
    event["logger"] = "trovix";
    event["release"] = std::string("trovix@") + BuildConfig::version + "+" + BuildConfig::buildNumber;
    // Context and message are scrubbed; the exception type name is sent as it is.
    event["tags"] = {{"context", utf8(scrubSecrets(context))}};
    event["exception"]
        = {{"values",
            nlohmann::ordered_json::array({{{"type", utf8(type)}, {"value", utf8(scrubSecrets(message))}}})}};
    return QByteArray::fromStdString(event.dump());
}

void CrashReporter::captureMessage(const QString &context, const QString &type, const QString &message)
{
    // Nothing is sent until start has accepted a DSN.
    if (!m_dsn) {
        return;
    }
    // Through libcurl, which sends exactly these headers: the report carries no token, so it
    // must not carry the "Accept-Language" that Qt's stack adds either.
    trovix::api::CurlRequest request;
    request.method = "POST";
    request.url = m_dsn->storeUrl;
    request.headers = {{"Content-Type", "application/json"},
                       {"X-Sentry-Auth",
                        QStringLiteral("Sentry sentry_version=7, sentry_client=trovix/%1, sentry_key=%2")
                            .arg(QString::fromUtf8(BuildConfig::version), m_dsn->publicKey)
                            .toUtf8()}};
    request.body = eventBody(context, type, message);
    // Ten seconds each for connecting and for receiving bound how long one report can take.
    request.connectTimeout = std::chrono::seconds(10);
    request.receiveTimeout = std::chrono::seconds(10);
    // The QPointer lets send skip the signal if the reporter is destroyed during the transfer.
    runDetached(send(QPointer<CrashReporter>(this), std::move(request)), QStringLiteral("crash report"));
}

QCoro::Task<> CrashReporter::send(QPointer<CrashReporter> self, trovix::api::CurlRequest request)
{
    // Stays 0 when the transfer throws, so reportFinished(0) marks a report that got no answer.
    int status = 0;
    try {
        const trovix::api::CurlAnswer answer = co_await trovix::api::curlTransfer(std::move(request));
        status = answer.status;
        // Any status outside 200–299 is logged, and the report is not retried.
        if (status < 200 || status > 299) {
            logWarning() << "Failed to send crash report, status:" << status;
        }
    } catch (const std::exception &error) {
        // A failing report is never reported itself.
        logWarning() << "Failed to send crash report, error:" << error.what();
    }
    if (self) {
        Q_EMIT self->reportFinished(status);
    }
}
