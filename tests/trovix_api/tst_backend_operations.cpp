// ctest: timeout=240
// Every operation of the REST client over real HTTP against the local backend fixture: the
// request line as the backend received it, and the decoded answer.
#include "data/fakes/wait_for.h"
#include "support/backend_fixture.h"
#include "support/client_failure.h"
#include "support/task_failure.h"
#include "trovix_api/trovix_api.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

using namespace trovix::api;
using testsupport::BackendFixture;

namespace {

// Adds a bearer token and "Accept-Language: en" to every request the client sends through it.
class BearerInterceptor : public Interceptor
{
public:
    explicit BearerInterceptor(QString token)
        : m_token(std::move(token))
    { }
    QCoro::Task<RequestOptions> onRequest(RequestOptions options) override
    {
        setHeader(options.headers, "Authorization", "Bearer " + m_token.toUtf8());
        setHeader(options.headers, "Accept-Language", "en");
        co_return options;
    }

private:
    QString m_token;
};

using testsupport::clientFailure;

} // namespace

// All test functions share one backend fixture and one client built in initTestCase; init() resets
// the fixture before each one, so every test starts from the seeded data.
class BackendOperationsTest : public QObject
{
    Q_OBJECT

    BackendFixture fixture;
    QString adminToken;
    std::unique_ptr<TrovixApi> api;

    // Returns the fixture's record of the most recent request. When nothing was recorded, it gives
    // an empty object, so the comparisons fail instead of reading past the end.
    QJsonObject lastRequest()
    {
        const QJsonArray requests = fixture.requests();
        return requests.isEmpty() ? QJsonObject() : requests.last().toObject();
    }

    // A null contentType or body skips that check, while query is always compared. The
    // Authorization header is checked on every call. A failing QCOMPARE here returns from this
    // helper only: the test is still marked failed, but the caller goes on.
    void compareRequest(const QString &method, const QString &path, const QString &query,
                        const QString &contentType = {}, const QString &body = {})
    {
        const QJsonObject request = lastRequest();
        QCOMPARE(request.value(QLatin1String("method")).toString(), method);
        QCOMPARE(request.value(QLatin1String("path")).toString(), path);
        QCOMPARE(request.value(QLatin1String("query")).toString(), query);
        if (!contentType.isNull()) {
            QCOMPARE(request.value(QLatin1String("contentType")).toString(), contentType);
        }
        if (!body.isNull()) {
            QCOMPARE(request.value(QLatin1String("body")).toString(), body);
        }
        QCOMPARE(request.value(QLatin1String("headers"))
                     .toObject()
                     .value(QLatin1String("authorization"))
                     .toString(),
                 QStringLiteral("Bearer ") + adminToken);
    }

private Q_SLOTS:
    void initTestCase()
    {
        TROVIX_START_BACKEND_FIXTURE(fixture);
        // The token is minted for the seeded admin login, and every call on api carries it through
        // BearerInterceptor.
        adminToken = fixture.mintToken(QString::fromLatin1(BackendFixture::acmeAdmin.login));
        QVERIFY(!adminToken.isEmpty());
        api = std::make_unique<TrovixApi>(
            QList<std::shared_ptr<Interceptor>> {std::make_shared<BearerInterceptor>(adminToken)},
            fixture.apiUrl());
        // A generous receive timeout for the shared client; switchedAnswers builds its own client
        // with a short one.
        api->httpClient()->options().receiveTimeout = std::chrono::seconds(30);
    }

    // Runs before each test function, so changes made by earlier tests are gone.
    void init() { QVERIFY(fixture.reset()); }

    void users()
    {
        const UserApi users = api->getUserApi();
        // The client always sends an empty search parameter before the paging ones, as the
        // expected query shows.
        const ApiResponse<PageUser> page = waitOrThrow(users.getUsers(0, 20));
        compareRequest(QStringLiteral("GET"), QStringLiteral("/api/v1/app-users"),
                       QStringLiteral("search=&page=0&size=20"));
        QCOMPARE(page.statusCode, 200);
        QVERIFY(page.data && page.data->content());
        QVERIFY(holdsWholeList(*page.data));
        // The seeded ordinary user must be on the page with its role decoded to the USER enum
        // value.
        QVERIFY(std::any_of(page.data->content()->begin(), page.data->content()->end(), [](const User &u) {
            return u.id() == u"acme-user" && u.role() == UserRoleEnum::USER;
        }));

        const ApiResponse<User> created = waitOrThrow(users.createUser(UserCreateRequest([](auto &b) {
            b.tenantId(QStringLiteral("acme"))
                .email(QStringLiteral("new@acme.test"))
                .role(UserCreateRequestRoleEnum::USER);
        })));
        // The body is compared as an exact string, so key order and the mapping of
        // UserCreateRequestRoleEnum::USER to "ROLE_TENANT_USER" must match byte for byte.
        compareRequest(
            QStringLiteral("POST"), QStringLiteral("/api/v1/app-users"), QString(),
            QStringLiteral("application/json"),
            QStringLiteral(
                "{\"tenantId\":\"acme\",\"email\":\"new@acme.test\",\"role\":\"ROLE_TENANT_USER\"}"));
        QCOMPARE(created.statusCode, 201);
        QCOMPARE(created.data->email(), QStringLiteral("new@acme.test"));
        QCOMPARE(created.data->tenantName().isEmpty(), false);
        const QString id = created.data->id();

        const ApiResponse<User> updated = waitOrThrow(users.updateUser(
            id, UserUpdateRequest([](auto &b) { b.tenantId(QStringLiteral("acme")).active(false); })));
        // The id is percent-encoded to form the expected path, because the client puts it into a
        // single path segment.
        compareRequest(QStringLiteral("PATCH"),
                       QStringLiteral("/api/v1/app-users/")
                           + QString::fromLatin1(QUrl::toPercentEncoding(id)),
                       QString(), QStringLiteral("application/json"),
                       QStringLiteral("{\"tenantId\":\"acme\",\"active\":false}"));
        QCOMPARE(updated.data->active(), false);

        const HttpResponse deleted = waitOrThrow(users.deleteUser(id));
        // Null content type and body skip those checks for a bodyless DELETE.
        compareRequest(QStringLiteral("DELETE"),
                       QStringLiteral("/api/v1/app-users/")
                           + QString::fromLatin1(QUrl::toPercentEncoding(id)),
                       QString(), QString(), QString());
        QCOMPARE(deleted.statusCode, 204);
    }

    void measurementSeries()
    {
        const MeasurementSeriesApi series = api->getMeasurementSeriesApi();
        // The sort value's comma reaches the backend as %2C in the query.
        const ApiResponse<PageMeasurementSeries> page
            = waitOrThrow(series.getMeasurementSeries(0, 20, {QStringLiteral("createdOn,desc")}));
        compareRequest(QStringLiteral("GET"), QStringLiteral("/api/v1/measurement-series"),
                       QStringLiteral("search=&page=0&size=20&sort=createdOn%2Cdesc"));
        QVERIFY(page.data->content());
        QCOMPARE(page.data->content()->value(0, page.data->content()->first()).id(),
                 QStringLiteral("series-1"));
        QCOMPARE(page.data->content()->first().createdOn().toQDateTime(),
                 QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 10), Qt::UTC));

        // The page size is the largest signed 32-bit value, and it must appear verbatim in the
        // query.
        const ApiResponse<PageMeasurement> measurements
            = waitOrThrow(series.getMeasurementSeriesMeasurements(QStringLiteral("series-1"), 2147483647));
        compareRequest(QStringLiteral("GET"),
                       QStringLiteral("/api/v1/measurement-series/series-1/measurements"),
                       QStringLiteral("search=&page=0&size=2147483647"));
        QVERIFY(holdsWholeList(*measurements.data));
        QCOMPARE(measurements.data->content()->size(), 1);
        // The one seeded measurement carries two logs, so nested lists decode too.
        QCOMPARE(measurements.data->content()->first().logs()->size(), 2);

        const MeasurementSeriesCreateRequest upload([](auto &b) {
            b.name(QStringLiteral("Upload"));
            b.measurements().add(MeasurementCreateRequest([](auto &m) {
                m.deviceSerialNumber(QStringLiteral("SN-9"))
                    .sensor(QStringLiteral("S"))
                    .calibration(QStringLiteral("Oak"));
                m.startDateTime(QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
                m.endDateTime(QDateTime(QDate(2024, 5, 1), QTime(10, 5), Qt::UTC));
                m.measurementLogs().add(MeasurementLogCreateRequest([](auto &l) {
                    l.logNr(1).humidity(12.5).humidityUnit(QStringLiteral("%")).temperature(20.0);
                    l.temperatureUnit(QStringLiteral("°C"));
                }));
                m.partnerId(QStringLiteral("partner-1"));
            }));
        });
        const ApiResponse<MeasurementSeries> created = waitOrThrow(series.createMeasurementSeries(upload));
        // Times go out in UTC with milliseconds and a trailing Z, and 20.0 keeps its ".0"; "°C"
        // passes through as UTF-8.
        compareRequest(
            QStringLiteral("POST"), QStringLiteral("/api/v1/measurement-series"), QString(),
            QStringLiteral("application/json"),
            QStringLiteral(
                "{\"name\":\"Upload\",\"measurements\":[{\"deviceSerialNumber\":\"SN-9\",\"sensor\":\"S\","
                "\"calibration\":\"Oak\",\"startDateTime\":\"2024-05-01T10:00:00.000Z\","
                "\"endDateTime\":\"2024-05-01T10:05:00.000Z\",\"measurementLogs\":[{\"logNr\":1,"
                "\"humidity\":12.5,\"humidityUnit\":\"%\",\"temperature\":20.0,\"temperatureUnit\":\"°C\"}],"
                "\"partnerId\":\"partner-1\"}]}"));
        QCOMPARE(created.data->name(), QStringLiteral("Upload"));
        // The backend sets the owner from the token, not from the request body.
        QCOMPARE(created.data->userId(), QStringLiteral("acme-admin"));

        // The uploaded log comes back without a time stamp, and the page still reads.
        const ApiResponse<PageMeasurement> back
            = waitOrThrow(series.getMeasurementSeriesMeasurements(created.data->id(), 2147483647));
        QVERIFY(!back.data->content()->first().logs()->first().timestamp());
        QCOMPARE(back.data->content()->first().partnerName(),
                 std::optional<QString>(QStringLiteral("Forest Builders")));

        QCOMPARE(waitOrThrow(series.deleteMeasurementSeries(created.data->id())).statusCode, 204);
        compareRequest(QStringLiteral("DELETE"),
                       QStringLiteral("/api/v1/measurement-series/") + created.data->id(), QString());
        // Deleting the same series a second time must fail as a bad response carrying the 404.
        const HttpClientException gone
            = clientFailure(testsupport::failureOf(series.deleteMeasurementSeries(created.data->id())));
        QCOMPARE(gone.kind(), HttpFailureKind::badResponse);
        QCOMPARE(gone.response()->statusCode, 404);
    }

    void partners()
    {
        const PartnerApi partners = api->getPartnerApi();
        const ApiResponse<PagePartner> page = waitOrThrow(partners.getPartners(0, 20));
        compareRequest(QStringLiteral("GET"), QStringLiteral("/api/v1/partners"),
                       QStringLiteral("search=&page=0&size=20"));
        // The seed holds two partners, and the first has type CUSTOMER and a linked user.
        QCOMPARE(page.data->content()->size(), 2);
        QCOMPARE(page.data->content()->first().id(), QStringLiteral("partner-1"));
        QCOMPARE(page.data->content()->first().type(),
                 std::optional<PartnerTypeEnum>(PartnerTypeEnum::CUSTOMER));
        QCOMPARE(page.data->content()->first().user().id(), QStringLiteral("acme-user"));

        const ApiResponse<Partner> created
            = waitOrThrow(partners.createPartner(PartnerCreateRequest([](auto &b) {
                  b.number(QStringLiteral("42"))
                      .name(QStringLiteral("Mill"))
                      .type(PartnerCreateRequestTypeEnum::SUPPLIER);
                  b.userId(QStringLiteral("acme-admin")).city(QStringLiteral("Graz"));
              })));
        compareRequest(
            QStringLiteral("POST"), QStringLiteral("/api/v1/partners"), QString(),
            QStringLiteral("application/json"),
            QStringLiteral(
                "{\"number\":\"42\",\"name\":\"Mill\",\"type\":\"SUPPLIER\",\"userId\":\"acme-admin\","
                "\"city\":\"Graz\"}"));
        QCOMPARE(created.statusCode, 201);
        QCOMPARE(created.data->user().id(), QStringLiteral("acme-admin"));
        const QString id = created.data->id();

        const ApiResponse<Partner> updated = waitOrThrow(partners.updatePartner(
            id, PartnerUpdateRequest([](auto &b) { b.name(QStringLiteral("Mill 2")); })));
        compareRequest(QStringLiteral("PATCH"),
                       QStringLiteral("/api/v1/partners/") + QString::fromLatin1(QUrl::toPercentEncoding(id)),
                       QString(), QStringLiteral("application/json"),
                       QStringLiteral("{\"name\":\"Mill 2\"}"));
        QCOMPARE(updated.data->name(), std::optional<QString>(QStringLiteral("Mill 2")));
        // The PATCH sent only the name, and the city set at creation is still there.
        QCOMPARE(updated.data->city(), std::optional<QString>(QStringLiteral("Graz")));

        QCOMPARE(waitOrThrow(partners.deletePartner(id)).statusCode, 204);

        // An id with "/" stays in its one segment (and is unknown here).
        const HttpClientException unknown
            = clientFailure(testsupport::failureOf(partners.deletePartner(QStringLiteral("a/b"))));
        QCOMPARE(unknown.response()->statusCode, 404);
        // Checked after the failure, because the fixture records the request even though it
        // answered 404.
        compareRequest(QStringLiteral("DELETE"), QStringLiteral("/api/v1/partners/a%2Fb"), QString());
    }

    void fileUpload()
    {
        const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
        const ApiResponse<FileUpload> upload = waitOrThrow(
            api->getFileApi().uploadFile(FilePart {png, QStringLiteral("upload.png"), "image/png"}));
        const QJsonObject request = lastRequest();
        QCOMPARE(request.value(QLatin1String("method")).toString(), QStringLiteral("POST"));
        QCOMPARE(request.value(QLatin1String("path")).toString(), QStringLiteral("/api/v1/files"));
        // Only the prefix is fixed; the boundary after it differs from request to request.
        QVERIFY(request.value(QLatin1String("contentType"))
                    .toString()
                    .startsWith(QStringLiteral("multipart/form-data; boundary=")));
        const QString body = request.value(QLatin1String("body")).toString();
        QVERIFY2(body.contains(QStringLiteral("name=\"file\"; filename=\"upload.png\"")), qPrintable(body));
        QVERIFY(body.contains(QStringLiteral("image/png")));
        // The fixture's recorded body carries the part's bytes in base64, so the check looks for
        // that encoding.
        QVERIFY(body.contains(QString::fromLatin1(png.toBase64())));
        QCOMPARE(upload.data->fileExtension(), QStringLiteral("png"));
        QVERIFY(!upload.data->id().isEmpty());
    }

    void userProfileDeletion()
    {
        const HttpResponse response
            = waitOrThrow(api->getUserProfileApi().deleteUserProfileOfCurrentlyAuthenticatedUser());
        compareRequest(QStringLiteral("DELETE"), QStringLiteral("/api/v1/user-profile"), QString());
        QCOMPARE(response.statusCode, 204);
    }

    void withoutToken_is401()
    {
        // No interceptors, so no Authorization header is sent at all.
        TrovixApi anonymous({}, fixture.apiUrl());
        const HttpClientException failure
            = clientFailure(testsupport::failureOf(anonymous.getPartnerApi().getPartners(0, 20)));
        QCOMPARE(failure.kind(), HttpFailureKind::badResponse);
        QCOMPARE(failure.response()->statusCode, 401);
        // The 401 request was recorded without any authorization header.
        QVERIFY(!lastRequest()
                     .value(QLatin1String("headers"))
                     .toObject()
                     .contains(QLatin1String("authorization")));
    }

    void switchedAnswers_data()
    {
        QTest::addColumn<QJsonObject>("change");
        // kind is a HttpFailureKind value, or -1 for a call that succeeds with no decoded data;
        // status 0 means no response is expected on the failure.
        QTest::addColumn<int>("kind"); // -1: succeeds without a record
        QTest::addColumn<int>("status");
        QTest::newRow("404") << QJsonObject {{"status", 404}} << int(HttpFailureKind::badResponse) << 404;
        QTest::newRow("closed connection")
            << QJsonObject {{"close", true}} << int(HttpFailureKind::connectionError) << 0;
        QTest::newRow("receive time-out")
            << QJsonObject {{"delayMs", 1500}} << int(HttpFailureKind::receiveTimeout) << 0;
        QTest::newRow("empty body") << QJsonObject {{"body", "empty"}} << -1 << 201;
        QTest::newRow("malformed body")
            << QJsonObject {{"body", "malformed"}} << int(HttpFailureKind::unknown) << 201;
        QTest::newRow("truncated body")
            << QJsonObject {{"body", "truncated"}} << int(HttpFailureKind::unknown) << 201;
        QTest::newRow("missing field")
            << QJsonObject {{"body", "missingField"}} << int(HttpFailureKind::unknown) << 201;
        QTest::newRow("redirect to another origin")
            << QJsonObject {{"redirectTo", "IDP/__fixture/echo"}} << int(HttpFailureKind::badResponse) << 302;
    }

    void switchedAnswers()
    {
        QFETCH(QJsonObject, change);
        QFETCH(int, kind);
        QFETCH(int, status);
        QJsonObject switchRequest = change;
        // Every row switches the answer for the series collection path, the one the create call
        // below posts to.
        switchRequest.insert(QStringLiteral("path"), QStringLiteral("/api/v1/measurement-series"));
        if (switchRequest.contains(QLatin1String("redirectTo"))) {
            switchRequest.insert(QStringLiteral("redirectTo"),
                                 switchRequest.value(QLatin1String("redirectTo"))
                                     .toString()
                                     .replace(QStringLiteral("IDP"), fixture.idpUrl()));
        }
        QVERIFY(fixture.setSwitch(switchRequest));
        // A separate client with a 500 ms receive timeout, so the delay row fails quickly while
        // the shared client keeps its 30 s.
        TrovixApi shortWait({std::make_shared<BearerInterceptor>(adminToken)}, fixture.apiUrl());
        shortWait.httpClient()->options().receiveTimeout = std::chrono::milliseconds(500);
        auto task = shortWait.getMeasurementSeriesApi().createMeasurementSeries(
            MeasurementSeriesCreateRequest([](auto &b) { b.name(QStringLiteral("S")); }));
        if (kind < 0) {
            const ApiResponse<MeasurementSeries> response = waitOrThrow(std::move(task));
            QCOMPARE(response.statusCode, status);
            // The empty-body row succeeds, but there is no decoded data.
            QVERIFY(!response.data);
            return;
        }
        const HttpClientException failure = clientFailure(testsupport::failureOf(std::move(task)));
        QCOMPARE(int(failure.kind()), kind);
        // Failures without a response, such as a closed connection or a timeout, compare as status
        // 0.
        QCOMPARE(failure.response() ? failure.response()->statusCode : 0, status);
        if (failure.kind() == HttpFailureKind::unknown) {
            // Decoding failures come as kind unknown and must carry the underlying error.
            QVERIFY(failure.error());
        }
        // The failure's message must never contain the bearer token.
        QVERIFY(!QString::fromUtf8(failure.what()).contains(adminToken));
    }

    // A creation whose connection closes after the backend did the work goes out once: the
    // network layer does not send it again by itself, and the caller hears of a lost answer
    // (it went out), not of a request that never reached the backend.
    void closedAfterSending_isSentOnceAndToldAsSent()
    {
        QVERIFY(fixture.setSwitch(
            {{"method", "POST"}, {"path", "/api/v1/measurement-series"}, {"after", true}, {"close", true}}));
        // Cleared after the switch, so the POST count below covers only this call.
        QVERIFY(fixture.clearRequests());
        auto task = api->getMeasurementSeriesApi().createMeasurementSeries(
            MeasurementSeriesCreateRequest([](auto &b) { b.name(QStringLiteral("Sent once")); }));
        const HttpClientException failure = clientFailure(testsupport::failureOf(std::move(task)));
        QCOMPARE(failure.kind(), HttpFailureKind::connectionError);
        // The request reached the backend, so the failure must not be reported as never sent.
        QVERIFY(!failure.neverSent());
        int posts = 0;
        for (const QJsonValue &request : fixture.requests()) {
            posts += request.toObject().value(QLatin1String("method")).toString() == QLatin1String("POST")
                ? 1
                : 0;
        }
        QCOMPARE(posts, 1);
        // Switches are removed before the follow-up GET, so that GET gets a normal answer.
        QVERIFY(fixture.clearSwitches());
        // An idempotent request on the same client still works as before.
        QVERIFY(waitOrThrow(api->getPartnerApi().getPartners(0, 20)).data.has_value());
    }

    // A backend that cannot be reached (the port refuses) was never sent anything.
    void refusedConnection_isNeverSent()
    {
        // Listens on a free port and closes it at once, which leaves a port that refuses
        // connections.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        TrovixApi unreachable({std::make_shared<BearerInterceptor>(adminToken)},
                              QStringLiteral("http://127.0.0.1:%1").arg(port));
        auto task = unreachable.getMeasurementSeriesApi().createMeasurementSeries(
            MeasurementSeriesCreateRequest([](auto &b) { b.name(QStringLiteral("Never sent")); }));
        const HttpClientException failure = clientFailure(testsupport::failureOf(std::move(task)));
        QCOMPARE(failure.kind(), HttpFailureKind::connectionError);
        // A refused connection is reported as never sent, unlike the closed-after-sending case.
        QVERIFY(failure.neverSent());
    }

    void sameOriginRedirect_isFollowedWithItsToken()
    {
        QVERIFY(
            fixture.setSwitch({{"path", "/api/v1/partners"},
                               {"redirectTo", fixture.apiUrl() + "/api/v1/partners?search=&page=0&size=5"},
                               {"times", 1}}));
        const ApiResponse<PagePartner> page = waitOrThrow(api->getPartnerApi().getPartners(0, 20));
        // The response is flagged as a redirect, and its data comes from the redirect target.
        QVERIFY(page.isRedirect);
        QCOMPARE(page.data->size(), std::optional<qint64>(5));
        // The last recorded request is the followed one, and compareRequest also proves it still
        // carried the Authorization header.
        compareRequest(QStringLiteral("GET"), QStringLiteral("/api/v1/partners"),
                       QStringLiteral("search=&page=0&size=5"));
    }
};

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(BackendOperationsTest)
#include "tst_backend_operations.moc"
