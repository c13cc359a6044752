#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace trovix::api {
struct CurlRequest;
}

// Where reports go, read from a data source name of the form
// "https://<public key>@<host>[:port]/<project id>" (the key is 32 hexadecimal digits).
struct CrashReportDsn
{
    QString publicKey;
    QUrl storeUrl;
    QString projectId;

    // None when the text is not such a DSN. Plain http is accepted only for the loopback host.
    static std::optional<CrashReportDsn> parse(const QString &dsn);
};

// A small client of the crash-report service: each uncaught error is sent as one JSON event
// (type, message, where it was caught, release, platform). Sending never blocks the caller
// and a failing service only costs a log line. Texts that look like access tokens (JWTs,
// "Bearer ..." values) are removed from a report before it leaves the process.
class CrashReporter : public QObject
{
    Q_OBJECT
public:
    explicit CrashReporter(QObject *parent = nullptr);
    ~CrashReporter() override;

    // Starts the client with `dsn`; an empty or malformed DSN leaves it disabled (logged).
    // Answers whether reports will be sent.
    bool start(const QString &dsn);
    bool isEnabled() const { return m_dsn.has_value(); }

    // Installs this client as the receiver of UncaughtError reports (until it is destroyed).
    void installAsUncaughtErrorReporter();

    // Sends one report (asynchronously).
    void capture(const QString &context, std::exception_ptr error);
    void captureMessage(const QString &context, const QString &type, const QString &message);

    // The event body that would be sent for a report (tests and diagnostics).
    QByteArray eventBody(const QString &context, const QString &type, const QString &message) const;

    // `text` with anything that looks like a token replaced by "[removed]".
    static QString scrubSecrets(const QString &text);

Q_SIGNALS:
    // A report was answered by the service (status 0 when no answer arrived).
    void reportFinished(int httpStatus);

private:
    static QCoro::Task<> send(QPointer<CrashReporter> self, trovix::api::CurlRequest request);

    std::optional<CrashReportDsn> m_dsn;
    bool m_installed = false;
};
