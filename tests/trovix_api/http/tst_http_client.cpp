#include "data/fakes/wait_for.h"
#include "support/client_failure.h"
#include "support/task_failure.h"
#include "trovix_api/support/stub_http_server.h"
#include "trovix_api/trovix_api.h"

#include <QCoroTimer>
#include <QTest>
#include <QTimer>

using namespace trovix::api;
using testsupport::StubHttpServer;

namespace {

// Adds a bearer header after waiting a moment, as the sign-in's token call would.
class SlowTokenInterceptor : public Interceptor
{
public:
    explicit SlowTokenInterceptor(QByteArray token)
        : m_token(std::move(token))
    { }
    QCoro::Task<RequestOptions> onRequest(RequestOptions options) override
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(30);
        co_await timer;
        setHeader(options.headers, "Authorization", "Bearer " + m_token);
        co_return options;
    }

private:
    QByteArray m_token;
};

class HeaderInterceptor : public Interceptor
{
public:
    HeaderInterceptor(QByteArray name, QByteArray value)
        : m_name(std::move(name))
        , m_value(std::move(value))
    { }
    QCoro::Task<RequestOptions> onRequest(RequestOptions options) override
    {
        const QByteArray before = headerValue(options.headers, "Authorization").value_or("none");
        setHeader(options.headers, m_name, m_value + " after " + before);
        co_return options;
    }

private:
    QByteArray m_name;
    QByteArray m_value;
};

class FailingInterceptor : public Interceptor
{
public:
    QCoro::Task<RequestOptions> onRequest(RequestOptions) override
    {
        throw std::runtime_error("credential store locked");
        co_return RequestOptions();
    }
};

using testsupport::clientFailure;

const QByteArray kToken = "eyJhbGciOiJSUzI1NiJ9.eyJzdWIiOiJ1MSJ9.c2lnbmF0dXJl";

const QByteArray kSeries
    = "{\"id\":\"s1\",\"name\":\"Series\",\"userId\":\"u1\",\"createdOn\":\"2024-03-05T07:08:09.010Z\"}";

} // namespace

class HttpClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void receiveTimeout_failsAfterTheTimeOut_withoutToken()
    {
        StubHttpServer server;
        server.setHandler([](const auto &) {
            return StubHttpServer::Action {StubHttpServer::Action::silent, {}};
        });
        TrovixApi api({std::make_shared<SlowTokenInterceptor>(kToken)}, server.url());
        api.httpClient()->options().receiveTimeout = std::chrono::milliseconds(300);

        QElapsedTimer clock;
        clock.start();
        const HttpClientException failure
            = clientFailure(testsupport::failureOf(api.getPartnerApi().getPartners(0, 20)));
        QCOMPARE(failure.kind(), HttpFailureKind::receiveTimeout);
        QVERIFY(!failure.response());
        QVERIFY(clock.elapsed() >= 300);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].headers.value("authorization"), "Bearer " + kToken);
        // The failure's texts name the request but never its headers.
        QVERIFY(!QByteArray(failure.what()).contains(kToken));
        QVERIFY(!QByteArray(failure.what()).contains("Bearer"));
        QVERIFY(QByteArray(failure.what()).contains("GET http://127.0.0.1"));
    }

    void defaultTimeOuts()
    {
        TrovixApi api;
        QCOMPARE(api.httpClient()->options().connectTimeout, std::chrono::milliseconds(5000));
        QCOMPARE(api.httpClient()->options().receiveTimeout, std::chrono::milliseconds(3000));
        QCOMPARE(api.httpClient()->options().baseUrl, TrovixApi::defaultBaseUrl());
        const RequestOptions request = api.httpClient()->newRequest("GET", QStringLiteral("/x"));
        QCOMPARE(request.connectTimeout, std::chrono::milliseconds(5000));
        QVERIFY(!request.sendTimeout);
    }

    void failureKinds_data()
    {
        QTest::addColumn<int>("action"); // 0 answer, 1 close
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("kind");
        QTest::newRow("404") << 0 << 404 << int(HttpFailureKind::badResponse);
        QTest::newRow("401") << 0 << 401 << int(HttpFailureKind::badResponse);
        QTest::newRow("500") << 0 << 500 << int(HttpFailureKind::badResponse);
        QTest::newRow("closed connection") << 1 << 0 << int(HttpFailureKind::connectionError);
    }

    void failureKinds()
    {
        QFETCH(int, action);
        QFETCH(int, status);
        QFETCH(int, kind);
        StubHttpServer server;
        server.setHandler([&](const auto &) {
            return action == 1 ? StubHttpServer::Action {StubHttpServer::Action::close, {}}
                               : StubHttpServer::answer(status, "{\"error\":\"no\"}");
        });
        TrovixApi api({}, server.url());
        const HttpClientException failure = clientFailure(testsupport::failureOf(
            api.getMeasurementSeriesApi().deleteMeasurementSeries(QStringLiteral("s1"))));
        QCOMPARE(int(failure.kind()), kind);
        // A connection closed after the request: it may have been carried out.
        QVERIFY(!failure.neverSent());
        if (status != 0) {
            QVERIFY(failure.response());
            QCOMPARE(failure.response()->statusCode, status);
            QCOMPARE(failure.response()->body, QByteArray("{\"error\":\"no\"}"));
        }
    }

    void refusedConnection_isAConnectionError()
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        TrovixApi api({}, QStringLiteral("http://127.0.0.1:%1").arg(port));
        const HttpClientException failure
            = clientFailure(testsupport::failureOf(api.getUserApi().getUsers(0, 20)));
        QCOMPARE(failure.kind(), HttpFailureKind::connectionError);
        QVERIFY(!failure.errorText().isEmpty());
        QVERIFY(failure.neverSent());
    }

    // Without a token nothing is added to a request's own headers: no "Accept-Language",
    // "User-Agent" or "Accept-Encoding" of the network stack.
    void withoutToken_sendsExactlyItsOwnHeaders()
    {
        StubHttpServer server;
        BaseOptions base;
        base.baseUrl = server.url();
        auto client = std::make_shared<HttpClient>(base);
        const RequestOptions get = client->newRequest("GET", QStringLiteral("/api/v1/partners"));
        RequestOptions post = client->newRequest("POST", QStringLiteral("/api/v1/partners"));
        post.contentType = QByteArray("application/json");
        post.body = "{}";
        QCOMPARE(QCoro::waitFor(client->fetch(get)).statusCode, 200);
        QCOMPARE(QCoro::waitFor(client->fetch(post)).statusCode, 200);
        QCOMPARE(server.requests().size(), 2);
        QCOMPARE(server.requests().at(0).headers.keys(), (QList<QByteArray> {"host"}));
        QCOMPARE(server.requests().at(1).headers.keys(),
                 (QList<QByteArray> {"content-length", "content-type", "host"}));
        QCOMPARE(server.requests().at(1).body, QByteArray("{}"));
    }

    void interceptors_runInOrderAndAreAwaited()
    {
        StubHttpServer server;
        server.setHandler([](const auto &) { return StubHttpServer::answer(204, {}, {}); });
        TrovixApi api({std::make_shared<SlowTokenInterceptor>("t1"),
                       std::make_shared<HeaderInterceptor>("X-Second", "two")},
                      server.url());
        const HttpResponse response
            = waitOrThrow(api.getUserProfileApi().deleteUserProfileOfCurrentlyAuthenticatedUser());
        QCOMPARE(response.statusCode, 204);
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].method, QByteArray("DELETE"));
        QCOMPARE(server.requests()[0].target, QByteArray("/api/v1/user-profile"));
        QCOMPARE(server.requests()[0].headers.value("x-second"), QByteArray("two after Bearer t1"));
        QCOMPARE(headerValue(response.request.headers, "authorization"),
                 std::optional<QByteArray>("Bearer t1"));
    }

    void failingInterceptor_sendsNothing()
    {
        StubHttpServer server;
        TrovixApi api({std::make_shared<FailingInterceptor>()}, server.url());
        const HttpClientException failure
            = clientFailure(testsupport::failureOf(api.getPartnerApi().getPartners(0, 20)));
        QCOMPARE(failure.kind(), HttpFailureKind::unknown);
        QCOMPARE(failure.errorText(), QStringLiteral("credential store locked"));
        QTest::qWait(50);
        QVERIFY(server.requests().isEmpty());
    }

    void redirect_sameOriginFollowed_otherOriginRefused()
    {
        StubHttpServer other;
        StubHttpServer server;
        server.setHandler([&](const StubHttpServer::Request &request) {
            if (request.target.startsWith("/api/v1/partners/moved")) {
                return StubHttpServer::answer(302, {}, {}, {{"Location", "/api/v1/partners/here"}});
            }
            if (request.target.startsWith("/api/v1/partners/away")) {
                return StubHttpServer::answer(302, {}, {},
                                              {{"Location", other.url().toUtf8() + "/__fixture/echo"}});
            }
            return StubHttpServer::answer(
                200,
                "{\"id\":\"p1\",\"user\":{\"id\":\"u\",\"active\":true,\"email\":\"e\",\"role\":\"USER\","
                "\"tenantId\":\"t\",\"tenantName\":\"n\"}}");
        });
        TrovixApi api({std::make_shared<SlowTokenInterceptor>(kToken)}, server.url());
        const PartnerApi partners = api.getPartnerApi();

        const ApiResponse<Partner> followed = waitOrThrow(
            partners.updatePartner(QStringLiteral("moved"), PartnerUpdateRequest([](auto &) {})));
        QVERIFY(followed.isRedirect);
        QCOMPARE(followed.redirects.size(), 1);
        QCOMPARE(followed.data->id(), QStringLiteral("p1"));

        const HttpClientException refused = clientFailure(testsupport::failureOf(
            partners.updatePartner(QStringLiteral("away"), PartnerUpdateRequest([](auto &) {}))));
        QCOMPARE(refused.kind(), HttpFailureKind::badResponse);
        QCOMPARE(refused.response()->statusCode, 302);
        QTest::qWait(50);
        QVERIFY(other.requests().isEmpty());
    }

    void cancelToken_cancelsTheRequest()
    {
        StubHttpServer server;
        server.setHandler([](const auto &) {
            return StubHttpServer::Action {StubHttpServer::Action::silent, {}};
        });
        BaseOptions base;
        base.baseUrl = server.url();
        auto client = std::make_shared<HttpClient>(base);
        RequestOptions request = client->newRequest("GET", QStringLiteral("/slow"));
        request.cancelToken = std::make_shared<CancelToken>();
        QTimer::singleShot(50, request.cancelToken.get(), &CancelToken::cancel);
        const HttpClientException failure = clientFailure(testsupport::failureOf(client->fetch(request)));
        QCOMPARE(failure.kind(), HttpFailureKind::cancel);
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("hasRecord");
        QTest::newRow("record") << QByteArray("application/json") << kSeries << false << true;
        QTest::newRow("record, json with charset")
            << QByteArray("application/json; charset=utf-8") << kSeries << false << true;
        QTest::newRow("empty body: no record")
            << QByteArray("application/json") << QByteArray() << false << false;
        QTest::newRow("white space only: no record")
            << QByteArray("application/json") << QByteArray(" \n") << false << false;
        QTest::newRow("not JSON") << QByteArray("text/html") << QByteArray("<html>oops</html>") << true
                                  << false;
        QTest::newRow("JSON under another content type")
            << QByteArray("text/plain") << kSeries << true << false;
        QTest::newRow("malformed") << QByteArray("application/json") << QByteArray("{\"id\":") << true
                                   << false;
        QTest::newRow("truncated") << QByteArray("application/json") << kSeries.left(kSeries.size() - 5)
                                   << true << false;
        QTest::newRow("missing required field")
            << QByteArray("application/json") << QByteArray("{\"id\":\"s1\",\"name\":\"n\",\"userId\":\"u\"}")
            << true << false;
        QTest::newRow("wrong kind")
            << QByteArray("application/json")
            << QByteArray("{\"id\":1,\"name\":\"n\",\"userId\":\"u\",\"createdOn\":\"2024-03-05T07:08:09Z\"}")
            << true << false;
    }

    void answers()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, fails);
        QFETCH(bool, hasRecord);
        StubHttpServer server;
        server.setHandler([&](const auto &) { return StubHttpServer::answer(200, body, contentType); });
        TrovixApi api({}, server.url());
        const MeasurementSeriesCreateRequest request([](auto &b) { b.name(QStringLiteral("Series")); });
        auto task = api.getMeasurementSeriesApi().createMeasurementSeries(request);
        if (fails) {
            const HttpClientException failure = clientFailure(testsupport::failureOf(std::move(task)));
            QCOMPARE(failure.kind(), HttpFailureKind::unknown);
            QVERIFY(failure.response());
            QCOMPARE(failure.response()->statusCode, 200);
            QVERIFY(failure.error());
            QVERIFY(!failure.errorText().isEmpty());
        } else {
            const ApiResponse<MeasurementSeries> response = waitOrThrow(std::move(task));
            QCOMPARE(response.statusCode, 200);
            QCOMPARE(response.data.has_value(), hasRecord);
            if (hasRecord) {
                QCOMPARE(response.data->createdOn().toQDateTime(),
                         QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 10), Qt::UTC));
            }
        }
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].method, QByteArray("POST"));
        QCOMPARE(server.requests()[0].target, QByteArray("/api/v1/measurement-series"));
        QCOMPARE(server.requests()[0].headers.value("content-type"), QByteArray("application/json"));
        QCOMPARE(server.requests()[0].body, QByteArray("{\"name\":\"Series\",\"measurements\":[]}"));
    }

    void unwritableBody_sendsNothing()
    {
        StubHttpServer server;
        TrovixApi api({}, server.url());
        const MeasurementSeriesCreateRequest request([](auto &b) {
            b.name(QStringLiteral("Series"));
            b.measurements().add(MeasurementCreateRequest([](auto &m) {
                m.deviceSerialNumber(QStringLiteral("SN"))
                    .sensor(QStringLiteral("S"))
                    .calibration(QStringLiteral("C"));
                m.startDateTime(QDateTime(QDate(2024, 3, 5), QTime(8, 0), Qt::LocalTime));
                m.endDateTime(QDateTime(QDate(2024, 3, 5), QTime(9, 0), Qt::UTC));
            }));
        });
        const HttpClientException failure = clientFailure(
            testsupport::failureOf(api.getMeasurementSeriesApi().createMeasurementSeries(request)));
        QCOMPARE(failure.kind(), HttpFailureKind::unknown);
        QVERIFY(!failure.response());
        QCOMPARE(failure.request().path, QStringLiteral("/api/v1/measurement-series"));
        QVERIFY(failure.errorText().contains(QStringLiteral("Must be in utc for serialization.")));
        QTest::qWait(50);
        QVERIFY(server.requests().isEmpty());
    }

    void requestLines_queryAndPathSegments()
    {
        StubHttpServer server;
        server.setHandler(
            [](const auto &) { return StubHttpServer::answer(200, "{\"content\":[],\"last\":true}"); });
        TrovixApi api({}, server.url());
        waitOrThrow(
            api.getMeasurementSeriesApi().getMeasurementSeries(0, 20, {QStringLiteral("createdOn,desc")}));
        waitOrThrow(api.getMeasurementSeriesApi().getMeasurementSeriesMeasurements(QStringLiteral("a/b"),
                                                                                   2147483647));
        waitOrThrow(api.getPartnerApi().deletePartner(QStringLiteral("x y?")));
        QCOMPARE(server.requests().size(), 3);
        QCOMPARE(server.requests()[0].target,
                 QByteArray("/api/v1/measurement-series?search=&page=0&size=20&sort=createdOn%2Cdesc"));
        QCOMPARE(server.requests()[1].target,
                 QByteArray("/api/v1/measurement-series/a%2Fb/measurements?search=&page=0&size=2147483647"));
        QCOMPARE(server.requests()[2].target, QByteArray("/api/v1/partners/x%20y%3F"));
        QVERIFY(!server.requests()[0].headers.contains("content-type"));
    }

    void apiObjects_shareTheOneClient()
    {
        TrovixApi api;
        const UserApi first = api.getUserApi();
        const UserApi second = api.getUserApi();
        QCOMPARE(first.httpClient().get(), api.httpClient().get());
        QCOMPARE(second.httpClient().get(), api.httpClient().get());
        QCOMPARE(api.getUserProfileApi().httpClient().get(), api.httpClient().get());
        QCOMPARE(&api.serializers(), &standardSerializers());
    }
};

QTEST_GUILESS_MAIN(HttpClientTest)
#include "tst_http_client.moc"
