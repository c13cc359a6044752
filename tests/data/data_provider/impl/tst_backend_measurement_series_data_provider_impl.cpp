// ctest: timeout=120
// The cloud source against the local backend fixture: a whole series in one page, and the
// answers that must not become a working series.
#include "data/data_provider/impl/backend_measurement_series_data_provider_impl.h"
#include "support/backend_bridge_support.h"
#include "support/scripted_http_server.h"
#include "util/logger.h"

#include <QSignalSpy>
#include <QTest>

using testsupport::BackendFixture;
using Status = MeasurementSeriesDataProviderStatus;
namespace api = trovix::api;


namespace {

api::MeasurementSeries chosenSeries(const QString &id, const QString &name)
{
    return api::MeasurementSeries([&](api::MeasurementSeriesBuilder &b) {
        b.id(id)
            .name(name)
            .userId(QStringLiteral("acme-user"))
            .createdOn(api::DateTime(QDateTime::currentDateTimeUtc()));
    });
}

} // namespace

class BackendMeasurementSeriesDataProviderImplTest : public QObject
{
    Q_OBJECT

    BackendFixture fixture;
    // Client for the fixture logged in as its acme user. Every test that talks to the fixture
    // shares it.
    std::shared_ptr<api::TrovixApi> api;

    // Everything that one call to connectOnce saw, in emission order.
    struct Run
    {
        QList<Status> statuses;
        QList<MeasurementSeries> series;
    };

    // Listens to both provider signals while awaiting connect() `times` times in a row. Both
    // lambdas capture the local `run` by reference.
    Run connectOnce(BackendMeasurementSeriesDataProviderImpl &source, int times = 1)
    {
        Run run;
        connect(&source, &MeasurementSeriesDataProvider::statusStream, this,
                [&run](Status status) { run.statuses.append(status); });
        connect(&source, &MeasurementSeriesDataProvider::dataStream, this,
                [&run](const MeasurementSeries &series) { run.series.append(series); });
        for (int i = 0; i < times; ++i) {
            QCoro::waitFor(source.connect());
        }
        // Drops both connections before `run` goes out of scope. A later emission would otherwise
        // write through a dangling reference.
        QObject::disconnect(&source, nullptr, this, nullptr);
        return run;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Starts the backend once for the whole class. init() then resets it before each test.
        TROVIX_START_BACKEND_FIXTURE(fixture);
        // Every provider below, except the one aimed at the scripted server, sends its requests
        // through this client.
        api = testsupport::fixtureApi(fixture, QString::fromLatin1(BackendFixture::acmeUser.login));
    }
    // Resetting clears seeded data, fixture switches and the request log. Expectations such as the
    // empty request list in commandsAndDisconnect_stayQuiet depend on this.
    void init() { QVERIFY(fixture.reset()); }

    // Each connect fetches the chosen series again and publishes it in full, so two connects give
    // two identical series and two GET requests. The fixture's series-1 holds one measurement with
    // two logs.
    void connect_publishesTheWholeSeriesTwiceForTwoConnects()
    {
        BackendMeasurementSeriesDataProviderImpl source({chosenSeries("series-1", "Warehouse oak boards")},
                                                        api);
        const Run run = connectOnce(source, 2);
        QCOMPARE(
            run.statuses,
            (QList<Status> {Status::connecting, Status::connected, Status::connecting, Status::connected}));
        QCOMPARE(run.series.size(), 2);
        QCOMPARE(run.series[0].id, std::optional<QString>(QStringLiteral("series-1")));
        QCOMPARE(run.series[0].name, std::optional<QString>(QStringLiteral("Warehouse oak boards")));
        QCOMPARE(run.series[0].measurements.size(), 1);
        QCOMPARE(run.series[0].measurements[0].logs.size(), 2);
        // The request log records the query string. This lets the test check the paging the
        // provider asked for, not just the path.
        const QJsonArray requests
            = testsupport::requestsTo(fixture, "GET", "/api/v1/measurement-series/series-1/measurements");
        QCOMPARE(requests.size(), 2);
        // 2147483647 is the largest 32-bit int. With an empty search and page 0, the whole series
        // is asked for as a single page.
        QCOMPARE(requests[0].toObject().value(QLatin1String("query")).toString(),
                 QStringLiteral("search=&page=0&size=2147483647"));
    }

    void emptyPage_publishesAnEmptySeries()
    {
        // Seeds another series with zero measurements. Its id is not returned directly here, so
        // the listing below finds it.
        const QJsonObject created
            = fixture.seed({{"tenant", "acme"}, {"series", 1}, {"measurementsPerSeries", 0}});
        Q_UNUSED(created);
        QStringList sort {QStringLiteral("createdOn,desc")};
        const auto page = QCoro::waitFor(api->getMeasurementSeriesApi().getMeasurementSeries(0, 20, sort));
        QString emptyId;
        // Any series other than the fixture's series-1 is taken as the seeded empty one.
        for (const api::MeasurementSeries &series : *page.data->content()) {
            if (series.id() != u"series-1") {
                emptyId = series.id();
            }
        }
        // Stops here if the listing did not include the seeded series. Otherwise the provider
        // would be given an empty id.
        QVERIFY(!emptyId.isEmpty());
        BackendMeasurementSeriesDataProviderImpl source({chosenSeries(emptyId, "Empty")}, api);
        const Run run = connectOnce(source);
        // An empty page is still a well-formed answer. The provider connects and publishes a
        // series with no measurements, not a failure.
        QCOMPARE(run.statuses, (QList<Status> {Status::connecting, Status::connected}));
        QCOMPARE(run.series.size(), 1);
        QVERIFY(run.series[0].measurements.isEmpty());
    }

    // Each row sets one fixture switch that spoils the measurements answer for series-1. The
    // answer lacks content, lacks the last flag, has an empty body, has a measurement without id,
    // or is an HTTP 500.
    void badAnswers_failWithoutASeries_data()
    {
        QTest::addColumn<QJsonObject>("fixtureSwitch");
        const QJsonObject base {{"method", "GET"},
                                {"path", "/api/v1/measurement-series/series-1/measurements"}};
        // Copies the shared method and path and adds the row's own keys. A key already in base is
        // overwritten by the extra one.
        auto with = [&base](std::initializer_list<std::pair<QString, QJsonValue>> extra) {
            QJsonObject s = base;
            for (const auto &[k, v] : extra) {
                s.insert(k, v);
            }
            return s;
        };
        QTest::newRow("no content") << with({{"body", "missingField"}, {"field", "content"}});
        QTest::newRow("not marked last") << with({{"body", "missingField"}, {"field", "last"}});
        QTest::newRow("empty body") << with({{"body", "empty"}});
        QTest::newRow("measurement without id") << with({{"body", "missingField"}, {"field", "id"}});
        QTest::newRow("server error") << with({{"status", 500}});
    }
    // Whatever is wrong with the answer, the provider must end in connectionFailed and emit no
    // series, not even an empty one.
    void badAnswers_failWithoutASeries()
    {
        QFETCH(QJsonObject, fixtureSwitch);
        QVERIFY(fixture.setSwitch(fixtureSwitch));
        BackendMeasurementSeriesDataProviderImpl source({chosenSeries("series-1", "Warehouse oak boards")},
                                                        api);
        const Run run = connectOnce(source);
        QCOMPARE(run.statuses, (QList<Status> {Status::connecting, Status::connectionFailed}));
        QVERIFY(run.series.isEmpty());
    }

    // A page the backend cut short (marked last, but fewer elements than the series holds).
    void pageWithFewerThanTotal_fails()
    {
        // This server returns exactly the body given here. It can send a page that claims two
        // elements but holds none.
        testsupport::ScriptedHttpServer server;
        server.answers.insert("/api/v1/measurement-series/s/measurements",
                              {200, R"({"totalElements":2,"content":[],"number":0,"last":true})"});
        BackendMeasurementSeriesDataProviderImpl source(
            {chosenSeries("s", "Short")},
            std::make_shared<api::TrovixApi>(QList<std::shared_ptr<api::Interceptor>> {}, server.base()));
        const Run run = connectOnce(source);
        // totalElements 2 against 0 elements in content, with last true, must be treated as a
        // truncated page.
        QCOMPARE(run.statuses, (QList<Status> {Status::connecting, Status::connectionFailed}));
        QVERIFY(run.series.isEmpty());
    }

    // On the backend source, commands and disconnect are no-ops. They emit no status and no
    // series, and they reach no endpoint.
    void commandsAndDisconnect_stayQuiet()
    {
        BackendMeasurementSeriesDataProviderImpl source({chosenSeries("series-1", "x")}, api);
        QSignalSpy statuses(&source, &MeasurementSeriesDataProvider::statusStream);
        QSignalSpy series(&source, &MeasurementSeriesDataProvider::dataStream);
        QCoro::waitFor(source.sendCommand(DeviceCommand::loadAllManualLogs));
        QCoro::waitFor(source.disconnect());
        QCOMPARE(statuses.size(), 0);
        QCOMPARE(series.size(), 0);
        // The request log is empty only because init() reset the fixture and nothing in this test
        // fetched.
        QVERIFY(fixture.requests().isEmpty());
    }
};

QTEST_MAIN(BackendMeasurementSeriesDataProviderImplTest)
#include "tst_backend_measurement_series_data_provider_impl.moc"
