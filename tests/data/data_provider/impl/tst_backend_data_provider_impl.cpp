// ctest: timeout=240
// The backend bridge over real HTTP against the local backend fixture: what each operation
// sends, what it answers, and how failures reach the caller.
#include "data/data_provider/impl/backend_data_provider_impl.h"
#include "data/fakes/sample_series.h"
#include "data/fakes/wait_for.h"
#include "exceptions/http_exception.h"
#include "support/backend_bridge_support.h"
#include "support/task_failure.h"

#include "trovix_api/model/serializers.h"
#include "trovix_api/model/wire_errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

using testsupport::BackendFixture;
namespace api = trovix::api;

namespace {

// Rethrows the captured exception and catches it as E. On a match it copies it into `holder` and
// returns a pointer into `holder`, valid as long as the caller's optional lives. A null pointer,
// or an exception of any other type, gives nullptr. Catching by const E& also matches types
// derived from E, and the copy keeps only the E part.
template<typename E> const E *failureAs(const std::exception_ptr &error, std::optional<E> &holder)
{
    if (!error) {
        return nullptr;
    }
    try {
        std::rethrow_exception(error);
    } catch (const E &e) {
        holder.emplace(e);
        return &*holder;
    } catch (...) {
        return nullptr;
    }
}

// When the failure is not an HttpException, the test is marked failed and a default HttpException
// is returned, so the caller still has a value to read.
HttpException httpFailure(const std::exception_ptr &error)
{
    std::optional<HttpException> holder;
    if (!failureAs<HttpException>(error, holder)) {
        QTest::qFail("the operation did not fail with HttpException", __FILE__, __LINE__);
        return HttpException();
    }
    return *holder;
}

// Only answers whether the failure is an HttpException, discarding the copy.
bool failedWithHttpException(const std::exception_ptr &error)
{
    std::optional<HttpException> holder;
    return failureAs<HttpException>(error, holder) != nullptr;
}

} // namespace

class BackendDataProviderImplTest : public QObject
{
    Q_OBJECT

    BackendFixture fixture;
    // Logged in as the fixture's admin. It is also used directly, bypassing the provider, to read
    // back what a provider call stored.
    std::shared_ptr<api::TrovixApi> adminApi;
    std::unique_ptr<BackendDataProviderImpl> backend;

    // The fixture records each received request as a JSON object. An empty object when none was
    // recorded makes every value() lookup below read as an empty string.
    QJsonObject lastRequest()
    {
        const QJsonArray requests = fixture.requests();
        return requests.isEmpty() ? QJsonObject() : requests.last().toObject();
    }

private Q_SLOTS:
    void initTestCase()
    {
        TROVIX_START_BACKEND_FIXTURE(fixture);
        adminApi = testsupport::fixtureApi(fixture, QString::fromLatin1(BackendFixture::acmeAdmin.login));
        backend = std::make_unique<BackendDataProviderImpl>(adminApi);
    }

    // Runs before each test. uploadFile_unknownType_failsBeforeSending expects an empty request
    // log, and users_pageRolesAndUpdates compares request counts, so reset must leave no earlier
    // requests recorded.
    void init() { QVERIFY(fixture.reset()); }

    void httpException_textForm()
    {
        // what() is "HttpException: " followed by the message, or "null" when there is none.
        // toString gives the same text.
        QCOMPARE(QString::fromUtf8(HttpException(QStringLiteral("gone"), 404).what()),
                 QStringLiteral("HttpException: gone"));
        QCOMPARE(QString::fromUtf8(HttpException().what()), QStringLiteral("HttpException: null"));
        QCOMPARE(HttpException().toString(), QStringLiteral("HttpException: null"));
    }

    // nextPage is the page number plus one unless the page is the last, when it is 0. For example,
    // number 3 not last gives 4. An absent "last" counts as false, so {"number":0} gives 1. A last
    // page needs no number.
    void pageInfo_fromPageRecord_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("nextPage");
        QTest::addColumn<bool>("last");
        QTest::newRow("last page") << R"({"number":3,"last":true})" << 0 << true;
        QTest::newRow("middle page") << R"({"number":3,"last":false})" << 4 << false;
        QTest::newRow("last absent") << R"({"number":0})" << 1 << false;
        QTest::newRow("last without number") << R"({"last":true})" << 0 << true;
    }
    void pageInfo_fromPageRecord()
    {
        QFETCH(QString, json);
        QFETCH(int, nextPage);
        QFETCH(bool, last);
        const auto page = api::Serializers::fromJsonText<api::PageUser>(json.toStdString());
        QCOMPARE(pageInfoFromPage(page), (PageInfo {nextPage, last}));
    }

    void pageInfo_notLastWithoutNumber_fails()
    {
        const auto page = api::Serializers::fromJsonText<api::PageUser>(R"({"last":false})");
        // Not the last page and no number: there is no next page to compute, so a runtime_error is
        // thrown.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, pageInfoFromPage(page));
    }

    void uploadFileExtension_byType_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("extension");
        QTest::newRow("png") << "image/png"
                             << "png";
        // image/jpeg maps to the extension "jpg", not "jpeg".
        QTest::newRow("jpeg") << "image/jpeg"
                              << "jpg";
        QTest::newRow("pdf") << "application/pdf"
                             << "pdf";
    }
    void uploadFileExtension_byType()
    {
        QFETCH(QString, mimeType);
        QFETCH(QString, extension);
        QCOMPARE(::uploadFileExtension(mimeType), extension);
    }

    void seriesPage_sortedNewestFirst()
    {
        const api::PageMeasurementSeries page = waitOrThrow(backend->getMeasurementSeriesPage(0, 20));
        const QJsonObject request = lastRequest();
        QCOMPARE(request.value(QLatin1String("path")).toString(),
                 QStringLiteral("/api/v1/measurement-series"));
        // An empty search is still sent. The comma in "createdOn,desc" is percent-encoded as %2C.
        // The fixture starts with one series, "series-1".
        QCOMPARE(request.value(QLatin1String("query")).toString(),
                 QStringLiteral("search=&page=0&size=20&sort=createdOn%2Cdesc"));
        QVERIFY(page.content());
        QCOMPARE(page.content()->size(), 1);
        QCOMPARE(page.content()->first().id(), QStringLiteral("series-1"));
    }

    void createSeries_storesEveryMeasurementWithItsPicture()
    {
        // The picture is uploaded first, so its id can be set on the second measurement. Later
        // these bytes are compared with what getImage returns.
        const QByteArray png = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQV"
                                                      "R42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
        const api::FileUpload file = waitOrThrow(backend->uploadFile(png, QStringLiteral("image/png")));
        MeasurementSeries series = sampleSeries(2, 2);
        series.measurements[1].imageId = file.id();
        series.measurements[0].partnerId = QStringLiteral("partner-1");
        // partnerName is set only to prove it is left out of the request body. Only partnerId is
        // sent, and the stored name is the one the fixture holds for that partner.
        series.measurements[0].partnerName = QStringLiteral("not sent");
        series.measurements[0].additionalData = QStringLiteral("north stack");

        const api::MeasurementSeries created
            = waitOrThrow(backend->createMeasurementSeries(series, QStringLiteral("Drying hall")));
        QCOMPARE(created.name(), QStringLiteral("Drying hall"));
        QCOMPARE(created.userId(), QString::fromLatin1(BackendFixture::acmeAdmin.id));
        const QString body = lastRequest().value(QLatin1String("body")).toString();
        QVERIFY2(!body.contains(QStringLiteral("not sent")), qPrintable(body));

        // Read straight from the API to check what the backend stored for each measurement,
        // including both logs of the first one.
        const auto stored = waitOrThrow(
            adminApi->getMeasurementSeriesApi().getMeasurementSeriesMeasurements(created.id(), 2147483647));
        QVERIFY(stored.data && stored.data->content());
        const QList<api::Measurement> measurements = *stored.data->content();
        QCOMPARE(measurements.size(), 2);
        QCOMPARE(measurements[0].deviceSerialNumber(), QStringLiteral("SN0"));
        QCOMPARE(measurements[0].partnerId(), std::optional<QString>(QStringLiteral("partner-1")));
        QCOMPARE(measurements[0].partnerName(), std::optional<QString>(QStringLiteral("Forest Builders")));
        QCOMPARE(measurements[0].additionalData(), std::optional<QString>(QStringLiteral("north stack")));
        QCOMPARE(measurements[0].logs()->size(), 2);
        QCOMPARE(measurements[1].fileId(), std::optional<QString>(file.id()));
        QCOMPARE(waitOrThrow(backend->getImage(file.id())), png);

        // After deleting, the list holds only the fixture's own series again.
        waitOrThrow(backend->deleteMeasurementSeries(created.id()));
        QCOMPARE(lastRequest().value(QLatin1String("method")).toString(), QStringLiteral("DELETE"));
        const api::PageMeasurementSeries after = waitOrThrow(backend->getMeasurementSeriesPage(0, 20));
        QCOMPARE(after.content()->size(), 1);
    }

    void uploadFile_namesThePartByTheType_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("png") << "image/png"
                             << "upload.png";
        QTest::newRow("jpeg") << "image/jpeg"
                              << "upload.jpg";
    }
    void uploadFile_namesThePartByTheType()
    {
        QFETCH(QString, mimeType);
        QFETCH(QString, fileName);
        const api::FileUpload file = waitOrThrow(backend->uploadFile(QByteArray("pixels"), mimeType));
        QVERIFY(!file.id().isEmpty());
        const QString body = lastRequest().value(QLatin1String("body")).toString();
        // The multipart part is named "upload." plus the extension for the type, and carries that
        // type as its Content-Type, compared without regard to case.
        QVERIFY2(body.contains(QStringLiteral("filename=\"%1\"").arg(fileName)), qPrintable(body));
        QVERIFY2(body.contains(QStringLiteral("Content-Type: ") + mimeType, Qt::CaseInsensitive),
                 qPrintable(body));
    }

    void uploadFile_unknownType_failsBeforeSending()
    {
        // An unknown MIME type fails with std::invalid_argument naming the type, and no request
        // reaches the fixture.
        const std::exception_ptr error
            = testsupport::failureOf(backend->uploadFile(QByteArray("x"), QStringLiteral("image/x-nothing")));
        std::optional<std::invalid_argument> holder;
        const auto *failure = failureAs<std::invalid_argument>(error, holder);
        QVERIFY(failure);
        QCOMPARE(QString::fromUtf8(failure->what()),
                 QStringLiteral("Can not determine file extension based on mimetype image/x-nothing"));
        QVERIFY(fixture.requests().isEmpty());
    }

    void deleteUnknownSeries_isHttpExceptionWithStatus()
    {
        const HttpException failure
            = httpFailure(testsupport::failureOf(backend->deleteMeasurementSeries(QStringLiteral("nope"))));
        // A 404 answer keeps its status and has "404" in its message.
        QCOMPARE(failure.statusCode(), std::optional<int>(404));
        QVERIFY(failure.message() && failure.message()->contains(QStringLiteral("404")));
        QVERIFY(QString::fromUtf8(failure.what()).startsWith(QStringLiteral("HttpException: ")));
    }

    void connectionRefused_isHttpExceptionWithoutStatus()
    {
        // Listens on a free local port and closes it at once, so a connection to that port is
        // refused. The failure has no status, only a non-empty message.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        BackendDataProviderImpl unreachable(std::make_shared<api::TrovixApi>(
            QList<std::shared_ptr<api::Interceptor>> {}, QStringLiteral("http://127.0.0.1:%1").arg(port)));
        const HttpException failure
            = httpFailure(testsupport::failureOf(unreachable.getMeasurementSeriesPage(0, 20)));
        QCOMPARE(failure.statusCode(), std::nullopt);
        QVERIFY(failure.message() && !failure.message()->isEmpty());
    }

    void unreadableAnswer_isHttpExceptionWithItsStatus()
    {
        // The fixture answers this path with a body that cannot be parsed. The failure is still an
        // HttpException and carries the answer's status, 200.
        QVERIFY(fixture.setSwitch(
            {{"method", "GET"}, {"path", "/api/v1/measurement-series"}, {"body", "malformed"}}));
        const HttpException failure
            = httpFailure(testsupport::failureOf(backend->getMeasurementSeriesPage(0, 20)));
        QCOMPARE(failure.statusCode(), std::optional<int>(200));
    }

    void answerWithoutBody_failsUnchanged()
    {
        // With an empty body on create, the failure is MissingAnswerBodyError itself, not wrapped
        // into an HttpException.
        QVERIFY(fixture.setSwitch(
            {{"method", "POST"}, {"path", "/api/v1/measurement-series"}, {"body", "empty"}}));
        const std::exception_ptr error
            = testsupport::failureOf(backend->createMeasurementSeries(sampleSeries(1), QStringLiteral("x")));
        std::optional<MissingAnswerBodyError> holder;
        QVERIFY(failureAs<MissingAnswerBodyError>(error, holder));
        QVERIFY(!failedWithHttpException(error));
    }

    void getImage_slowAnswer_timesOutWithoutStatus()
    {
        const api::FileUpload file
            = waitOrThrow(backend->uploadFile(QByteArray("img"), QStringLiteral("image/png")));
        // The fixture delays answers on the image path by 7000 ms. The provider gives up first,
        // reported as an HttpException with no status. The request still carried an authorization
        // header, recorded under a lower-case key.
        QVERIFY(fixture.setSwitch({{"method", "GET"}, {"path", "/api/v1/files/image/"}, {"delayMs", 7000}}));
        const HttpException failure = httpFailure(testsupport::failureOf(backend->getImage(file.id())));
        QCOMPARE(failure.statusCode(), std::nullopt);
        QVERIFY(lastRequest()
                    .value(QLatin1String("headers"))
                    .toObject()
                    .contains(QLatin1String("authorization")));
    }

    void users_pageRolesAndUpdates()
    {
        const auto [users, info] = waitOrThrow(backend->getUsers(0, 20));
        QVERIFY(users.size() >= 2);
        // The fixture's users fit on one page, so the page info is {0, true}.
        QCOMPARE(info, (PageInfo {0, true}));

        const api::User created
            = waitOrThrow(backend->createUser({.email = QStringLiteral("new@acme.test"),
                                               .role = QStringLiteral("ROLE_TENANT_ADMIN"),
                                               .tenantId = QStringLiteral("acme")}));
        // The role text "ROLE_TENANT_ADMIN" maps to ADMIN.
        QCOMPARE(created.role(), api::UserRoleEnum::ADMIN);

        const int before = fixture.requests().size();
        // "ADMIN" is not a role text the create mapping knows. It fails with MissingFieldError
        // before anything is sent, which the unchanged request count proves.
        const std::exception_ptr unmapped
            = testsupport::failureOf(backend->createUser({.email = QStringLiteral("other@acme.test"),
                                                          .role = QStringLiteral("ADMIN"),
                                                          .tenantId = QStringLiteral("acme")}));
        std::optional<api::MissingFieldError> missing;
        QVERIFY(failureAs<api::MissingFieldError>(unmapped, missing));
        QCOMPARE(fixture.requests().size(), before);

        const api::User updated = waitOrThrow(backend->updateUser({.active = false,
                                                                   .id = created.id(),
                                                                   .role = QStringLiteral("ADMIN"),
                                                                   .tenantId = QStringLiteral("acme")}));
        // The update body holds only tenantId and active. The role text is not sent at all, so the
        // unknown "ADMIN" causes no failure here, and the stored role stays ADMIN.
        QCOMPARE(lastRequest().value(QLatin1String("body")).toString(),
                 QStringLiteral(R"({"tenantId":"acme","active":false})"));
        QCOMPARE(updated.active(), false);
        QCOMPARE(updated.role(), api::UserRoleEnum::ADMIN);

        waitOrThrow(backend->deleteUser(created.id()));
        QCOMPARE(lastRequest().value(QLatin1String("method")).toString(), QStringLiteral("DELETE"));
    }

    void partners_roundTrip()
    {
        const Partner created = waitOrThrow(backend->createPartner({.city = QStringLiteral("Hamburg"),
                                                                    .name = QStringLiteral("Spruce & Co"),
                                                                    .number = QStringLiteral("P-7"),
                                                                    .type = PartnerType::supplier,
                                                                    .userId = QStringLiteral("acme-user")}));
        // Exact text comparison, so key order and left-out fields matter. The type is sent in
        // upper case.
        QCOMPARE(
            lastRequest().value(QLatin1String("body")).toString(),
            QStringLiteral(
                R"({"number":"P-7","name":"Spruce & Co","type":"SUPPLIER","userId":"acme-user","city":"Hamburg"})"));
        QCOMPARE(created.type, std::optional<PartnerType>(PartnerType::supplier));
        QVERIFY(created.user && created.user->id() == u"acme-user");

        const Partner updated = waitOrThrow(backend->updatePartner(
            {.id = created.id, .type = PartnerType::customer, .zip = QStringLiteral("20095")}));
        // The update sends only the fields it sets. The city from the create is kept on the stored
        // partner.
        QCOMPARE(lastRequest().value(QLatin1String("body")).toString(),
                 QStringLiteral(R"({"type":"CUSTOMER","zip":"20095"})"));
        QCOMPARE(updated.city, std::optional<QString>(QStringLiteral("Hamburg")));
        QCOMPARE(updated.zip, std::optional<QString>(QStringLiteral("20095")));

        const auto [partners, info] = waitOrThrow(backend->getPartners(0, 20));
        // The fixture's two partners plus the new one, all on one page. One deletion leaves two.
        QCOMPARE(partners.size(), 3);
        QCOMPARE(info, (PageInfo {0, true}));
        waitOrThrow(backend->deletePartner(created.id));
        QCOMPARE(waitOrThrow(backend->getPartners(0, 20)).first.size(), 2);
    }

    void partners_pageWithoutContent_isEmpty()
    {
        // The fixture drops "content" from the partners page. The provider reads that as an empty
        // list and still reports the page as {0, true}.
        QVERIFY(fixture.setSwitch({{"method", "GET"},
                                   {"path", "/api/v1/partners"},
                                   {"body", "missingField"},
                                   {"field", "content"}}));
        const auto [partners, info] = waitOrThrow(backend->getPartners(0, 20));
        QVERIFY(partners.isEmpty());
        QCOMPARE(info, (PageInfo {0, true}));
    }
};

QTEST_MAIN(BackendDataProviderImplTest)
#include "tst_backend_data_provider_impl.moc"
