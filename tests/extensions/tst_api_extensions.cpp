// ctest: tz-berlin
#include "exceptions/format_exception.h"
#include "extensions/api_extensions.h"

#include "trovix_api/model/serializers.h"

#include <QTest>

#include <nlohmann/json.hpp>

namespace api = trovix::api;
using api::Serializers;

namespace {

// Wire JSON of a user whose role uses the API name "ROLE_TENANT_USER"; the local map in
// owner_localJsonUsesTheRoleName writes that role as "USER".
const std::string kOwner = "{\"id\":\"u1\",\"active\":true,\"email\":\"a@b.c\",\"role\":\"ROLE_TENANT_USER\","
                           "\"tenantId\":\"t1\",\"tenantName\":\"Acme\"}";

// Parses a wire measurement with fixed fields. The logs text is spliced in just before the closing
// brace, so it must begin with a comma, and an empty string leaves the logs key out.
api::Measurement wireMeasurement(const std::string &logs)
{
    return Serializers::fromJsonText<api::Measurement>(
        "{\"id\":\"m1\",\"deviceSerialNumber\":\"SN-1\",\"sensor\":\"S\",\"calibration\":\"Spruce\","
        "\"startDateTime\":\"2024-03-05T07:08:09.010Z\",\"endDateTime\":\"2024-03-05T08:00:00.000Z\","
        "\"additionalData\":\"note\",\"type\":\"ignored\",\"partnerId\":\"p1\",\"partnerName\":\"Mill\","
        "\"fileId\":\"f1\""
        + logs + "}");
}

} // namespace

class ApiExtensionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void measurementFromApi_copiesAndSortsLogs()
    {
        const api::Measurement wire
            = wireMeasurement(",\"logs\":[{\"id\":\"l2\",\"logNr\":2,\"humidity\":13.5,\"humidityUnit\":\"%"
                              "\",\"temperature\":20.0,"
                              "\"temperatureUnit\":\"°F\",\"bulk\":450.0,\"bulkUnit\":\"kg/"
                              "m³\",\"atro\":1.0,\"atroUnit\":\"nope\"},"
                              "{\"id\":\"l1\",\"logNr\":1,\"timestamp\":\"2024-03-05T07:08:10Z\","
                              "\"humidity\":12.5,\"humidityUnit\":\"%\","
                              "\"temperature\":21.0,\"temperatureUnit\":\"°C\"}]");
        // Logs arrive as l2 then l1 and must come out ordered by logNr.
        const Measurement m = ApiExtensions::measurementFromApi(wire);
        QCOMPARE(m.id, QStringLiteral("m1"));
        QCOMPARE(m.serialNumber, QStringLiteral("SN-1"));
        QCOMPARE(m.calibration, QStringLiteral("Spruce"));
        // The wire time carries milliseconds (.010) and a Z suffix; both the value and the UTC
        // time spec must survive, rather than a conversion to local time.
        QCOMPARE(m.startDateTime, QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 10), Qt::UTC));
        QCOMPARE(m.startDateTime.timeSpec(), Qt::UTC);
        QCOMPARE(m.additionalData, std::optional<QString>(QStringLiteral("note")));
        QCOMPARE(m.partnerName, std::optional<QString>(QStringLiteral("Mill")));
        // The wire's fileId becomes imageId; the local image path and image info are never filled
        // from the API.
        QCOMPARE(m.imageId, std::optional<QString>(QStringLiteral("f1")));
        QVERIFY(!m.imagePath && !m.imageInfo);
        QCOMPARE(m.logs.size(), 2);
        QCOMPARE(m.logs[0].logNr, 1);
        QCOMPARE(m.logs[0].timestamp,
                 std::optional<QDateTime>(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 10), Qt::UTC)));
        QCOMPARE(m.logs[1].logNr, 2);
        // l2 has no timestamp on the wire, so it stays unset.
        QVERIFY(!m.logs[1].timestamp);
        QCOMPARE(m.logs[1].temperatureUnit, Unit::degreeFahrenheit);
        QCOMPARE(m.logs[1].bulkUnit, std::optional<Unit>(Unit::kgPerCubicMeter));
        QCOMPARE(m.logs[1].atro, std::optional<double>(1.0));
        // An unknown atro unit only drops the unit and keeps the value. An unknown humidity unit
        // fails the whole mapping instead, as unknownMoistureUnit_failsTheMapping shows.
        QCOMPARE(m.logs[1].atroUnit, std::nullopt);
    }

    void measurementFromApi_withoutLogs_hasAnEmptyList()
    {
        // The empty suffix means the logs key is absent, which must map to an empty list rather
        // than fail.
        QVERIFY(ApiExtensions::measurementFromApi(wireMeasurement("")).logs.isEmpty());
    }

    void unknownMoistureUnit_failsTheMapping()
    {
        const api::Measurement wire = wireMeasurement(",\"logs\":[{\"id\":\"l\",\"logNr\":1,\"humidity\":1,"
                                                      "\"humidityUnit\":\"permille\",\"temperature\":1,"
                                                      "\"temperatureUnit\":\"°C\"}]");
        // "permille" is not a known moisture unit, so the mapping throws std::logic_error rather
        // than leaving the unit unset.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, ApiExtensions::measurementFromApi(wire));
    }

    void partnerFromApi_keepsOwnerAndKnownType_data()
    {
        // The type column holds raw JSON spliced into the partner text, so string values carry
        // their own quotes and "null" means no type.
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("expected"); // -1 none
        QTest::newRow("customer") << "\"CUSTOMER\"" << int(PartnerType::customer);
        QTest::newRow("supplier by name") << "\"SUPPLIER\"" << int(PartnerType::supplier);
        QTest::newRow("absent") << "null" << -1;
    }

    void partnerFromApi_keepsOwnerAndKnownType()
    {
        QFETCH(QString, type);
        QFETCH(int, expected);
        const api::Partner wire = Serializers::fromJsonText<api::Partner>(
            "{\"id\":\"p1\",\"user\":" + kOwner
            + ",\"number\":\"7\",\"name\":\"Mill\",\"type\":" + type.toStdString()
            + ",\"uId\":\"ATU1\",\"street\":\"Main "
              "1\",\"zip\":\"8010\",\"city\":\"Graz\",\"country\":\"AT\"}");
        const Partner partner = ApiExtensions::partnerFromApi(wire);
        QCOMPARE(partner.id, QStringLiteral("p1"));
        // The owner is kept whole and compared with the user parsed from the wire.
        QCOMPARE(partner.user, std::optional<api::User>(wire.user()));
        QCOMPARE(partner.number, std::optional<QString>(QStringLiteral("7")));
        QCOMPARE(partner.uId, std::optional<QString>(QStringLiteral("ATU1")));
        QCOMPARE(partner.country, std::optional<QString>(QStringLiteral("AT")));
        // A missing type maps to an unset optional, which the row encodes as -1.
        QCOMPARE(partner.type ? int(*partner.type) : -1, expected);
    }

    void toCreateRequest_writesTheUploadForm()
    {
        // One builder makes both logs, and fields set for the first stay set for the second. Log 2
        // therefore also has moisture, temperature and bulk, and adds a timestamp and a bulk unit.
        MeasurementLogBuilder logBuilder;
        logBuilder.logNr = 1;
        logBuilder.moisture = 12.5;
        logBuilder.moistureUnit = Unit::percent;
        logBuilder.temperature = 21.0;
        logBuilder.temperatureUnit = Unit::degreeCelsius;
        logBuilder.bulk = 450.0;
        const MeasurementLog withoutTime = logBuilder.build();
        logBuilder.logNr = 2;
        logBuilder.timestamp = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC);
        logBuilder.bulkUnit = Unit::kgPerCubicMeter;
        const MeasurementLog withTime = logBuilder.build();

        MeasurementBuilder builder;
        builder.serialNumber = QStringLiteral("SN-1");
        builder.calibration = QStringLiteral("Spruce");
        builder.sensor = QStringLiteral("S");
        builder.startDateTime = QDateTime(QDate(2024, 3, 5), QTime(7, 0), Qt::UTC);
        builder.endDateTime = QDateTime(QDate(2024, 3, 5), QTime(8, 0), Qt::UTC);
        builder.logs = QList<MeasurementLog> {withoutTime, withTime};
        builder.partnerId = QStringLiteral("p1");
        builder.partnerName = QStringLiteral("Mill");
        // Image id and path are set after building, and only imageId reaches the request.
        Measurement measurement = builder.build();
        measurement.imageId = QStringLiteral("f1");
        measurement.imagePath = QStringLiteral("/tmp/x.png");

        // Compared as exact text, so key order, number form (21.0, 450.0) and timestamps written
        // with .000Z all matter. Unset optionals, such as log 1's timestamp and bulkUnit, are left
        // out, and the request has no id, partnerName or imagePath keys.
        QCOMPARE(
            QString::fromStdString(Serializers::toJsonText(ApiExtensions::toCreateRequest(measurement))),
            QStringLiteral(
                "{\"deviceSerialNumber\":\"SN-1\",\"sensor\":\"S\",\"calibration\":\"Spruce\","
                "\"startDateTime\":\"2024-03-05T07:00:00.000Z\",\"endDateTime\":\"2024-03-05T08:00:00.000Z\","
                "\"measurementLogs\":[{\"logNr\":1,\"humidity\":12.5,\"humidityUnit\":\"%\",\"temperature\":"
                "21.0,"
                "\"temperatureUnit\":\"°C\",\"bulk\":450.0},{\"logNr\":2,\"humidity\":12.5,\"humidityUnit\":"
                "\"%\","
                "\"temperature\":21.0,\"temperatureUnit\":\"°C\",\"timestamp\":\"2024-03-05T07:08:09.000Z\","
                "\"bulk\":450.0,\"bulkUnit\":\"kg/m³\"}],\"partnerId\":\"p1\",\"imageId\":\"f1\"}"));
    }

    // Upload and read back: the application's measurement survives the round trip.
    void mappingsBothWays_roundTrip()
    {
        MeasurementLogBuilder logBuilder;
        logBuilder.logNr = 3;
        logBuilder.timestamp = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9, 10), Qt::UTC);
        logBuilder.moisture = 9.25;
        logBuilder.moistureUnit = Unit::percent;
        logBuilder.temperature = -1.5;
        logBuilder.temperatureUnit = Unit::degreeCelsius;
        logBuilder.atro = 11.0;
        logBuilder.atroUnit = Unit::percent;
        MeasurementBuilder builder;
        builder.serialNumber = QStringLiteral("SN");
        builder.calibration = QStringLiteral("C");
        builder.sensor = QStringLiteral("S");
        builder.startDateTime = QDateTime(QDate(2024, 3, 5), QTime(7, 0), Qt::UTC);
        builder.endDateTime = QDateTime(QDate(2024, 3, 5), QTime(7, 30), Qt::UTC);
        builder.logs = QList<MeasurementLog> {logBuilder.build()};
        builder.additionalData = QStringLiteral("note");
        const Measurement original = builder.build();

        // What the backend would store and send back: the upload with ids and received names.
        nlohmann::ordered_json sent = nlohmann::ordered_json::parse(
            Serializers::toJsonText(ApiExtensions::toCreateRequest(original)));
        // The id is copied from the original so the full equality below can hold.
        sent["id"] = original.id.toStdString();
        // The upload names the list measurementLogs while the read side reads logs, so the list is
        // copied under that name.
        sent["logs"] = sent["measurementLogs"];
        for (auto &log : sent["logs"]) {
            // Each log gets an id, as a stored log has one.
            log["id"] = "log";
        }
        const Measurement back
            = ApiExtensions::measurementFromApi(Serializers::fromJsonText<api::Measurement>(sent.dump()));
        // Whole-value equality: the timestamp's milliseconds, the negative temperature, and the
        // atro value and unit must all survive both mappings.
        QCOMPARE(back, original);
    }

    void owner_localJsonUsesTheRoleName()
    {
        const api::User owner = Serializers::fromJsonText<api::User>(kOwner);
        // toMap writes the local form, where role is the enum name rather than the API name.
        const nlohmann::ordered_json map = UserExtension::toMap(owner);
        QCOMPARE(
            QString::fromStdString(map.dump()),
            QStringLiteral(
                "{\"id\":\"u1\",\"active\":true,\"email\":\"a@b.c\",\"role\":\"USER\",\"tenantId\":\"t1\","
                "\"tenantName\":\"Acme\"}"));
        QCOMPARE(UserExtension::fromMap(map), owner);
        nlohmann::ordered_json wrongRole = map;
        wrongRole["role"] = "ROLE_TENANT_USER";
        // fromMap accepts only the local role name, so the wire name raises FormatException.
        QVERIFY_THROWS_EXCEPTION(FormatException, UserExtension::fromMap(wrongRole));
        nlohmann::ordered_json missing = map;
        missing.erase("tenantName");
        // A missing key also fails with FormatException rather than falling back to a default.
        QVERIFY_THROWS_EXCEPTION(FormatException, UserExtension::fromMap(missing));
    }
};

QTEST_GUILESS_MAIN(ApiExtensionsTest)
#include "tst_api_extensions.moc"
