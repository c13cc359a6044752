#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <optional>

namespace testsupport {

// Runs tools/backend_fixture (the local REST service and OpenID Connect provider) for one
// test on ephemeral ports of 127.0.0.1, and steers it through its control endpoints. The
// helpers block on a local event loop, which is fine in tests.
class BackendFixture
{
public:
    struct SeededLogin
    {
        const char *login; // e-mail address typed into the provider's login form
        const char *password;
        const char *id; // the user's id, the "sub" of its tokens
        const char *tenantId;
        const char *role; // wire text of the role
    };
    static constexpr SeededLogin acmeAdmin {"admin@acme.test", "admin-pass", "acme-admin", "acme",
                                            "ROLE_TENANT_ADMIN"};
    static constexpr SeededLogin acmeUser {"user@acme.test", "user-pass", "acme-user", "acme",
                                           "ROLE_TENANT_USER"};
    static constexpr SeededLogin globexAdmin {"admin@globex.test", "globex-pass", "globex-admin", "globex",
                                              "ROLE_TENANT_ADMIN"};
    static constexpr const char *clientId = "trovix-app";

    BackendFixture() = default;
    BackendFixture(const BackendFixture &) = delete;
    BackendFixture &operator=(const BackendFixture &) = delete;
    ~BackendFixture() { stop(); }

    static QString program() { return QStringLiteral(TROVIX_SOURCE_DIR "/tools/backend_fixture/main.js"); }
    static QString node() { return QStandardPaths::findExecutable(QStringLiteral("node")); }

    // Why the fixture cannot run here (empty when it can); scripts/setup installs what it needs.
    static QString unavailableReason()
    {
        if (node().isEmpty()) {
            return QStringLiteral("Node.js is not installed (scripts/setup checks for it)");
        }
        if (!QFileInfo::exists(
                QStringLiteral(TROVIX_SOURCE_DIR "/tools/backend_fixture/node_modules/oidc-provider"))) {
            return QStringLiteral("tools/backend_fixture/node_modules is missing: run scripts/setup");
        }
        return {};
    }

    // Starts node and waits up to 20 s for its READY line. Ports 0 are ephemeral ones; a test of
    // the application as built passes the build's ports and host name instead (the provider's
    // issuer then names that host).
    bool start(int apiPort = 0, int idpPort = 0, const QString &publicHost = {})
    {
        stop();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        // What a suite preloads for itself (the sanitizer runtime and the serial shim) must not
        // follow node: its exit would wait for a leak check of node's whole heap.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("LD_PRELOAD"));
        m_process->setProcessEnvironment(environment);
        // The fixture ends when our end of its stdin closes, so a crashed test leaves nothing behind.
        QStringList arguments {program(),
                               QStringLiteral("--api-port"),
                               QString::number(apiPort),
                               QStringLiteral("--idp-port"),
                               QString::number(idpPort),
                               QStringLiteral("--stop-on-stdin-close")};
        if (!publicHost.isEmpty()) {
            arguments << QStringLiteral("--public-host") << publicHost;
        }
        m_process->start(node(), arguments);
        if (!m_process->waitForStarted(5000)) {
            qWarning("backend fixture did not start: %s", qPrintable(m_process->errorString()));
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        while (!m_process->canReadLine() && timer.elapsed() < 20000
               && m_process->state() == QProcess::Running) {
            m_process->waitForReadyRead(100);
        }
        const QByteArray line = m_process->readLine().trimmed();
        if (!line.startsWith("READY ")) {
            qWarning("backend fixture gave no READY line: %s %s", line.constData(),
                     m_process->readAllStandardError().constData());
            stop();
            return false;
        }
        const QJsonObject ready = QJsonDocument::fromJson(line.mid(6)).object();
        m_api = ready.value(QLatin1String("api")).toString();
        m_idp = ready.value(QLatin1String("idp")).toString();
        m_issuer = ready.value(QLatin1String("issuer")).toString();
        // Keep reading its output so that the pipes never fill up.
        QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(),
                         [p = m_process.get()] { p->readAllStandardOutput(); });
        QObject::connect(m_process.get(), &QProcess::readyReadStandardError, m_process.get(),
                         [p = m_process.get()] { p->readAllStandardError(); });
        return !m_api.isEmpty() && !m_idp.isEmpty() && !m_issuer.isEmpty();
    }

    void stop()
    {
        if (!m_process) {
            return;
        }
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(2000);
            }
        }
        m_process.reset();
        m_network.reset();
    }

    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }

    // "http://127.0.0.1:<port>" of the REST service (the operations are under "/api/v1").
    QString apiUrl() const { return m_api; }
    // "http://127.0.0.1:<port>" of the identity provider's port (also answers "/__fixture/echo").
    QString idpUrl() const { return m_idp; }
    // "<idp>/realms/prod-trovix".
    QString issuer() const { return m_issuer; }

    // Back to the seeded store, no switches (of either port), an empty request log, default token
    // lifetimes.
    bool reset() { return post("/__fixture/reset", {}).has_value(); }

    // {"method","path" (prefix),"status","delayMs","body","field","close","redirectTo","times"}
    bool setSwitch(const QJsonObject &request) { return post("/__fixture/switch", request).has_value(); }
    bool clearSwitches() { return post("/__fixture/switch/clear", {}).has_value(); }

    // A switch of the identity provider's answers: {"method","path" (prefix of the full path,
    // "/realms/prod-trovix/token"),"close","status","json" (fields of the JSON answer replaced,
    // null removes one),"idTokenClaims" (claims of its ID token replaced, signed again),"times"}.
    bool setIdpSwitch(const QJsonObject &request)
    {
        return post("/__fixture/idp-switch", request).has_value();
    }
    bool clearIdpSwitches() { return post("/__fixture/idp-switch/clear", {}).has_value(); }

    // The /api/v1 requests received so far, oldest first.
    QJsonArray requests()
    {
        const auto answer = send("GET", "/__fixture/requests", {});
        return answer ? QJsonDocument::fromJson(*answer).array() : QJsonArray {};
    }
    bool clearRequests() { return post("/__fixture/requests/clear", {}).has_value(); }

    // A valid access token of a seeded (or created) user, signed with the provider's key;
    // `expiresInSeconds` may be negative for a token that has expired already.
    QString mintToken(const QString &login, std::optional<int> expiresInSeconds = std::nullopt)
    {
        QJsonObject body {{QStringLiteral("login"), login}};
        if (expiresInSeconds) {
            body.insert(QStringLiteral("expiresIn"), *expiresInSeconds);
        }
        const auto answer = post("/__fixture/token", body);
        return answer ? answer->value(QLatin1String("access_token")).toString() : QString();
    }

    // Lifetimes in seconds of the tokens of later grants; keys "accessToken", "idToken",
    // "refreshToken" (missing ones stay as they are).
    bool setLifetimes(const QJsonObject &seconds)
    {
        return post("/__fixture/lifetimes", seconds).has_value();
    }
    bool setLifetimes(int accessToken, int idToken, int refreshToken)
    {
        return setLifetimes(QJsonObject {{QStringLiteral("accessToken"), accessToken},
                                         {QStringLiteral("idToken"), idToken},
                                         {QStringLiteral("refreshToken"), refreshToken}});
    }

    // Generated records: {"tenant","partners","users","series","measurementsPerSeries",
    // "logsPerMeasurement"}; answers the tenant's new totals.
    QJsonObject seed(const QJsonObject &request)
    {
        return post("/__fixture/seed", request).value_or(QJsonObject {});
    }

    // Changes a user's role or active flag behind the application's back, e.g.
    // {"login":"admin@acme.test","role":"ROLE_TENANT_USER"}.
    bool changeUser(const QJsonObject &request) { return post("/__fixture/user", request).has_value(); }

private:
    std::optional<QJsonObject> post(const char *path, const QJsonObject &body)
    {
        const auto answer = send("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
        if (!answer) {
            return std::nullopt;
        }
        return QJsonDocument::fromJson(*answer).object();
    }

    std::optional<QByteArray> send(const QByteArray &method, const char *path, const QByteArray &body)
    {
        if (!isRunning()) {
            qWarning("backend fixture is not running");
            return std::nullopt;
        }
        if (!m_network) {
            m_network = std::make_unique<QNetworkAccessManager>();
        }
        QNetworkRequest request(QUrl(m_api + QLatin1String(path)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setTransferTimeout(10000);
        QNetworkReply *reply = m_network->sendCustomRequest(request, method, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) {
            loop.exec();
        }
        reply->deleteLater();
        const QByteArray answer = reply->readAll();
        if (reply->error() != QNetworkReply::NoError) {
            qWarning("backend fixture %s %s failed: %s %s", method.constData(), path,
                     qPrintable(reply->errorString()), answer.constData());
            return std::nullopt;
        }
        return answer;
    }

    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QString m_api;
    QString m_idp;
    QString m_issuer;
};

} // namespace testsupport

// Starts `fixture` in a test function (further arguments go to start()), or skips the test
// when Node.js or the fixture's packages are missing on this machine.
#define TROVIX_START_BACKEND_FIXTURE(fixture, ...)                                                           \
    do {                                                                                                     \
        const QString reason_ = testsupport::BackendFixture::unavailableReason();                            \
        if (!reason_.isEmpty()) {                                                                            \
            QSKIP(qPrintable(reason_));                                                                      \
        }                                                                                                    \
        QVERIFY2((fixture).start(__VA_ARGS__), "the backend fixture did not start");                         \
    } while (false)
