// ctest: tz-berlin
#include "trovix_api/api/api_util.h"
#include "trovix_api/model/page_records.h"
#include "trovix_api/model/serializers.h"

#include <QTest>

#include <cmath>

using namespace trovix::api;

namespace {

// Reads `json` as the record named `type` and writes it again; answers the written text, or
// "error: " and the failure's text.
template<typename T> QString readAndWrite(const std::string &json)
{
    // The catch order keeps InvalidArgumentError and JsonReadError on their own short texts. Any
    // other error that derives from std::exception falls through to the last clause and keeps its
    // full message.
    try {
        // The text is read into T and written straight back. Rows compare the written text whole,
        // so key order, number form and date-time form all count, not just the values read.
        return QString::fromStdString(Serializers::toJsonText(Serializers::fromJsonText<T>(json)));
    } catch (const InvalidArgumentError &error) {
        // Only the message is kept. For example, role "user" on a User gives "invalid argument:
        // user", and a role that is no text gives "invalid argument: " with nothing after it.
        return QStringLiteral("invalid argument: ") + error.message();
    } catch (const JsonReadError &) {
        // The message of a read error is dropped, so rows for malformed input match only on the
        // kind of failure. readFailure_namesTheField checks the message text on its own.
        return QStringLiteral("read error");
    } catch (const std::exception &error) {
        // Missing-field and nested-builder failures end up here. A Partner whose user lacks its id
        // yields "error: Tried to build class "Partner" but nested builder…".
        return QStringLiteral("error: ") + QString::fromUtf8(error.what());
    }
}

// Maps the table's type column to one of thirteen record types. A row whose type is not listed
// here never reaches a serializer.
QString readAndWrite(const QString &type, const std::string &json)
{
    if (type == u"FileUpload")
        return readAndWrite<FileUpload>(json);
    if (type == u"Partner")
        return readAndWrite<Partner>(json);
    if (type == u"User")
        return readAndWrite<User>(json);
    if (type == u"UserProfile")
        return readAndWrite<UserProfile>(json);
    if (type == u"TenantAuthority")
        return readAndWrite<TenantAuthority>(json);
    if (type == u"Tenant")
        return readAndWrite<Tenant>(json);
    if (type == u"MeasurementLog")
        return readAndWrite<MeasurementLog>(json);
    if (type == u"Measurement")
        return readAndWrite<Measurement>(json);
    if (type == u"MeasurementSeries")
        return readAndWrite<MeasurementSeries>(json);
    if (type == u"PageMeasurement")
        return readAndWrite<PageMeasurement>(json);
    if (type == u"PagePartner")
        return readAndWrite<PagePartner>(json);
    if (type == u"PageUser")
        return readAndWrite<PageUser>(json);
    if (type == u"MeasurementLogCreateRequest")
        return readAndWrite<MeasurementLogCreateRequest>(json);
    // qFatal aborts the whole test binary, so a misspelled type in a new row stops every remaining
    // test, not just that row.
    qFatal("unknown type in the test table");
}

// A complete User with all six required keys in declaration order and the role as wire text. Rows
// embed it inside Partner input and expect it back unchanged.
const std::string kUser
    = R"({"id":"u1","active":true,"email":"a@b.c","role":"ROLE_TENANT_ADMIN","tenantId":"t1","tenantName":"Acme"})";
// Key-value pairs without braces, so callers wrap them in "{" and "}". The log has no timestamp,
// which the "log without time stamp" row relies on.
const std::string kLog
    = R"("id":"l1","logNr":1,"humidity":12.5,"humidityUnit":"%","temperature":21.0,"temperatureUnit":"°C")";

// Builds a QDateTime with the UTC spec, with milliseconds defaulting to 0. Serializers refuse to
// write date-times that are not UTC (see localDateTime_failsTheWrite).
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

// QTest runs each private slot as one test, and each slot ending in _data supplies the rows for
// the slot of the same name. The file's "ctest: tz-berlin" line pairs with the local-time rows
// further down.
class WireRecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a record type, the input text and what readAndWrite must return: the
    // rewritten text, "read error", "invalid argument: …" or "error: …".
    void readRules_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("expected");

        // Shared by rows where the User record itself, not a wrapping Partner, reports the missing
        // id.
        const QString missingUserId = QStringLiteral(
            "error: Tried to construct class \"User\" with null for non-nullable field \"id\".");
        // A Partner with no user key is not a plain missing field. The nested user builder is
        // built empty and fails on its own first required field, id, and the Partner wraps that
        // failure.
        QTest::newRow("partner without user")
            << "Partner"
            << R"({"id":"p1","name":"Mill"})"
            << QStringLiteral(
                   "error: Tried to build class \"Partner\" but nested builder for field \"user\" threw: "
                   "Tried to construct class \"User\" with null for non-nullable field \"id\".");
        // The Partner's own id is missing too, yet the nested failure is the one reported. This
        // matches the order checked in build_requiredFieldsAndNestedFailures.
        QTest::newRow("partner without user and id: nested failure first")
            << "Partner"
            << R"({"name":"Mill"})"
            << QStringLiteral(
                   "error: Tried to build class \"Partner\" but nested builder for field \"user\" threw: "
                   "Tried to construct class \"User\" with null for non-nullable field \"id\".");
        // With a user object present, the User's own missing-field error comes through unwrapped,
        // without the "nested builder" prefix seen when the user key is absent.
        QTest::newRow("partner whose user lacks id")
            << "Partner"
            << R"({"id":"p1","user":{"active":true,"email":"a","role":"USER","tenantId":"t","tenantName":"n"}})"
            << missingUserId;
        // Checks the last of User's required fields, so required-field checking is not limited to
        // the first one.
        QTest::newRow("partner whose user lacks tenantName")
            << "Partner"
            << R"({"id":"p1","user":{"id":"u","active":true,"email":"a","role":"USER","tenantId":"t"}})"
            << QStringLiteral("error: Tried to construct class \"User\" with null for non-nullable field "
                              "\"tenantName\".");
        // An explicit null for a required field counts the same as an absent key.
        QTest::newRow("required field null is missing")
            << "FileUpload"
            << R"({"id":null,"fileName":"upload.png","fileExtension":"png"})"
            << QStringLiteral(
                   "error: Tried to construct class \"FileUpload\" with null for non-nullable field \"id\".");
        QTest::newRow("file upload without extension")
            << "FileUpload"
            << R"({"id":"f","fileName":"upload.png"})"
            << QStringLiteral("error: Tried to construct class \"FileUpload\" with null for non-nullable "
                              "field \"fileExtension\".");
        // The null "type" is dropped and the "extra" key, nested arrays included, is skipped.
        // Output keys come in declaration order, id, user, name, whatever the input order was.
        QTest::newRow("optional null is absent, unknown keys skipped, keys in declaration order")
            << "Partner"
            << QString::fromStdString(R"({"type":null,"extra":{"a":[1,{"b":null}]},"name":"Mill","user":)"
                                      + kUser + R"(,"id":"p1"})")
            << QString::fromStdString(R"({"id":"p1","user":)" + kUser + R"(,"name":"Mill"})");
        // The partner type already in wire form reads and is written back the same.
        QTest::newRow("partner type by wire text")
            << "Partner" << QString::fromStdString(R"({"id":"p1","user":)" + kUser + R"(,"type":"SUPPLIER"})")
            << QString::fromStdString(R"({"id":"p1","user":)" + kUser + R"(,"type":"SUPPLIER"})");
        // Roles read by enum name as well as by wire text (kUser uses the wire text). Writing
        // always uses the wire text, so "USER" comes back as "ROLE_TENANT_USER".
        QTest::newRow("role by name")
            << "User"
            << R"({"id":"u1","active":true,"email":"a@b.c","role":"USER","tenantId":"t1","tenantName":"Acme"})"
            << R"({"id":"u1","active":true,"email":"a@b.c","role":"ROLE_TENANT_USER","tenantId":"t1","tenantName":"Acme"})";
        // Matching is case-sensitive. The message carries the text exactly as given.
        QTest::newRow("role in lower case fails")
            << "User"
            << R"({"id":"u1","active":true,"email":"a","role":"user","tenantId":"t","tenantName":"n"})"
            << "invalid argument: user";
        // A number where a role is expected is an invalid-argument failure with an empty name, not
        // a read error.
        QTest::newRow("role that is no text fails with the empty name")
            << "User"
            << R"({"id":"u1","active":true,"email":"a","role":3,"tenantId":"t","tenantName":"n"})"
            << "invalid argument: ";
        // Shows the name "ADMIN" written back as "ROLE_TENANT_ADMIN".
        QTest::newRow("authority role by name and by wire text") << "TenantAuthority"
                                                                 << R"({"userRole":"ADMIN"})"
                                                                 << R"({"userRole":"ROLE_TENANT_ADMIN"})";
        // An absent roleDefinitions list is written as an empty array. Contrast Measurement logs,
        // which stay absent when absent.
        QTest::newRow("profile without role definitions")
            << "UserProfile"
            << R"({"id":"u","email":"e","firstName":"F","lastName":"L"})"
            << R"({"id":"u","email":"e","firstName":"F","lastName":"L","roleDefinitions":[]})";
        // Integer fields take only integer literals. 3.0 and 1e2 fail even though their values are
        // whole.
        QTest::newRow("integer given as 3.0 fails") << "Tenant"
                                                    << R"({"id":"t","name":"n","maxCountUsers":3.0})"
                                                    << "read error";
        QTest::newRow("integer given as 1e2 fails") << "Tenant"
                                                    << R"({"id":"t","name":"n","maxCountUsers":1e2})"
                                                    << "read error";
        // 9223372036854775808 is 2^63, one past the largest 64-bit signed value, so it fails. The
        // next row's -2^63 is the smallest value and round-trips exactly.
        QTest::newRow("integer beyond 64 bits fails")
            << "Tenant"
            << R"({"id":"t","name":"n","maxCountUsers":9223372036854775808})"
            << "read error";
        QTest::newRow("integer stays integer")
            << "Tenant"
            << R"({"id":"t","name":"n","maxCountUsers":-9223372036854775808})"
            << R"({"id":"t","name":"n","maxCountUsers":-9223372036854775808})";
        // Real fields accept integer literals, and they are written with a fraction: humidity 3
        // comes back as 3.0.
        QTest::newRow("real given as integer reads as real")
            << "MeasurementLogCreateRequest"
            << R"({"logNr":1,"humidity":3,"humidityUnit":"%","temperature":-0.5,"temperatureUnit":"°C"})"
            << R"({"logNr":1,"humidity":3.0,"humidityUnit":"%","temperature":-0.5,"temperatureUnit":"°C"})";
        // Beyond double's range: how far is told by where the first significant digit stands,
        // however many digits are written and whatever the exponent's sign.
        const auto logWithHumidity = [](const std::string &humidity) {
            // Builds a complete create request whose humidity text is spliced in raw. The same
            // helper forms both input and expected output.
            return QString::fromStdString(
                R"({"logNr":1,"humidity":)" + humidity
                + R"(,"humidityUnit":"%","temperature":1.0,"temperatureUnit":"°C"})");
        };
        // One followed by 400 zeros is 10^400; with e-10 that is 10^390, still beyond double's
        // largest value of about 1.8e308.
        QTest::newRow("huge number in many digits with a negative exponent fails")
            << "MeasurementLogCreateRequest" << logWithHumidity("1" + std::string(400, '0') + "e-10")
            << "read error";
        // Negative overflow also fails. It does not become "-INF".
        QTest::newRow("huge number with an exponent fails")
            << "MeasurementLogCreateRequest" << logWithHumidity("-1e400") << "read error";
        // The 1 stands at 10^-401, far below the smallest subnormal double (about 4.9e-324). It
        // reads as 0.0 rather than failing.
        QTest::newRow("tiny number in many digits reads as 0")
            << "MeasurementLogCreateRequest" << logWithHumidity("0." + std::string(400, '0') + "1")
            << logWithHumidity("0.0");
        // 10^-401 times 10^5 is 10^-396, still below the subnormal range, so it reads as 0.0.
        QTest::newRow("tiny number with a positive exponent reads as 0")
            << "MeasurementLogCreateRequest" << logWithHumidity("0." + std::string(400, '0') + "1e+5")
            << logWithHumidity("0.0");
        // The sign survives underflow, and -0.0 is written as "-0.0".
        QTest::newRow("tiny negative number reads as -0")
            << "MeasurementLogCreateRequest" << logWithHumidity("-1e-400") << logWithHumidity("-0.0");
        // 125 followed by 400 zeros is 1.25×10^402; times 10^-401 that is exactly 12.5, so long
        // digit strings in range lose nothing.
        QTest::newRow("many digits in range read exactly")
            << "MeasurementLogCreateRequest" << logWithHumidity("125" + std::string(400, '0') + "e-401")
            << logWithHumidity("12.5");
        // Real fields take the exact texts "NaN", "INF" and "-INF" and write them back as texts.
        // The optional bulk field shows this also holds outside the required reals.
        QTest::newRow("NaN and infinities as texts")
            << "MeasurementLogCreateRequest"
            << R"({"logNr":1,"humidity":"NaN","humidityUnit":"%","temperature":"-INF","temperatureUnit":"°C","bulk":"INF"})"
            << R"({"logNr":1,"humidity":"NaN","humidityUnit":"%","temperature":"-INF","temperatureUnit":"°C","bulk":"INF"})";
        // Any other spelling, here lower-case "nan", fails as a read error.
        QTest::newRow("other text for a real fails")
            << "MeasurementLogCreateRequest"
            << R"({"logNr":1,"humidity":"nan","humidityUnit":"%","temperature":1,"temperatureUnit":"°C"})"
            << "read error";
        // A number for a text field fails rather than being converted. The next row checks the
        // same for a text given where a boolean is expected.
        QTest::newRow("text given a number fails") << "FileUpload"
                                                   << R"({"id":1,"fileName":"a","fileExtension":"b"})"
                                                   << "read error";
        QTest::newRow("boolean given a text fails")
            << "User"
            << R"({"id":"u1","active":"true","email":"a","role":"USER","tenantId":"t","tenantName":"n"})"
            << "read error";
        // 08:00 at +01:00 is 07:00 UTC. Writing always uses Z with three fraction digits when
        // there are no microseconds.
        QTest::newRow("date-time with offset reads in UTC")
            << "MeasurementSeries"
            << R"({"id":"s","name":"n","userId":"u","createdOn":"2024-03-05T08:00:00+01:00"})"
            << R"({"id":"s","name":"n","userId":"u","createdOn":"2024-03-05T07:00:00.000Z"})";
        // .01002 is 10,020 microseconds. With microseconds present, six fraction digits are
        // written instead of three.
        QTest::newRow("date-time keeps microseconds")
            << "MeasurementSeries"
            << R"({"id":"s","name":"n","userId":"u","createdOn":"2024-03-05T07:08:09.01002Z"})"
            << R"({"id":"s","name":"n","userId":"u","createdOn":"2024-03-05T07:08:09.010020Z"})";
        // Seconds may be left out, and they are written as ":00.000".
        QTest::newRow("date-time without seconds")
            << "MeasurementSeries"
            << R"({"id":"s","name":"n","userId":"u","createdOn":"2024-03-05T07:08Z"})"
            << R"({"id":"s","name":"n","userId":"u","createdOn":"2024-03-05T07:08:00.000Z"})";
        // February 30 does not exist, so the text fails even though each part is in range.
        QTest::newRow("date-time that is no date fails")
            << "MeasurementSeries"
            << R"({"id":"s","name":"n","userId":"u","createdOn":"2024-02-30T00:00:00Z"})"
            << "read error";
        // The timestamp is optional on a log and is not written when absent.
        QTest::newRow("log without time stamp reads")
            << "MeasurementLog" << QString::fromStdString("{" + kLog + "}")
            << QString::fromStdString("{" + kLog + "}");
        // This row and the next show that for Measurement an absent logs list stays absent and an
        // empty one stays present as [].
        QTest::newRow("measurement without logs: absent")
            << "Measurement"
            << R"({"id":"m","deviceSerialNumber":"d","sensor":"s","calibration":"c","startDateTime":"2024-03-05T07:00:00.000Z","endDateTime":"2024-03-05T07:00:00.000Z"})"
            << R"({"id":"m","deviceSerialNumber":"d","sensor":"s","calibration":"c","startDateTime":"2024-03-05T07:00:00.000Z","endDateTime":"2024-03-05T07:00:00.000Z"})";
        QTest::newRow("measurement with empty logs: present")
            << "Measurement"
            << R"({"id":"m","deviceSerialNumber":"d","sensor":"s","calibration":"c","startDateTime":"2024-03-05T07:00:00.000Z","endDateTime":"2024-03-05T07:00:00.000Z","logs":[]})"
            << R"({"id":"m","deviceSerialNumber":"d","sensor":"s","calibration":"c","startDateTime":"2024-03-05T07:00:00.000Z","endDateTime":"2024-03-05T07:00:00.000Z","logs":[]})";
        // Every page field is optional, so "{}" reads and writes back as "{}".
        QTest::newRow("empty page") << "PageUser"
                                    << "{}"
                                    << "{}";
        // The unknown paging key is dropped, while the empty sort object is kept as {}.
        QTest::newRow("page with empty content and empty sort")
            << "PagePartner"
            << R"({"content":[],"sort":{},"last":true,"unknownPaging":7})"
            << R"({"content":[],"sort":{},"last":true})";
        // One bad element fails the whole page. The error is the element's own missing-field text,
        // not wrapped by the page.
        QTest::newRow("page with a measurement lacking its start fails as a whole")
            << "PageMeasurement"
            << R"({"content":[{"id":"m","deviceSerialNumber":"d","sensor":"s","calibration":"c","endDateTime":"2024-03-05T07:00:00Z"}]})"
            << QStringLiteral("error: Tried to construct class \"Measurement\" with null for non-nullable "
                              "field \"startDateTime\".");
        // The user here is complete, so the Partner's own missing id is what gets reported.
        QTest::newRow("page with a partner lacking its id fails")
            << "PagePartner" << QString::fromStdString(R"({"content":[{"user":)" + kUser + "}]}")
            << QStringLiteral(
                   "error: Tried to construct class \"Partner\" with null for non-nullable field \"id\".");
        // A text for the boolean last field is a read error.
        QTest::newRow("page whose last is a text fails") << "PageUser"
                                                         << R"({"last":"yes"})"
                                                         << "read error";
        // The top-level value must be an object; an array fails.
        QTest::newRow("not an object") << "PageUser"
                                       << R"([])"
                                       << "read error";
        QTest::newRow("no JSON at all") << "PageUser"
                                        << "<html>"
                                        << "read error";
        // Input cut off inside a key fails instead of reading a partial page.
        QTest::newRow("truncated") << "PageUser"
                                   << "{\"content\":[{\"id\":\"u1\",\"act"
                                   << "read error";
        // The text must hold exactly one value. Anything after it, even a second valid object,
        // fails.
        QTest::newRow("text after the value") << "PageUser"
                                              << "{} {}"
                                              << "read error";
        // (Plain literals: moc reads raw strings as plain ones and loses its way on these.)
        QTest::newRow("escapes and non-ASCII text")
            << "FileUpload"
            << "{\"id\":\"a\\\"b\\\\c\\u00e9\\ud83d\\ude00\\n\",\"fileName\":\"Grüße\",\"fileExtension\":"
               "\"png\"}"
            << "{\"id\":\"a\\\"b\\\\cé😀\\n\",\"fileName\":\"Grüße\",\"fileExtension\":\"png\"}";
        // A high surrogate escape without its low half fails, unlike the full pair in the row
        // above.
        QTest::newRow("lone surrogate escape fails")
            << "FileUpload"
            << R"({"id":"\ud83d","fileName":"a","fileExtension":"b"})"
            << "read error";
        // This column value never reaches the reader. readRules swaps in the raw byte 0xFF for
        // this row's tag.
        QTest::newRow("invalid UTF-8 fails")
            << "FileUpload"
            << QString::fromLatin1("{\"id\":\"\xff\",\"fileName\":\"a\",\"fileExtension\":\"b\"}")
            << "read error";
    }

    void readRules()
    {
        QFETCH(QString, type);
        QFETCH(QString, json);
        QFETCH(QString, expected);
        // json.toStdString() encodes as UTF-8, so the Latin-1 byte 0xFF from the table would
        // arrive as the valid two-byte "ÿ". Rebuilding the bytes by tag feeds the raw invalid byte
        // instead. Renaming that row breaks the match.
        const std::string bytes = QTest::currentDataTag() == QByteArray("invalid UTF-8 fails")
            ? std::string("{\"id\":\"\xff\",\"fileName\":\"a\",\"fileExtension\":\"b\"}")
            : json.toStdString();
        QCOMPARE(readAndWrite(type, bytes), expected);
    }

    // The tree form of the registry reads and writes like the text form.
    void registry_treeForm_keepsOrderAndNumberKinds()
    {
        // standardSerializers hands back one shared registry, as the address check in
        // registry_holdsEveryWireType shows.
        const Serializers &registry = standardSerializers();
        // The input keys are out of declaration order and logo is null, so the tree path is
        // checked for the same order and null rules as the text rows.
        const Json tree = Json::parse(R"({"maxCountUsers":3,"logo":null,"name":"n","id":"t"})");
        const Tenant tenant = registry.deserialize<Tenant>(tree);
        QCOMPARE(tenant.maxCountUsers(), 3);
        // logo is left out because null counts as absent, and keys come back in declaration order.
        const Json written = registry.serialize(tenant);
        QCOMPARE(QString::fromStdString(written.dump()),
                 QStringLiteral(R"({"id":"t","name":"n","maxCountUsers":3})"));
        // The written tree keeps integer fields as integer JSON numbers, not floats.
        QVERIFY(written["maxCountUsers"].is_number_integer());

        // The constructor runs the lambda on a fresh builder and then builds, so a missing
        // required field would throw here.
        const MeasurementLogCreateRequest log([](MeasurementLogCreateRequestBuilder &b) {
            b.logNr(1)
                .humidity(12.0)
                .humidityUnit(QStringLiteral("%"))
                .temperature(20.0)
                .temperatureUnit(QStringLiteral("°C"));
        });
        const Json logTree = registry.serialize(log);
        // Real fields stay float numbers in the tree even when whole, matching the "3.0" text
        // output.
        QVERIFY(logTree["humidity"].is_number_float());
        QCOMPARE(logTree["humidity"].get<double>(), 12.0);
    }

    void registry_holdsEveryWireType()
    {
        const Serializers &registry = standardSerializers();
        // The registry's size is a fixed count, so adding or removing a wire type means changing
        // this number.
        QCOMPARE(registry.serializers().size(), std::size_t(25 + 7 + 2));
        // Lookup by wire name covers records, pages, requests, enums and Date.
        for (const char *name : {"FileUpload", "PageTenant", "TenantUpdateRequest", "UserProfile",
                                 "PartnerTypeEnum", "TenantAuthorityUserRoleEnum", "Date"}) {
            QVERIFY2(registry.serializerForWireName(name), name);
        }
        QVERIFY(registry.serializerFor<PageTenant>());
        // The wire name under which an enum type is registered.
        QCOMPARE(registry.serializerFor<UserRoleEnum>()->wireName, std::string_view("UserRoleEnum"));
        // List builder factories exist for record and QString elements but not for page types.
        QVERIFY(registry.hasListBuilderFactory<TenantAuthority>());
        QVERIFY(registry.hasListBuilderFactory<QString>());
        QVERIFY(!registry.hasListBuilderFactory<PageUser>());
        // Repeated calls return the same object.
        QCOMPARE(&standardSerializers(), &registry);
    }

    // Every value is built and written while the table is being made. writeRules only compares the
    // texts.
    void writeRules_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("expected");

        // The measurements list is written as [] even when nothing was added, while other optional
        // fields stay absent.
        QTest::newRow("series upload without measurements") << QString::fromStdString(Serializers::toJsonText(
            MeasurementSeriesCreateRequest([](auto &b) { b.name(QStringLiteral("Series 1")); })))
                                                            << R"({"name":"Series 1","measurements":[]})";
        // An update request with nothing set writes as an empty object.
        QTest::newRow("all optional fields absent")
            << QString::fromStdString(Serializers::toJsonText(TenantUpdateRequest([](auto &) {}))) << "{}";
        QTest::newRow("partner update with only a name") << QString::fromStdString(
            Serializers::toJsonText(PartnerUpdateRequest([](auto &b) { b.name(QStringLiteral("Mill")); })))
                                                         << R"({"name":"Mill"})";
        QTest::newRow("user deactivation") << QString::fromStdString(Serializers::toJsonText(
            UserUpdateRequest([](auto &b) { b.tenantId(QStringLiteral("t1")).active(false); })))
                                           << R"({"tenantId":"t1","active":false})";
        QTest::newRow("user with all six keys")
            << QString::fromStdString(Serializers::toJsonText(User([](auto &b) {
                   // UserRoleEnum::USER is written as its wire text "ROLE_TENANT_USER".
                   b.id(QStringLiteral("u")).active(true).email(QStringLiteral("e")).role(UserRoleEnum::USER);
                   b.tenantId(QStringLiteral("t")).tenantName(QStringLiteral("n"));
               })))
            << R"({"id":"u","active":true,"email":"e","role":"ROLE_TENANT_USER","tenantId":"t","tenantName":"n"})";
        QTest::newRow("measurement with a log without time stamp and a bulk without unit")
            << QString::fromStdString(Serializers::toJsonText(MeasurementCreateRequest([](auto &b) {
                   b.deviceSerialNumber(QStringLiteral("SN"))
                       .sensor(QStringLiteral("S"))
                       .calibration(QStringLiteral("C"));
                   // 10 ms becomes ".010" and zero milliseconds ".000". Both times carry the UTC
                   // spec, which writing requires.
                   b.startDateTime(utc(2024, 3, 5, 7, 8, 9, 10)).endDateTime(utc(2024, 3, 5, 7, 8, 10));
                   // measurementLogs() returns the nested list builder; each add appends one built
                   // log, which is written in that order.
                   b.measurementLogs().add(MeasurementLogCreateRequest([](auto &l) {
                       l.logNr(1).humidity(12.5).humidityUnit(QStringLiteral("%")).temperature(20.0);
                       // Only bulk's number is set, and no bulk unit key appears in the output.
                       l.temperatureUnit(QStringLiteral("°C")).bulk(450.0);
                   }));
                   b.partnerId(QStringLiteral("p1"));
               })))
            << R"({"deviceSerialNumber":"SN","sensor":"S","calibration":"C","startDateTime":"2024-03-05T07:08:09.010Z",)"
               R"("endDateTime":"2024-03-05T07:08:10.000Z","measurementLogs":[{"logNr":1,"humidity":12.5,"humidityUnit":"%",)"
               R"("temperature":20.0,"temperatureUnit":"°C","bulk":450.0}],"partnerId":"p1"})";
        // QDate counts 44 BC as -44; the wire uses astronomical years, so that is -0043.
        QTest::newRow("years outside four digits and before the epoch")
            << QString::fromStdString(Serializers::toJsonText(
                   QList<DateTime> {utc(1969, 12, 31, 23, 59, 59, 999),
                                    DateTime(QDateTime(QDate(-44, 3, 15), QTime(12, 0), Qt::UTC)),
                                    DateTime(QDateTime(QDate(12345, 1, 2), QTime(3, 4, 5), Qt::UTC), 7)}))
            << R"(["1969-12-31T23:59:59.999Z","-0043-03-15T12:00:00.000Z","+012345-01-02T03:04:05.000007Z"])";
    }

    // Compares the written text character for character, so key order and number form both count.
    void writeRules()
    {
        QFETCH(QString, written);
        QFETCH(QString, expected);
        QCOMPARE(written, expected);
    }

    // Reading and building accept a local date-time, and only writing rejects it, with an
    // InvalidArgumentError.
    void localDateTime_failsTheWrite()
    {
        const MeasurementSeries series = Serializers::fromJsonText<MeasurementSeries>(
            R"({"id":"s","name":"n","userId":"u","createdOn":"2024-03-05T07:00:00Z"})");
        MeasurementSeriesBuilder builder = series.toBuilder();
        // Qt::LocalTime gives a date-time that is not UTC, which is what the write refuses.
        builder.createdOn(QDateTime(QDate(2024, 3, 5), QTime(8, 0), Qt::LocalTime));
        const MeasurementSeries local = builder.build();
        try {
            // toJsonText must throw, so reaching the next line fails the test.
            Serializers::toJsonText(local);
            QFAIL("a local date-time was written");
        } catch (const InvalidArgumentError &error) {
            QCOMPARE(error.message(), QStringLiteral("Must be in utc for serialization."));
            // The error names the argument "dateTime" and carries the rejected value.
            QCOMPARE(error.argumentName(), std::optional<QString>(QStringLiteral("dateTime")));
            QVERIFY(error.value().has_value());
        }
    }

    // A reading without zone is the machine's wall clock (08:00 in Berlin in March is 07:00 UTC;
    // in UTC it stays 08:00), also on the days the clocks change.
    void readingWithoutZone_takesLocalTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("local");
        // Each expected value is built in the machine's own zone, so the rows hold in any zone.
        // The label on the file's ctest line runs them in Berlin.
        QTest::newRow("winter") << "2024-03-05T08:00:00" << QDateTime(QDate(2024, 3, 5), QTime(8, 0));
        // A date alone reads as local midnight.
        QTest::newRow("date alone") << "2024-03-05" << QDateTime(QDate(2024, 3, 5), QTime(0, 0));
        // Noon on the spring change day exists in Berlin; the fraction .250 must survive as 250
        // ms.
        QTest::newRow("noon of the spring change")
            << "2024-03-31T12:00:00.250" << QDateTime(QDate(2024, 3, 31), QTime(12, 0, 0, 250));
        QTest::newRow("evening of the autumn change")
            << "2024-10-27T18:30:00" << QDateTime(QDate(2024, 10, 27), QTime(18, 30));
        // Hour 24 is read as midnight starting the next day, April 1.
        QTest::newRow("hour 24 of the spring change")
            << "2024-03-31T24:00:00" << QDateTime(QDate(2024, 4, 1), QTime(0, 0));
    }
    void readingWithoutZone_takesLocalTime()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, local);
        // parseDateTime turns zone-less text into a UTC value, checked by the next line.
        const DateTime value = parseDateTime(text.toStdString());
        QVERIFY(value.isUtc());
        // local.toUTC() converts in the machine's zone: Berlin 08:00 in March is 07:00 UTC.
        QCOMPARE(value.toQDateTime(), local.toUTC());
        // Converting back gives the same wall-clock time that was read.
        QCOMPARE(value.toQDateTime().toLocalTime().time(), local.time());
    }

    // A value of the right kind that cannot be taken names its record and field.
    void readFailure_namesTheField_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("named");
        // The out-of-range humidity sits inside a log inside a measurement inside the page. The
        // message names only the innermost record and field.
        QTest::newRow("number out of range")
            << R"({"content":[{"id":"m","deviceSerialNumber":"d","sensor":"s","calibration":"c","startDateTime":"2024-03-05T07:00:00Z","endDateTime":"2024-03-05T07:00:00Z","logs":[{"id":"l","logNr":1,"humidity":1e999,"humidityUnit":"%","temperature":1,"temperatureUnit":"°C"}]}]})"
            << R"(Cannot read "MeasurementLog": field "humidity": Number out of range: 1e999)";
        // Month 13 fails, and the message quotes the whole text read.
        QTest::newRow("date-time that is no date")
            << R"({"content":[{"id":"m","deviceSerialNumber":"d","sensor":"s","calibration":"c","startDateTime":"2024-13-01T00:00:00Z","endDateTime":"2024-03-05T07:00:00Z"}]})"
            << R"(Cannot read "Measurement": field "startDateTime": Invalid date-time text: "2024-13-01T00:00:00Z")";
    }
    void readFailure_namesTheField()
    {
        QFETCH(QString, json);
        QFETCH(QString, named);
        try {
            // Both inputs must fail as read errors, not as missing-field or invalid-argument
            // errors.
            Serializers::fromJsonText<PageMeasurement>(json.toStdString());
            QFAIL("read");
        } catch (const JsonReadError &error) {
            // Only the start is compared, so text after the named field may vary.
            QVERIFY2(QString::fromUtf8(error.what()).startsWith(named), error.what());
        }
    }

    void build_requiredFieldsAndNestedFailures()
    {
        try {
            // Calibration is the only required field left unset, so the constructor's build throws
            // MissingFieldError naming it.
            MeasurementCreateRequest([](auto &b) {
                b.deviceSerialNumber(QStringLiteral("SN")).sensor(QStringLiteral("S"));
                b.startDateTime(utc(2024, 1, 1, 0, 0, 0)).endDateTime(utc(2024, 1, 1, 0, 0, 0));
            });
            QFAIL("built without calibration");
        } catch (const MissingFieldError &error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Tried to construct class \"MeasurementCreateRequest\" with null for "
                                    "non-nullable field \"calibration\"."));
        }
        // A nested failure is reported before a missing plain field of the record itself.
        PartnerBuilder partner;
        // user() opens the nested builder in place. Setting only email leaves it without its
        // required fields.
        partner.user().email(QStringLiteral("e"));
        try {
            // The Partner's own id is also unset, but the nested user's failure is thrown first,
            // as a NestedBuilderError.
            partner.build();
            QFAIL("built without user id");
        } catch (const NestedBuilderError &error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral(
                         "Tried to build class \"Partner\" but nested builder for field \"user\" threw: "
                         "Tried to construct class \"User\" with null for non-nullable field \"id\"."));
        }
        // Setting the remaining fields on the same builders makes build succeed. The earlier email
        // is still held.
        partner.id(QStringLiteral("p"));
        partner.user().id(QStringLiteral("u")).active(false).role(UserRoleEnum::ADMIN);
        partner.user().tenantId(QStringLiteral("t")).tenantName(QStringLiteral("n"));
        const Partner built = partner.build();
        QCOMPARE(built.user().email(), QStringLiteral("e"));
        // type was never set, so it stays empty.
        QCOMPARE(built.type(), std::nullopt);
        // Built again without changes: the same record.
        QCOMPARE(partner.build(), built);
    }

    void builder_neverChangesAHeldRecord()
    {
        const User user = Serializers::fromJsonText<User>(kUser);
        // toBuilder copies the record's values into a new builder. Changes to the builder leave
        // the held record as it was.
        UserBuilder builder = user.toBuilder();
        builder.email(QStringLiteral("other@b.c"));
        const User changed = builder.build();
        QCOMPARE(user.email(), QStringLiteral("a@b.c"));
        QCOMPARE(changed.email(), QStringLiteral("other@b.c"));
        QCOMPARE(changed.id(), user.id());
        // Equality compares field values, so the changed email makes the records unequal.
        QVERIFY(!(changed == user));

        // A nested record becomes a builder of its own; the outer record keeps its nested one.
        const Partner partner = Serializers::fromJsonText<Partner>(R"({"id":"p","user":)" + kUser + "}");
        PartnerBuilder partnerBuilder = partner.toBuilder();
        // The nested user is edited through the outer builder. Only the newly built Partner shows
        // "Globex", and the held partner keeps "Acme".
        partnerBuilder.user().tenantName(QStringLiteral("Globex"));
        QCOMPARE(partnerBuilder.build().user().tenantName(), QStringLiteral("Globex"));
        QCOMPARE(partner.user().tenantName(), QStringLiteral("Acme"));

        UserBuilder replaced;
        // replace loads every field of the given record, so building gives an equal record.
        replaced.replace(changed);
        QCOMPARE(replaced.build(), changed);
    }

    void equalityAndHash()
    {
        // Builds logs that differ only in humidity. All required fields plus a timestamp are set.
        auto make = [](double humidity) {
            return MeasurementLogCreateRequest([=](auto &b) {
                b.logNr(2).humidity(humidity).humidityUnit(QStringLiteral("%")).temperature(1.5);
                b.temperatureUnit(QStringLiteral("°C")).timestamp(utc(2024, 3, 5, 7, 0, 0));
            });
        };
        QCOMPARE(make(10.0), make(10.0));
        // Equal records must hash equal.
        QCOMPARE(qHash(make(10.0)), qHash(make(10.0)));
        QVERIFY(!(make(10.0) == make(10.5)));
        // These two humidities also give different hashes. This row checks only this pair.
        QVERIFY(qHash(make(10.0)) != qHash(make(10.5)));
        // The same instant in another zone is not equal: the UTC flag counts.
        const DateTime a = utc(2024, 3, 5, 7, 0, 0);
        // Same instant, expressed at +01:00.
        const DateTime b = utc(2024, 3, 5, 7, 0, 0).toOffsetFromUtc(3600);
        QVERIFY(!(a == b));
        // The second argument adds microseconds beyond the milliseconds (see the .000007 row in
        // writeRules_data), so one microsecond makes the values unequal.
        QVERIFY(!(DateTime(utc(2024, 3, 5, 7, 0, 0), 1) == a));

        // Pages of different element types are different types and never compare.
        static_assert(!std::is_same_v<PageUser, PagePartner>);
        // An empty page differs from one whose content is an empty list. An ignored unknown key
        // changes nothing.
        const PageUser empty = Serializers::fromJsonText<PageUser>("{}");
        QCOMPARE(empty, Serializers::fromJsonText<PageUser>(R"({"unknown":1})"));
        QVERIFY(!(empty == Serializers::fromJsonText<PageUser>(R"({"content":[]})")));
    }

    void printedForm()
    {
        // toString puts one field per line with two-space indent and a trailing comma after each.
        const FileUpload upload = Serializers::fromJsonText<FileUpload>(
            R"({"id":"a1","fileName":"upload.png","fileExtension":"png"})");
        QCOMPARE(upload.toString(),
                 QStringLiteral("FileUpload {\n  id=a1,\n  fileName=upload.png,\n  fileExtension=png,\n}"));

        // The role is read by name. The nested user is printed indented four spaces, and enums
        // print by name, not wire text.
        const Partner partner = Serializers::fromJsonText<Partner>(
            R"({"id":"p","user":{"id":"u","active":false,"email":"e","role":"ADMIN","tenantId":"t","tenantName":"n"},"type":"CUSTOMER"})");
        QCOMPARE(
            partner.toString(),
            QStringLiteral("Partner {\n  id=p,\n  user=User {\n    id=u,\n    active=false,\n    email=e,\n"
                           "    role=ADMIN,\n    tenantId=t,\n    tenantName=n,\n  },\n  type=CUSTOMER,\n}"));
    }

    void enumerations()
    {
        // valueOf maps enum names, case-sensitively, to values.
        QCOMPARE(valueOf<PartnerCreateRequestTypeEnum>(u"SUPPLIER"), PartnerCreateRequestTypeEnum::SUPPLIER);
        QCOMPARE(valueOf<UserRoleEnum>(u"ADMIN"), UserRoleEnum::ADMIN);
        QCOMPARE(enumName(UserCreateRequestRoleEnum::USER), std::string_view("USER"));
        // enumName and wireText of the same value differ: "USER" versus "ROLE_TENANT_USER".
        QCOMPARE(wireText(UserCreateRequestRoleEnum::USER), std::string_view("ROLE_TENANT_USER"));
        try {
            valueOf<UserRoleEnum>(u"ROLE_TENANT_ADMIN"); // valueOf takes names only
            QFAIL("wire text accepted as a name");
        } catch (const InvalidArgumentError &error) {
            QCOMPARE(error.message(), QStringLiteral("ROLE_TENANT_ADMIN"));
        }
        try {
            // A failed lookup reports the given text as the message.
            valueOf<PartnerUpdateRequestTypeEnum>(u"customer");
            QFAIL("lower-case name accepted");
        } catch (const InvalidArgumentError &error) {
            QCOMPARE(error.message(), QStringLiteral("customer"));
        }
    }

    void dates()
    {
        QCOMPARE(Date(2024, 3, 5).toString(), QStringLiteral("2024-03-05"));
        // Date's toString does not pad the year: 987 stays three digits.
        QCOMPARE(Date(987, 3, 5).toString(), QStringLiteral("987-03-05"));
        // A Date read from date-time text takes the calendar day after conversion to UTC. 23:30 at
        // -02:00 is 01:30 UTC on March 6.
        QCOMPARE(Serializers::fromJsonText<Date>(R"("2024-03-05T23:30:00Z")"), Date(2024, 3, 5));
        QCOMPARE(Serializers::fromJsonText<Date>(R"("2024-03-05T23:30:00")"), Date(2024, 3, 5));
        QCOMPARE(Serializers::fromJsonText<Date>(R"("2024-03-05T23:30:00-02:00")"), Date(2024, 3, 6));
        // Writing a Date gives the plain day as a JSON string.
        QCOMPARE(Serializers::toJsonText(Date(2024, 3, 5)), std::string(R"("2024-03-05")"));
        QVERIFY(Date(2024, 3, 5) < Date(2024, 4, 1));
        QVERIFY(Date(2023, 12, 31) < Date(2024, 1, 1));
        // The hash XORs the hashes of year, month and day.
        QCOMPARE(qHash(Date(2024, 3, 5)), qHash(2024) ^ qHash(3) ^ qHash(5));
    }

    void collectionQueryParameter()
    {
        // A list of texts is taken as-is into the parameter's values.
        const ListQueryParameter sort = encodeCollectionQueryParameter(
            standardSerializers(), QStringList {QStringLiteral("createdOn,desc")});
        QCOMPARE(sort.values, QStringList {QStringLiteral("createdOn,desc")});
        try {
            // A list of numbers is refused with std::invalid_argument.
            encodeCollectionQueryParameter(standardSerializers(), QList<qint64> {1, 2});
            QFAIL("a list of numbers was accepted");
        } catch (const std::invalid_argument &error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Invalid value passed to encodeCollectionQueryParameter"));
        }

        RequestOptions options;
        options.baseUrl = QStringLiteral("http://127.0.0.1:8080");
        options.path
            = QStringLiteral("/api/v1/measurement-series/") + detail::pathSegment(QStringLiteral("a/b c"));
        // An empty search value is still sent, as "search=".
        options.queryParameters = {{QStringLiteral("search"), QString()},
                                   {QStringLiteral("page"), QStringLiteral("0")},
                                   {QStringLiteral("size"), QStringLiteral("20")},
                                   {QStringLiteral("sort"), sort}};
        // The comma inside the sort value is encoded as %2C.
        QCOMPARE(options.queryString(), QStringLiteral("search=&page=0&size=20&sort=createdOn%2Cdesc"));
        QCOMPARE(options.uri().toString(QUrl::FullyEncoded),
                 QStringLiteral("http://127.0.0.1:8080/api/v1/measurement-series/"
                                "a%2Fb%20c?search=&page=0&size=20&sort=createdOn%2Cdesc"));
    }

    // A page holds the whole list only when content is present, last is true and totalElements
    // equals the content's size. Each row below breaks one of these.
    void wholeListCheck_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<bool>("whole");
        QTest::newRow("last with all elements") << R"({"content":[],"totalElements":0,"last":true})" << true;
        QTest::newRow("not last") << R"({"content":[],"totalElements":0,"last":false})" << false;
        QTest::newRow("last without last key") << R"({"content":[]})" << false;
        QTest::newRow("fewer elements than the list has")
            << R"({"content":[],"totalElements":3,"last":true})" << false;
        // A missing content list counts as not whole, even with totalElements 0 and last true.
        QTest::newRow("without content") << R"({"totalElements":0,"last":true})" << false;
    }

    void wholeListCheck()
    {
        QFETCH(QString, page);
        QFETCH(bool, whole);
        QCOMPARE(holdsWholeList(Serializers::fromJsonText<PageMeasurement>(page.toStdString())), whole);
    }
};

// The moc include below is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(WireRecordsTest)
#include "tst_wire_records.moc"
