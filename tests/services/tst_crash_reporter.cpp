#include "services/crash_reporter.h"
#include "util/detached_task.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace {
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

// A one-shot HTTP server on the loopback interface that records each request.
class RecordingServer : public QObject
{
public:
    RecordingServer()
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onData(socket); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QList<QByteArray> requests;

private:
    void onData(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            return;
        }
        const QByteArray lower = buffer.left(headerEnd).toLower();
        const qsizetype at = lower.indexOf("content-length:");
        const qsizetype length
            = at < 0 ? 0 : lower.mid(at + 15, lower.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
        if (buffer.size() < headerEnd + 4 + length) {
            return;
        }
        requests << buffer;
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
        socket->disconnectFromHost();
    }
    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

nlohmann::json bodyOf(const QByteArray &request)
{
    return nlohmann::json::parse(request.mid(request.indexOf("\r\n\r\n") + 4).toStdString());
}

// The header names of a raw request, in lower case and sorted.
QStringList reportHeaderNames(const QByteArray &request)
{
    QStringList names;
    const QList<QByteArray> lines = request.left(request.indexOf("\r\n\r\n")).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            names.append(QString::fromLatin1(lines[i].left(colon).trimmed().toLower()));
        }
    }
    names.sort();
    return names;
}

QCoro::Task<> failingTask()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw std::runtime_error("boom in a coroutine");
}
} // namespace

class TestCrashReporter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dsn_acceptsOnlyWellFormedNames_data()
    {
        QTest::addColumn<QString>("dsn");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("storeUrl");
        QTest::newRow("https") << "https://" + kKey + "@o1.ingest.example.com/4507" << true
                               << "https://o1.ingest.example.com/api/4507/store/";
        QTest::newRow("https with port") << "https://" + kKey + "@reports.example.com:8443/12" << true
                                         << "https://reports.example.com:8443/api/12/store/";
        QTest::newRow("loopback http")
            << "http://" + kKey + "@127.0.0.1:9000/3" << true << "http://127.0.0.1:9000/api/3/store/";
        QTest::newRow("plain http elsewhere") << "http://" + kKey + "@reports.example.com/3" << false << "";
        QTest::newRow("short key") << "https://abc@reports.example.com/3" << false << "";
        QTest::newRow("key not hex") << "https://" + QString(32, 'z') + "@reports.example.com/3" << false
                                     << "";
        QTest::newRow("secret part") << "https://" + kKey + ":secret@reports.example.com/3" << false << "";
        QTest::newRow("project not numeric") << "https://" + kKey + "@reports.example.com/abc" << false << "";
        QTest::newRow("no project") << "https://" + kKey + "@reports.example.com" << false << "";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("not a url") << "reports" << false << "";
    }
    void dsn_acceptsOnlyWellFormedNames()
    {
        QFETCH(QString, dsn);
        QFETCH(bool, valid);
        QFETCH(QString, storeUrl);
        const auto parsed = CrashReportDsn::parse(dsn);
        QCOMPARE(parsed.has_value(), valid);
        if (valid) {
            QCOMPARE(parsed->storeUrl.toString(), storeUrl);
            QCOMPARE(parsed->publicKey, kKey);
        }
    }

    void scrubSecrets_removesTokenLikeTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("jwt")
            << "HttpException: token eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl expired"
            << "HttpException: token [removed] expired";
        QTest::newRow("bearer") << "Authorization: Bearer abc.def-123"
                                << "Authorization: Bearer [removed]";
        QTest::newRow("json key") << R"({"refresh_token": "r-123", "x": 1})"
                                  << R"({"refresh_token": "[removed]", "x": 1})";
        QTest::newRow("query") << "code?access_token=zzz&state=1"
                               << "code?access_token=[removed]&state=1";
        QTest::newRow("plain text kept") << "Failed to parse block 3"
                                         << "Failed to parse block 3";
    }
    void scrubSecrets_removesTokenLikeTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(CrashReporter::scrubSecrets(text), expected);
    }

    void capture_postsEventWithAuthHeaderAndNoToken()
    {
        RecordingServer server;
        CrashReporter reporter;
        QVERIFY(reporter.start(QStringLiteral("http://%1@127.0.0.1:%2/77").arg(kKey).arg(server.port())));
        QSignalSpy finished(&reporter, &CrashReporter::reportFinished);
        reporter.capture(QStringLiteral("event handler"),
                         std::make_exception_ptr(std::runtime_error(
                             "HttpException: Bearer eyJhbGciOiJIUzI1NiJ9.eyJleHAiOjF9.sig failed")));
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().first().toInt(), 200);
        QCOMPARE(server.requests.size(), 1);
        const QByteArray request = server.requests.first();
        QVERIFY(request.startsWith("POST /api/77/store/ HTTP/1.1"));
        QVERIFY(request.contains("sentry_key=" + kKey.toLatin1()));
        // No token, so none of the network stack's own headers ("Accept-Language" among them).
        QCOMPARE(reportHeaderNames(request),
                 (QStringList {"content-length", "content-type", "host", "x-sentry-auth"}));
        QVERIFY(!request.contains("eyJhbGciOiJIUzI1NiJ9"));
        const nlohmann::json body = bodyOf(request);
        QCOMPARE(body["level"].get<std::string>(), std::string("error"));
        QCOMPARE(body["tags"]["context"].get<std::string>(), std::string("event handler"));
        QCOMPARE(body["exception"]["values"][0]["type"].get<std::string>(),
                 std::string("std::runtime_error"));
        QCOMPARE(body["exception"]["values"][0]["value"].get<std::string>(),
                 std::string("HttpException: Bearer [removed] failed"));
        QCOMPARE(body["event_id"].get<std::string>().size(), std::size_t(32));
    }

    void uncaughtErrorOfCoroutine_reachesService()
    {
        RecordingServer server;
        CrashReporter reporter;
        QVERIFY(reporter.start(QStringLiteral("http://%1@localhost:%2/5").arg(kKey).arg(server.port())));
        reporter.installAsUncaughtErrorReporter();
        QSignalSpy finished(&reporter, &CrashReporter::reportFinished);
        runDetached(failingTask(), QStringLiteral("test task"));
        QVERIFY(finished.wait(5000));
        QCOMPARE(server.requests.size(), 1);
        const nlohmann::json body = bodyOf(server.requests.first());
        QCOMPARE(body["exception"]["values"][0]["value"].get<std::string>(),
                 std::string("boom in a coroutine"));
        QCOMPARE(body["tags"]["context"].get<std::string>(), std::string("test task"));
    }

    void disabled_sendsNothingAndNeverBlocks()
    {
        RecordingServer server;
        CrashReporter reporter;
        QVERIFY(!reporter.start(QString()));
        QVERIFY(!reporter.start(QStringLiteral("http://%1@example.com:%2/5").arg(kKey).arg(server.port())));
        QVERIFY(!reporter.isEnabled());
        reporter.capture(QStringLiteral("x"), std::make_exception_ptr(std::runtime_error("e")));
        QTest::qWait(100);
        QCOMPARE(server.requests.size(), 0);
    }

    void unreachableService_isLoggedNotThrown()
    {
        // A port nobody listens on: the report fails in the background.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        CrashReporter reporter;
        QVERIFY(reporter.start(QStringLiteral("http://%1@127.0.0.1:%2/5").arg(kKey).arg(port)));
        QSignalSpy finished(&reporter, &CrashReporter::reportFinished);
        reporter.capture(QStringLiteral("x"), std::make_exception_ptr(std::runtime_error("e")));
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().first().toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestCrashReporter)
#include "tst_crash_reporter.moc"
