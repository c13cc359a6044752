// The libcurl transport against small servers of the test's own: exactly the headers given go
// out, failures tell their kind without the address, a redirect to another origin is not
// followed, and a transfer that is aborted or whose awaiting task is dropped ends cleanly.

#include "support/task_failure.h"
#include "trovix_api/http/curl_transfer.h"
#include "trovix_api/support/stub_http_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace trovix::api;
using testsupport::StubHttpServer;

namespace {

using CurlHeaders = QList<QPair<QByteArray, QByteArray>>;

// A port on 127.0.0.1 whose accept queue is full: a new connection is never completed, as with
// a peer that drops the connection request.
class CurlFullListener
{
public:
    CurlFullListener()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
            return;
        }
        m_port = ntohs(address.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            static_cast<void>(::connect(client, reinterpret_cast<sockaddr *>(&address), length));
            m_fillers.append(client);
        }
        // Give the queue time to fill before the transfer under test connects.
        QTest::qWait(100);
    }
    ~CurlFullListener()
    {
        for (const int fd : m_fillers) {
            ::close(fd);
        }
        ::close(m_listener);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    QList<int> m_fillers;
};

// Accepts and reads, never answers; counts the connections that were closed by the client.
class CurlSilentServer
{
public:
    CurlSilentServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                 [this, socket] { received += socket->readAll(); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    ++closedByClient;
                    socket->deleteLater();
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    QByteArray received;
    int closedByClient = 0;

private:
    QTcpServer m_server;
};

QStringList sortedNames(const QMap<QByteArray, QByteArray> &headers)
{
    QStringList names;
    for (const QByteArray &name : headers.keys()) {
        names.append(QString::fromLatin1(name));
    }
    names.sort();
    return names;
}

CurlTransferException curlFailureOf(QCoro::Task<CurlAnswer> task)
{
    const std::exception_ptr error = testsupport::failureOf(std::move(task));
    if (!error) {
        throw std::logic_error("the transfer did not fail");
    }
    try {
        std::rethrow_exception(error);
    } catch (const CurlTransferException &failure) {
        return failure;
    }
}

} // namespace

class CurlTransferTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sentHeaders_areExactlyTheOnesGiven_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<CurlHeaders>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("names");

        QTest::newRow("get without headers")
            << QByteArray("GET") << CurlHeaders {} << QByteArray() << QStringList {"host"};
        QTest::newRow("get with a bearer token")
            << QByteArray("GET") << CurlHeaders {{"Authorization", "Bearer abc"}} << QByteArray()
            << QStringList {"authorization", "host"};
        QTest::newRow("form post") << QByteArray("POST")
                                   << CurlHeaders {{"Content-Type", "application/x-www-form-urlencoded"},
                                                   {"Accept", "application/json"}}
                                   << QByteArray("a=1&b=2")
                                   << QStringList {"accept", "content-length", "content-type", "host"};
        QTest::newRow("post without a content type")
            << QByteArray("POST") << CurlHeaders {} << QByteArray("x")
            << QStringList {"content-length", "host"};
        // Above libcurl's size for "Expect: 100-continue".
        QTest::newRow("large put") << QByteArray("PUT") << CurlHeaders {{"Content-Type", "text/plain"}}
                                   << QByteArray(2 * 1024 * 1024, 'p')
                                   << QStringList {"content-length", "content-type", "host"};
        QTest::newRow("delete") << QByteArray("DELETE") << CurlHeaders {} << QByteArray()
                                << QStringList {"host"};
    }
    void sentHeaders_areExactlyTheOnesGiven()
    {
        QFETCH(QByteArray, method);
        QFETCH(CurlHeaders, headers);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, names);

        StubHttpServer server;
        CurlRequest request;
        request.method = method;
        request.url = QUrl(server.url() + QStringLiteral("/echo?x=1"));
        request.headers = headers;
        request.body = body;
        const CurlAnswer answer = QCoro::waitFor(curlTransfer(request));
        QCOMPARE(answer.status, 200);
        QCOMPARE(server.requests().size(), 1);
        const StubHttpServer::Request &sent = server.requests().first();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.target, QByteArray("/echo?x=1"));
        QCOMPARE(sortedNames(sent.headers), names);
        for (const auto &[name, value] : headers) {
            QCOMPARE(sent.headers.value(name.toLower()), value);
        }
        QCOMPARE(sent.body, body);
    }

    void answer_carriesStatusReasonHeadersAndBody()
    {
        StubHttpServer server;
        server.setHandler([](const StubHttpServer::Request &) {
            return StubHttpServer::answer(404, "{\"error\":1}", "application/json", {{"X-Trace", "t-1"}});
        });
        CurlRequest request;
        request.url = QUrl(server.url() + QStringLiteral("/missing"));
        const CurlAnswer answer = QCoro::waitFor(curlTransfer(request));
        QCOMPARE(answer.status, 404);
        QCOMPARE(answer.reasonPhrase, QByteArray("Status"));
        QCOMPARE(answer.body, QByteArray("{\"error\":1}"));
        QVERIFY(answer.headers.contains(QPair<QByteArray, QByteArray>("x-trace", "t-1")));
        QVERIFY(answer.headers.contains(QPair<QByteArray, QByteArray>("content-type", "application/json")));
        QVERIFY(answer.redirects.isEmpty());
    }

    void failures_tellTheKindWithoutTheAddress_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("mayHaveBeenSent");
        QTest::addColumn<QString>("text");

        using Kind = CurlTransferException::Kind;
        QTest::newRow("connection refused")
            << "refused" << int(Kind::connection) << false << "connection error (Couldn't connect to server)";
        QTest::newRow("connection never completed")
            << "full" << int(Kind::connectTimeout) << false << "connect time-out";
        QTest::newRow("no answer") << "silent" << int(Kind::receiveTimeout) << true << "receive time-out";
        QTest::newRow("closed after the request")
            << "close" << int(Kind::connection) << true
            << "connection error (Server returned nothing (no headers, no data))";
    }
    void failures_tellTheKindWithoutTheAddress()
    {
        QFETCH(QString, peer);
        QFETCH(int, kind);
        QFETCH(bool, mayHaveBeenSent);
        QFETCH(QString, text);

        StubHttpServer stub;
        CurlSilentServer silent;
        std::optional<CurlFullListener> full;
        QString base = stub.url();
        if (peer == QLatin1String("refused")) {
            // A port that was free a moment ago: nothing listens there any more.
            auto closed = std::make_unique<QTcpServer>();
            QVERIFY(closed->listen(QHostAddress::LocalHost, 0));
            base = QStringLiteral("http://127.0.0.1:%1").arg(closed->serverPort());
        } else if (peer == QLatin1String("full")) {
            full.emplace();
            base = full->url();
        } else if (peer == QLatin1String("silent")) {
            base = silent.url();
        } else {
            stub.setHandler([](const StubHttpServer::Request &) {
                return StubHttpServer::Action {StubHttpServer::Action::close, {}};
            });
        }
        CurlRequest request;
        request.method = "POST";
        request.url = QUrl(base + QStringLiteral("/token?code=secret-code"));
        request.body = "refresh_token=secret-token";
        request.connectTimeout = std::chrono::milliseconds(300);
        request.receiveTimeout = std::chrono::milliseconds(300);
        const CurlTransferException failure = curlFailureOf(curlTransfer(request));
        QCOMPARE(int(failure.kind()), kind);
        QCOMPARE(failure.mayHaveBeenSent(), mayHaveBeenSent);
        QCOMPARE(QString::fromUtf8(failure.what()), text);
        if (peer == QLatin1String("silent")) {
            QVERIFY(silent.received.contains("refresh_token=secret-token"));
        }
    }

    // The same-origin hop is followed with the headers; the hop to another origin is not: the
    // other host sees nothing, the redirect comes back as the answer.
    void redirect_sameOriginFollowed_otherOriginNot()
    {
        StubHttpServer origin;
        StubHttpServer other;
        const QByteArray elsewhere = other.url().toLatin1() + "/collect";
        origin.setHandler([elsewhere](const StubHttpServer::Request &request) {
            if (request.target == "/start") {
                return StubHttpServer::answer(302, {}, {}, {{"Location", "/next"}});
            }
            return StubHttpServer::answer(307, {}, {}, {{"Location", elsewhere}});
        });
        CurlRequest request;
        request.url = QUrl(origin.url() + QStringLiteral("/start"));
        request.headers = {{"Authorization", "Bearer secret"}};
        const CurlAnswer answer = QCoro::waitFor(curlTransfer(request));
        QCOMPARE(answer.status, 307);
        QCOMPARE(answer.redirects, QList<QUrl> {QUrl(origin.url() + QStringLiteral("/next"))});
        QCOMPARE(origin.requests().size(), 2);
        QCOMPARE(origin.requests().at(1).target, QByteArray("/next"));
        QCOMPARE(origin.requests().at(1).headers.value("authorization"), QByteArray("Bearer secret"));
        QVERIFY(other.requests().isEmpty());
    }

    // A 303, or a 302 after a POST, goes on as a GET without the body.
    void redirect_afterPost_continuesWithGet()
    {
        StubHttpServer server;
        server.setHandler([](const StubHttpServer::Request &request) {
            if (request.target == "/form") {
                return StubHttpServer::answer(303, {}, {}, {{"Location", "/done"}});
            }
            return StubHttpServer::answer(200, "ok");
        });
        CurlRequest request;
        request.method = "POST";
        request.url = QUrl(server.url() + QStringLiteral("/form"));
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = "a=1";
        const CurlAnswer answer = QCoro::waitFor(curlTransfer(request));
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray("ok"));
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(1).method, QByteArray("GET"));
        QVERIFY(server.requests().at(1).body.isEmpty());
        QVERIFY(!server.requests().at(1).headers.contains("content-type"));
    }

    void abortFlag_endsTheTransferInFlight()
    {
        CurlSilentServer server;
        CurlRequest request;
        request.url = QUrl(server.url() + QStringLiteral("/slow"));
        request.receiveTimeout = std::chrono::minutes(5);
        auto abort = std::make_shared<std::atomic<bool>>(false);
        bool arrived = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            if (server.received.contains("\r\n\r\n")) {
                arrived = true;
                abort->store(true);
                poll.stop();
            }
        });
        poll.start(10);
        const CurlTransferException failure = curlFailureOf(curlTransfer(request, abort));
        QVERIFY(arrived);
        QCOMPARE(failure.kind(), CurlTransferException::Kind::cancelled);
        QTRY_COMPARE(server.closedByClient, 1);
    }

    // A task dropped while its transfer is in flight: the transfer ends on its own, the
    // coroutine finishes afterwards and the request went out once (run under ASan: nothing
    // freed is written to).
    void droppedTask_endsSafelyAndSendsOnce()
    {
        StubHttpServer server;
        auto finished = std::make_shared<bool>(false);
        auto status = std::make_shared<int>(0);
        {
            auto body
                = [](QString url, std::shared_ptr<bool> done, std::shared_ptr<int> seen) -> QCoro::Task<> {
                CurlRequest request;
                request.url = QUrl(url + QStringLiteral("/profile"));
                const CurlAnswer answer = co_await curlTransfer(request);
                *seen = answer.status;
                *done = true;
            };
            QCoro::Task<> dropped = body(server.url(), finished, status);
        }
        QTRY_VERIFY(*finished);
        QCOMPARE(*status, 200);
        QCOMPARE(server.requests().size(), 1);
    }
};

QTEST_GUILESS_MAIN(CurlTransferTest)
#include "tst_curl_transfer.moc"
