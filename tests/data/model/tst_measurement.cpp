// ctest: tz-berlin
#include "data/model/measurement.h"
#include "data/model/measurement_series.h"
#include "exceptions/format_exception.h"
#include "util/measurement_series_block.h"

#include <QLocale>
#include <QTest>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Builds a UTC date-time on one fixed day, so every expected value below can be written as a time
// of day. The milliseconds default to 0, which lets whole-second stamps match the builder's start
// and end exactly.
QDateTime utc(int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(2024, 3, 11), QTime(h, mi, s, ms), Qt::UTC);
}

// Stamps each log at 12:30 plus its number in seconds, so log 1 reads 12:30:01 and log 3 reads
// 12:30:03. Bulk and atro stay unset, and several tests rely on that to check how absent values
// are skipped.
MeasurementLog makeLog(int nr, double moisture, double temperature = 20.0)
{
    MeasurementLog log;
    log.logNr = nr;
    log.timestamp = utc(12, 30, nr);
    log.moisture = moisture;
    log.moistureUnit = Unit::percent;
    log.temperature = temperature;
    log.temperatureUnit = Unit::degreeCelsius;
    return log;
}

// Sets fixed texts, a start of 12:30:00 and an end of 23:59:59. The column, JSON and clipboard
// tests compare against these same literals, so changing one here means changing those
// expectations too.
Measurement makeMeasurement(QList<MeasurementLog> logs)
{
    MeasurementBuilder builder;
    builder.serialNumber = QStringLiteral("40213377");
    builder.additionalData = QStringLiteral("Floor joist");
    builder.calibration = QStringLiteral("Spruce");
    builder.sensor = QStringLiteral("Pin");
    builder.startDateTime = utc(12, 30, 0);
    builder.endDateTime = utc(23, 59, 59);
    builder.logs = std::move(logs);
    return builder.build();
}

// Numbers the logs from 1 and sets each temperature to 30 minus its moisture. Moistures 10, 20 and
// 30 therefore give temperatures 20, 10 and 0, so temperature expectations can be derived from the
// moisture ones.
QList<MeasurementLog> moistureLogs(const QList<double> &values)
{
    QList<MeasurementLog> logs;
    for (qsizetype i = 0; i < values.size(); ++i) {
        logs.append(makeLog(static_cast<int>(i + 1), values[i], 30 - values[i]));
    }
    return logs;
}

} // namespace

// Each private slot is a QTest test function. A slot ending in _data fills the table that its
// namesake reads with QFETCH, and the test runs once per row.
class TestMeasurement : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test and restores the C locale, because the clipboard tests change the
    // default with QLocale::setDefault. Without the reset, later formatting would depend on the
    // order in which tests run.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void statistics_overMoistureAndTemperature_data()
    {
        QTest::addColumn<QList<double>>("moistures");
        QTest::addColumn<double>("avg");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        // Moistures 10, 20 and 40 give a mean of 70/3 ≈ 23.33. The mirrored temperatures 20, 10
        // and -10 then have a mean of 30 - 70/3.
        QTest::newRow("three values") << QList<double> {10, 20, 40} << 70.0 / 3 << 10.0 << 40.0;
        QTest::newRow("one value") << QList<double> {7.5} << 7.5 << 7.5 << 7.5;
        // The extremes sit at the ends in reverse order, so min and max must come from scanning
        // all logs, not from taking the first or last one.
        QTest::newRow("minimum last, maximum first") << QList<double> {9, 3, 1} << 13.0 / 3 << 1.0 << 9.0;
    }
    void statistics_overMoistureAndTemperature()
    {
        QFETCH(QList<double>, moistures);
        QFETCH(double, avg);
        QFETCH(double, min);
        QFETCH(double, max);
        const Measurement m = makeMeasurement(moistureLogs(moistures));
        // QCOMPARE on doubles is a fuzzy comparison, so a mean such as 70.0 / 3 need not match bit
        // for bit.
        QCOMPARE(m.avgMoisture(), avg);
        QCOMPARE(m.minMoisture(), min);
        QCOMPARE(m.maxMoisture(), max);
        // Temperatures are 30 - moisture: the extremes swap.
        QCOMPARE(m.avgTemperature(), 30 - avg);
        // For moistures 9, 3 and 1 the temperatures are 21, 27 and 29. Their minimum, 21, equals
        // 30 minus the largest moisture.
        QCOMPARE(m.minTemperature(), 30 - max);
        QCOMPARE(m.maxTemperature(), 30 - min);
    }

    void statistics_hugeReadings_meanStaysFinite_data()
    {
        constexpr double largest = std::numeric_limits<double>::max();
        QTest::addColumn<QList<double>>("moistures");
        QTest::addColumn<double>("avg");
        // For the first row, largest plus -largest is exactly 0, so the mean is 0. For the second,
        // a plain sum of two largest values overflows to infinity before the division. The
        // expected mean of largest therefore requires an average that never forms an overflowing
        // total.
        QTest::newRow("largest of both signs") << QList<double> {largest, -largest} << 0.0;
        QTest::newRow("largest twice") << QList<double> {largest, largest} << largest;
        // Taken in this order, 1e308 and -1e308 cancel before the third value is added, and the
        // mean is 1e308 / 3.
        QTest::newRow("1e308, -1e308, 1e308") << QList<double> {1e308, -1e308, 1e308} << 1e308 / 3;
    }
    void statistics_hugeReadings_meanStaysFinite()
    {
        QFETCH(QList<double>, moistures);
        QFETCH(double, avg);
        const Measurement m = makeMeasurement(moistureLogs(moistures));
        // Finiteness is checked on its own so that an overflow to infinity fails here, apart from
        // the value comparison.
        QVERIFY(std::isfinite(m.avgMoisture()));
        QCOMPARE(m.avgMoisture(), avg);
    }

    void statistics_notANumberIsTheResultAtOnce()
    {
        // NaN sits between two finite values. A scan that merely skipped it would report 1 and 5,
        // but the test requires NaN from min, max and mean alike.
        const Measurement m = makeMeasurement(moistureLogs({5, std::numeric_limits<double>::quiet_NaN(), 1}));
        QVERIFY(std::isnan(m.minMoisture()));
        QVERIFY(std::isnan(m.maxMoisture()));
        QVERIFY(std::isnan(m.avgMoisture()));
    }

    // With no logs, the moisture and temperature statistics throw logic_error, and getColumn
    // passes that throw on. The bulk and atro statistics give nullopt instead, and getColumn turns
    // nullopt into an empty QVariant.
    void statistics_withoutLogs_failForMoistureAndTemperature()
    {
        const Measurement m = makeMeasurement({});
        QVERIFY_THROWS_EXCEPTION(std::logic_error, m.avgMoisture());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, m.minMoisture());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, m.maxTemperature());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, m.getColumn(MeasurementColumn::avgTemperature));
        QCOMPARE(m.avgBulk(), std::nullopt);
        QCOMPARE(m.maxAtro(), std::nullopt);
        QCOMPARE(m.getColumn(MeasurementColumn::avgBulk), QVariant());
    }

    void statistics_bulkAndAtroSkipLogsWithoutValue()
    {
        // With no bulk set on any log, the mean is nullopt rather than 0.
        QList<MeasurementLog> logs = moistureLogs({1, 2, 3});
        QCOMPARE(makeMeasurement(logs).avgBulk(), std::nullopt);
        // The list is reused: makeMeasurement takes it by value, so each measurement keeps the
        // values the list had at its call.
        logs[1].bulk = 5;
        const Measurement oneBulk = makeMeasurement(logs);
        // Only logs that carry a bulk count toward it. One value of 5 among three logs gives 5,
        // not 5/3.
        QCOMPARE(oneBulk.avgBulk(), 5.0);
        QCOMPARE(oneBulk.minBulk(), 5.0);
        QCOMPARE(oneBulk.maxBulk(), 5.0);
        logs[0].atro = 2;
        logs[2].atro = 4;
        const Measurement twoAtro = makeMeasurement(logs);
        // Atro 2 on the first log and 4 on the third give a mean of 3. The middle log, which has
        // no atro, is ignored.
        QCOMPARE(twoAtro.avgAtro(), 3.0);
        QCOMPARE(twoAtro.minAtro(), 2.0);
        QCOMPARE(twoAtro.maxAtro(), 4.0);
    }

    // The expected cells come from three logs with moistures 10, 20 and 30, with bulk 450 on the
    // first only. That gives avgMoisture 20, avgTemperature (20 + 10 + 0) / 3 = 10, avgBulk 450,
    // and no atro.
    void getColumn_givesTheTableValue_data()
    {
        QTest::addColumn<MeasurementColumn>("column");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("serialNumber")
            << MeasurementColumn::serialNumber << QVariant(QStringLiteral("40213377"));
        QTest::newRow("additionalData")
            << MeasurementColumn::additionalData << QVariant(QStringLiteral("Floor joist"));
        QTest::newRow("start") << MeasurementColumn::start << QVariant(utc(12, 30, 0));
        QTest::newRow("end") << MeasurementColumn::end << QVariant(utc(23, 59, 59));
        QTest::newRow("calibration") << MeasurementColumn::calibration << QVariant(QStringLiteral("Spruce"));
        QTest::newRow("sensor") << MeasurementColumn::sensor << QVariant(QStringLiteral("Pin"));
        QTest::newRow("partner") << MeasurementColumn::partner << QVariant(QStringLiteral("Holzbau Mayer"));
        QTest::newRow("avgMoisture") << MeasurementColumn::avgMoisture << QVariant(20.0);
        QTest::newRow("avgTemperature") << MeasurementColumn::avgTemperature << QVariant(10.0);
        QTest::newRow("avgBulk") << MeasurementColumn::avgBulk << QVariant(450.0);
        QTest::newRow("avgAtro, none") << MeasurementColumn::avgAtro << QVariant();
        QTest::newRow("logCount") << MeasurementColumn::logCount << QVariant(3);
        QTest::newRow("image, none") << MeasurementColumn::image << QVariant();
    }
    void getColumn_givesTheTableValue()
    {
        QFETCH(MeasurementColumn, column);
        QFETCH(QVariant, value);
        QList<MeasurementLog> logs = moistureLogs({10, 20, 30});
        logs[0].bulk = 450;
        Measurement m = makeMeasurement(logs);
        // The partner name and image id are set as plain fields after the build.
        m.partnerName = QStringLiteral("Holzbau Mayer");
        m.imageId = QStringLiteral("img-1");
        QCOMPARE(m.getColumn(column), value);
    }

    // A reset additionalData and an unset partner both give an empty QVariant, not an empty
    // string. An empty log list gives a count of 0.
    void getColumn_absentTextsAreNone()
    {
        Measurement m = makeMeasurement({});
        m.additionalData.reset();
        QCOMPARE(m.getColumn(MeasurementColumn::additionalData), QVariant());
        QCOMPARE(m.getColumn(MeasurementColumn::partner), QVariant());
        QCOMPARE(m.getColumn(MeasurementColumn::logCount), QVariant(0));
    }

    // Every row reads one log with moisture 9.5, temperature 19.5 and bulk 450. Atro is unset, so
    // its y is empty. Without a timestamp, x is empty while y is still given.
    void getChartAxisValue_data()
    {
        QTest::addColumn<bool>("withTime");
        QTest::addColumn<ChartAxis>("axis");
        QTest::addColumn<std::optional<double>>("y");
        QTest::newRow("temperature") << true << ChartAxis::temperature << std::optional<double>(19.5);
        QTest::newRow("moisture") << true << ChartAxis::moisture << std::optional<double>(9.5);
        QTest::newRow("bulk") << true << ChartAxis::bulk << std::optional<double>(450);
        QTest::newRow("atro absent") << true << ChartAxis::atro << std::optional<double>();
        QTest::newRow("no time stamp") << false << ChartAxis::moisture << std::optional<double>(9.5);
    }
    void getChartAxisValue()
    {
        QFETCH(bool, withTime);
        QFETCH(ChartAxis, axis);
        QFETCH(std::optional<double>, y);
        MeasurementLog log = makeLog(1, 9.5, 19.5);
        log.bulk = 450;
        if (!withTime) {
            log.timestamp.reset();
        }
        // The result is a pair: x in milliseconds since the epoch, and y for the chosen axis, each
        // optional.
        const auto [x, value] = log.getChartAxisValue(axis);
        // makeLog(1, ...) stamps 12:30:01, so x is that instant's milliseconds since the epoch.
        QCOMPARE(x, withTime ? std::optional<qint64>(utc(12, 30, 1).toMSecsSinceEpoch()) : std::nullopt);
        QCOMPARE(value, y);
    }

    void copyWith_clearsPartnerAndKeepsIdAndLogs()
    {
        Measurement m = makeMeasurement(moistureLogs({1, 2}));
        m.partnerId = QStringLiteral("p1");
        m.partnerName = QStringLiteral("Holzbau Mayer");
        m.imageInfo = ImageInfo {QStringLiteral("/tmp/a.png"), QStringLiteral("a.png"),
                                 QStringLiteral("image/png"), QByteArray("png bytes")};
        // The partner fields are passed as lambdas returning nullopt, and the copy has both
        // cleared. That is how an empty value clears a field here.
        const auto clear = [] { return std::optional<QString>(); };
        const Measurement copy = m.copyWith({.partnerId = clear, .partnerName = clear});
        // Fields not named in the change set carry over: id, logs and imageInfo.
        QCOMPARE(copy.id, m.id);
        QCOMPARE(copy.logs, m.logs);
        QCOMPARE(copy.partnerId, std::nullopt);
        QCOMPARE(copy.partnerName, std::nullopt);
        QCOMPARE(copy.imageInfo, m.imageInfo);
        // The picture's bytes are shared, not copied.
        QCOMPARE(copy.imageInfo->bytes.constData(), m.imageInfo->bytes.constData());

        const Measurement unchanged = m.copyWith();
        QCOMPARE(unchanged.partnerName, m.partnerName);
        // endDateTime and logs are passed as plain values and replace the old ones in the copy.
        const Measurement changed = m.copyWith({.endDateTime = utc(13, 0, 0), .logs = moistureLogs({5})});
        QCOMPARE(changed.endDateTime, utc(13, 0, 0));
        QCOMPARE(changed.logs.size(), 1);
        // The source keeps its two logs, so copyWith leaves the original untouched.
        QCOMPARE(m.logs.size(), 2);
    }

    // Equality looks at id, logs and the image name, but not at partnerName or the picture's
    // bytes. A changed name or different bytes still compare equal, while a changed image name,
    // log moisture or id does not.
    void equality_ignoresPartnerNameAndPictureBytes()
    {
        Measurement a = makeMeasurement(moistureLogs({1, 2}));
        a.imageInfo
            = ImageInfo {std::nullopt, QStringLiteral("a.png"), QStringLiteral("image/png"), QByteArray("1")};
        // b is a value copy, so later edits to b leave a as it was.
        Measurement b = a;
        b.partnerName = QStringLiteral("Other");
        b.imageInfo->bytes = QByteArray("2");
        QVERIFY(a == b);
        b.imageInfo->name = QStringLiteral("b.png");
        QVERIFY(!(a == b));
        Measurement c = a;
        c.logs[1].moisture = 3;
        QVERIFY(!(a == c));
        Measurement d = a;
        d.id = QStringLiteral("other");
        QVERIFY(!(a == d));
    }

    void measurementBuilder_requiredFields_data()
    {
        QTest::addColumn<int>("missing");
        // One row per required builder field, named 0 to 4. The switch below maps each number to
        // the field it resets, with 4 falling through to default.
        for (int i = 0; i < 5; ++i) {
            QTest::newRow(QByteArray::number(i).constData()) << i;
        }
    }
    void measurementBuilder_requiredFields()
    {
        QFETCH(int, missing);
        MeasurementBuilder builder;
        builder.serialNumber = QStringLiteral("s");
        builder.calibration = QStringLiteral("c");
        builder.sensor = QStringLiteral("x");
        builder.startDateTime = utc(1, 0, 0);
        builder.endDateTime = utc(2, 0, 0);
        // The reset is done on a copy, so builder itself stays complete for the success checks
        // after the try.
        MeasurementBuilder incomplete = builder;
        switch (missing) {
        case 0:
            incomplete.serialNumber.reset();
            break;
        case 1:
            incomplete.calibration.reset();
            break;
        case 2:
            incomplete.sensor.reset();
            break;
        case 3:
            incomplete.startDateTime.reset();
            break;
        default:
            incomplete.endDateTime.reset();
            break;
        }
        try {
            incomplete.build();
            // QFAIL returns from the test function rather than throwing, so the catch below cannot
            // swallow it.
            QFAIL("no error");
        } catch (const std::invalid_argument &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("All required fields must be set."));
        }
        const Measurement built = builder.build();
        // The id is a random-version UUID string. A second build of the same builder gives a
        // different id, so a fresh id is drawn on each build.
        QCOMPARE(QUuid::fromString(built.id).version(), QUuid::Random);
        QVERIFY(built.logs.isEmpty());
        // Logs and all three image fields stay empty when the builder does not set them.
        QVERIFY(!built.imageInfo && !built.imagePath && !built.imageId);
        QVERIFY(builder.build().id != built.id);
    }

    void measurementBuilder_keepsLogOrder()
    {
        // build keeps the logs in the given order 3, 1, 2. Sorting by number happens only when
        // reading JSON, as the read-back test shows.
        const Measurement m = makeMeasurement({makeLog(3, 1), makeLog(1, 2), makeLog(2, 3)});
        QCOMPARE(m.logs[0].logNr, 3);
        QCOMPARE(m.logs[2].logNr, 2);
    }

    void logBuilder_fromBlockDataAndRequiredFields()
    {
        MeasurementSeriesLogBlockData data;
        data.logNr = 4;
        data.time = utc(10, 0, 0);
        data.moisture = 9.5;
        data.moistureUnit = Unit::percent;
        data.temperature = 68;
        data.temperatureUnit = Unit::degreeFahrenheit;
        data.atro = 1.5;
        data.atroUnit = Unit::mjPerCubicMeter;
        // setFromBlockData takes the number, time, values and units from the block. The Fahrenheit
        // temperature 68 is kept with its unit, not converted, and bulk with its unit stays
        // nullopt because the block sets none.
        const MeasurementLog log = MeasurementLogBuilder().setFromBlockData(data).build();
        // The aggregate order is logNr, timestamp, moisture, moistureUnit, temperature,
        // temperatureUnit, bulk, bulkUnit, atro, atroUnit.
        const MeasurementLog expected {4,   utc(10, 0, 0),          9.5,          Unit::percent,
                                       68,  Unit::degreeFahrenheit, std::nullopt, std::nullopt,
                                       1.5, Unit::mjPerCubicMeter};
        QCOMPARE(log, expected);

        MeasurementLogBuilder incomplete;
        incomplete.setFromBlockData(data);
        // Removing one required unit after filling the builder makes build throw invalid_argument,
        // just as MeasurementBuilder does.
        incomplete.temperatureUnit.reset();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, incomplete.build());
        // A number passed to copyWith replaces logNr. With no argument, the copy keeps 4.
        QCOMPARE(log.copyWith(7).logNr, 7);
        QCOMPARE(log.copyWith().logNr, 4);
    }

    // Pins the exact local JSON text. Keys come in a fixed order and absent optionals are written
    // as null. Times are UTC with milliseconds and a Z, a whole moisture is written as 12.0, and
    // units appear as their symbols. The measurement id and imageInfo are not written, while
    // imagePath is.
    void localJson_exactForm()
    {
        MeasurementLog log = makeLog(2, 12, 19.25);
        // 7 ms appears as ".007" in the timestamp.
        log.timestamp = utc(12, 30, 5, 7);
        log.atro = 0.1;
        log.atroUnit = Unit::kgPerCubicMeterA;
        Measurement m = makeMeasurement({log});
        m.additionalData.reset();
        m.imagePath = QStringLiteral("/data/a.png");
        m.imageInfo
            = ImageInfo {std::nullopt, QStringLiteral("a.png"), QStringLiteral("image/png"), QByteArray("x")};
        // The aggregate order is id, name and measurements. The empty name is written as null.
        const MeasurementSeries series {QStringLiteral("s-1"), std::nullopt, {m}};
        const QString expected = QStringLiteral(
            R"({"id":"s-1","name":null,"measurements":[{"serialNumber":"40213377","additionalData":null,)"
            R"("calibration":"Spruce","sensor":"Pin","startDateTime":"2024-03-11T12:30:00.000Z",)"
            R"("endDateTime":"2024-03-11T23:59:59.000Z","logs":[{"logNr":2,"timestamp":"2024-03-11T12:30:05.007Z",)"
            R"("moisture":12.0,"moistureUnit":"%","temperature":19.25,"temperatureUnit":"°C","bulk":null,)"
            R"("bulkUnit":null,"atro":0.1,"atroUnit":"kg/m³A"}],"partnerId":null,"partnerName":null,)"
            R"("imagePath":"/data/a.png","imageId":null}]})");
        QCOMPARE(series.toJson(), expected);
    }

    void localJson_readsBackWithNewIdsSortedLogsAndNoPicture()
    {
        // Two logs share number 1, with moistures 2.5 and then 4.5. A stable sort must keep 2.5
        // first, giving the order 1, 1, 2, 3 traced below.
        QList<MeasurementLog> logs {makeLog(3, 1.5), makeLog(1, 2.5), makeLog(2, 3.5), makeLog(1, 4.5)};
        logs[0].bulk = 1973;
        logs[0].bulkUnit = Unit::kgPerCubicMeter;
        // The log with moisture 2.5 loses its timestamp. It sorts first, and the read-back checks
        // it is still empty there.
        logs[1].timestamp.reset();
        Measurement m = makeMeasurement(logs);
        m.partnerId = QStringLiteral("p");
        m.partnerName = QStringLiteral("Mayer");
        m.imageId = QStringLiteral("img");
        m.imageInfo
            = ImageInfo {std::nullopt, QStringLiteral("a.png"), QStringLiteral("image/png"), QByteArray("x")};
        // A series without an id reads back with a nullopt id. The second measurement has no logs,
        // checking that an empty list survives the round trip.
        const MeasurementSeries series {std::nullopt, QStringLiteral("Roof"), {m, makeMeasurement({})}};

        const MeasurementSeries read = MeasurementSeries::fromJson(series.toJson());
        QCOMPARE(read.id, std::nullopt);
        QCOMPARE(read.name, QStringLiteral("Roof"));
        QCOMPARE(read.measurements.size(), 2);
        const Measurement &back = read.measurements[0];
        // Reading gives each measurement a new random id, drops imageInfo, and keeps times in UTC.
        QVERIFY(back.id != m.id);
        QCOMPARE(QUuid::fromString(back.id).version(), QUuid::Random);
        QCOMPARE(back.imageInfo, std::nullopt);
        QCOMPARE(back.startDateTime.timeSpec(), Qt::UTC);
        QCOMPARE(back.partnerName, QStringLiteral("Mayer"));
        // Sorted by number; equal numbers stay in their order.
        QList<int> numbers;
        QList<double> moistures;
        for (const MeasurementLog &log : back.logs) {
            numbers.append(log.logNr);
            moistures.append(log.moisture);
        }
        QCOMPARE(numbers, QList<int>({1, 1, 2, 3}));
        QCOMPARE(moistures, QList<double>({2.5, 4.5, 3.5, 1.5}));
        // The log numbered 3 lands last and keeps its bulk value and unit through the round trip.
        QCOMPARE(back.logs[3], logs[0]);
        QCOMPARE(back.logs[0].timestamp, std::nullopt);

        // Once the new id and the dropped picture are applied to the original, everything else
        // compares equal, including partnerId, partnerName and imageId.
        Measurement expected = m.copyWith({.logs = back.logs});
        expected.id = back.id;
        expected.imageInfo.reset();
        QCOMPARE(back, expected);
    }

    void localJson_dateTimes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<Qt::TimeSpec>("timeSpec");
        // A Z suffix gives UTC, and no suffix gives local time.
        QTest::newRow("UTC") << "2024-03-11T23:05:09.120Z" << utc(23, 5, 9, 120) << Qt::UTC;
        QTest::newRow("local without suffix")
            << "2024-03-11T23:05:09.120" << QDateTime(QDate(2024, 3, 11), QTime(23, 5, 9, 120), Qt::LocalTime)
            << Qt::LocalTime;
        // Six fraction digits are cut to milliseconds: 120456 µs becomes 120 ms.
        QTest::newRow("six fraction digits")
            << "2024-03-11T23:05:09.120456Z" << utc(23, 5, 9, 120) << Qt::UTC;
    }
    void localJson_dateTimes()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, value);
        QFETCH(Qt::TimeSpec, timeSpec);
        const QDateTime read = MeasurementFormat::parseIsoDateTime(text);
        QCOMPARE(read, value);
        // QDateTime equality compares instants, so the time spec is checked separately. Otherwise
        // a UTC value and a local value of the same instant would both pass.
        QCOMPARE(read.timeSpec(), timeSpec);
        QCOMPARE(read.time(), value.time());
        // isoDateTime writes exactly three fraction digits, so the six-digit row cannot round-trip
        // and is skipped.
        if (!text.contains(QStringLiteral("456"))) {
            QCOMPARE(MeasurementFormat::isoDateTime(value), text);
        }
    }

    void localJson_unreadableInputFails_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("error");
        // Each row edits a valid measurement object: "key=json" sets a key, "-key" drops it.
        QTest::newRow("missing serial number") << "-serialNumber"
                                               << R"(Missing value for "serialNumber")";
        QTest::newRow("null sensor") << "sensor=null"
                                     << R"(Missing value for "sensor")";
        QTest::newRow("logs missing") << "-logs"
                                      << R"(Missing value for "logs")";
        QTest::newRow("logs not an array") << "logs={}"
                                           << R"(Value of "logs" is not an array)";
        QTest::newRow("date not text") << "startDateTime=5"
                                       << R"(Value of "startDateTime" is not a string)";
        QTest::newRow("date not a date") << "endDateTime=\"yesterday\""
                                         << R"(Invalid date-time "yesterday")";
        // logNr must be a JSON integer that fits an int. 1.0 is a real, and 3000000000 exceeds
        // 2147483647, so both give the same message.
        QTest::newRow("log number real") << "logNr=1.0"
                                         << R"(Value of "logNr" is not an integer)";
        QTest::newRow("log number too large") << "logNr=3000000000"
                                              << R"(Value of "logNr" is not an integer)";
        QTest::newRow("moisture text") << "moisture=\"9\""
                                       << R"(Value of "moisture" is not a number)";
        QTest::newRow("moisture missing") << "-moisture"
                                          << R"(Missing value for "moisture")";
        // Only the exact label is accepted, so the same unit text with a space before A is
        // unknown.
        QTest::newRow("alternative label") << "moistureUnit=\"kg/m³ A\""
                                           << R"(Unknown unit "kg/m³ A" for "moistureUnit")";
        QTest::newRow("unknown bulk unit") << "bulkUnit=\"t\""
                                           << R"(Unknown unit "t" for "bulkUnit")";
        QTest::newRow("partner id number") << "partnerId=1"
                                           << R"(Value of "partnerId" is not a string)";
    }
    void localJson_unreadableInputFails()
    {
        QFETCH(QString, change);
        QFETCH(QString, error);
        // toMap gives the measurement as an ordered_json object in the local JSON form, which the
        // test edits and then passes to fromMap.
        nlohmann::ordered_json object = makeMeasurement({makeLog(1, 2)}).toMap();
        const bool drop = change.startsWith(u'-');
        // For "-key" the key is everything after the dash. For "key=json" it is the text before
        // the first '='.
        const std::string key = (drop ? change.mid(1) : change.section(u'=', 0, 0)).toStdString();
        // A key present on the measurement object is edited there. Any other key, such as logNr or
        // moisture, is edited on the first log.
        nlohmann::ordered_json &target = object.contains(key) ? object : object["logs"][0];
        if (drop) {
            target.erase(key);
        } else {
            // section(u'=', 1) takes everything after the first '=', so a JSON value that contains
            // '=' stays whole.
            target[key] = nlohmann::ordered_json::parse(change.section(u'=', 1).toStdString());
        }
        try {
            Measurement::fromMap(object);
            QFAIL("no error");
        } catch (const FormatException &e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    void localJson_readsKnownLabelAndRejectsBrokenText()
    {
        nlohmann::ordered_json log = makeLog(1, 2).toMap();
        log["moistureUnit"] = "kg/m³";
        // The known label "kg/m³" reads as kgPerCubicMeter, and the JSON integer 3 reads as the
        // moisture 3.0.
        QCOMPARE(MeasurementLog::fromMap(log).moistureUnit, Unit::kgPerCubicMeter);
        log["moisture"] = 3;
        QCOMPARE(MeasurementLog::fromMap(log).moisture, 3.0);
        // fromJson throws FormatException for each of these: truncated text, a top-level array, an
        // object with a null id and no measurements, and a measurements entry that is not an
        // object.
        QVERIFY_THROWS_EXCEPTION(FormatException, MeasurementSeries::fromJson(QStringLiteral("{\"id\":")));
        QVERIFY_THROWS_EXCEPTION(FormatException, MeasurementSeries::fromJson(QStringLiteral("[]")));
        QVERIFY_THROWS_EXCEPTION(FormatException,
                                 MeasurementSeries::fromJson(QStringLiteral(R"({"id":null})")));
        QVERIFY_THROWS_EXCEPTION(FormatException,
                                 MeasurementSeries::fromJson(QStringLiteral(R"({"measurements":[1]})")));
    }

    void clipboardText_followsTheDefaultLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("logTime");
        // Each row gives the expected start cell and first-log time for a locale. The end cell is
        // built in the test from the start's date part.
        QTest::newRow("English") << "en_US"
                                 << "3/11/2024 12:30:00"
                                 << "3/11/2024 12:30:01";
        QTest::newRow("German") << "de_DE"
                                << "11.3.2024 12:30:00"
                                << "11.3.2024 12:30:01";
        QTest::newRow("British English") << "en_GB"
                                         << "3/11/2024 12:30:00"
                                         << "3/11/2024 12:30:01";
    }
    void clipboardText_followsTheDefaultLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, start);
        QFETCH(QString, logTime);
        // Only the default locale changes, so formatting follows QLocale(); cleanup resets it
        // afterwards.
        QLocale::setDefault(QLocale(locale));
        MeasurementLog first = makeLog(1, 12, 19.25);
        first.bulk = 450;
        first.bulkUnit = Unit::kgPerCubicMeter;
        first.atro = 1.5;
        first.atroUnit = Unit::mjPerCubicMeter;
        // This log has no timestamp, no bulk, and an atro without a unit. That gives an empty time
        // cell, an empty bulk cell, and a question mark where the atro unit would be.
        MeasurementLog second = makeLog(2, 9.5, -1);
        second.timestamp.reset();
        second.atro = 12.5;
        const Measurement m = makeMeasurement({first, second});
        // The text is a header line, the measurement row, the log header and then one line per
        // log. Values keep at least one decimal and a space before the unit: 12 becomes "12.0 %"
        // and -1 becomes "-1.0 °C".
        const QString expected
            = QStringLiteral("Serial number\tAdditional data\tCalibration\tSensor\tStart\tEnd\tNr. logs\n"
                             "40213377\tFloor joist\tSpruce\tPin\t%1\t%2\t2\n"
                             "Nr.\tTimestamp\tTemperature\tMoisture\tBulk\tAtro\n"
                             "1\t%3\t19.25 \u00B0C\t12.0 %\t450.0 kg/m\u00B3\t1.5 MJ/m\u00B3\n"
                             "2\t\t-1.0 \u00B0C\t9.5 %\t\t12.5 ?")
                  .arg(start, start.section(u' ', 0, 0) + QStringLiteral(" 23:59:59"), logTime);
        QCOMPARE(m.toPrettyString(), expected);
    }

    void clipboardText_withoutAdditionalDataAndLogs()
    {
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        Measurement m = makeMeasurement({});
        m.additionalData.reset();
        const QString text = m.toPrettyString();
        // Without additional data, the second cell of the value row is empty.
        QCOMPARE(text.section(u'\n', 1, 1).split(u'\t').at(1), QString());
        // With no logs, the text ends right after the log header and its newline.
        QVERIFY(text.endsWith(QStringLiteral("Nr.\tTimestamp\tTemperature\tMoisture\tBulk\tAtro\n")));
    }

    // Pasted into a spreadsheet, the text keeps one measurement a row and one field a cell, and no
    // text field arrives as a formula or opens a quoted cell; numbers stay numbers.
    void clipboardText_textFieldsStayOneCellOfText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("cell");
        // Each tab or line-break character becomes one space, so "a\r\nb\nc\rd" becomes "a  b c d"
        // with two spaces for \r\n.
        QTest::newRow("tab") << QStringLiteral("a\tSerial number") << QStringLiteral("a Serial number");
        QTest::newRow("line breaks") << QStringLiteral("a\r\nb\nc\rd") << QStringLiteral("a  b c d");
        // A leading =, +, -, @ or double quote gets an apostrophe prefix, and a leading apostrophe
        // gets a second one.
        QTest::newRow("formula") << QStringLiteral("=HYPERLINK(\"x\")")
                                 << QStringLiteral("'=HYPERLINK(\"x\")");
        QTest::newRow("plus") << QStringLiteral("+1") << QStringLiteral("'+1");
        QTest::newRow("minus") << QStringLiteral("-1+2") << QStringLiteral("'-1+2");
        QTest::newRow("at") << QStringLiteral("@SUM(A1)") << QStringLiteral("'@SUM(A1)");
        // Line breaks are replaced and the apostrophe is added in the same value.
        QTest::newRow("quote opens no cell") << QStringLiteral("\"a\tb\nc") << QStringLiteral("'\"a b c");
        QTest::newRow("own apostrophe kept") << QStringLiteral("'a") << QStringLiteral("''a");
        // The tab becomes a space before the leading character is checked. The text then starts
        // with a space, so "\t=1" gets no apostrophe.
        QTest::newRow("tab before formula") << QStringLiteral("\t=1") << QStringLiteral(" =1");
        QTest::newRow("inner signs stay") << QStringLiteral("a=b-c \"d\"") << QStringLiteral("a=b-c \"d\"");
    }

    void clipboardText_textFieldsStayOneCellOfText()
    {
        QFETCH(QString, value);
        QFETCH(QString, cell);
        QLocale::setDefault(QLocale(QStringLiteral("en_US")));
        Measurement m = makeMeasurement({makeLog(1, 12, -3.5)});
        m.serialNumber = value;
        m.additionalData = value;
        m.calibration = value;
        m.sensor = value;
        // Four lines are expected: header, value row, log header and one log row. The value row
        // must keep its seven cells however the four fields are written.
        const QStringList lines = m.toPrettyString().split(u'\n');
        QCOMPARE(lines.size(), 4);
        const QStringList values = lines.at(1).split(u'\t');
        QCOMPARE(values.size(), 7);
        for (int field = 0; field < 4; ++field) {
            QCOMPARE(values.at(field), cell);
        }
        // The last cell is the log count, written as the plain number 1.
        QCOMPARE(values.at(6), QStringLiteral("1"));
        // A negative temperature is a number, not a text field.
        QCOMPARE(lines.at(3).split(u'\t').at(2), QStringLiteral("-3.5 \u00B0C"));
    }

    // A local time prints its stored wall-clock time, 00:30 on 1 July, in the German short format
    // without conversion.
    void clipboardText_localTimeIsShownAsStored()
    {
        QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
        const QDateTime local(QDate(2024, 7, 1), QTime(0, 30, 0), Qt::LocalTime);
        QCOMPARE(MeasurementFormat::prettyDateTime(local), QStringLiteral("1.7.2024 00:30:00"));
    }

    void seriesCopyWith()
    {
        const MeasurementSeries series {
            QStringLiteral("id"), QStringLiteral("name"), {makeMeasurement({makeLog(1, 2)})}};
        // The id is passed as a lambda returning nullopt, so it is cleared while the name and
        // measurements carry over.
        const MeasurementSeries copy = series.copyWith({.id = [] { return std::optional<QString>(); }});
        QCOMPARE(copy.id, std::nullopt);
        QCOMPARE(copy.name, QStringLiteral("name"));
        QCOMPARE(copy.measurements, series.measurements);
        // A plain empty list replaces the measurements.
        QCOMPARE(series.copyWith({.measurements = QList<Measurement>()}).measurements.size(), 0);
    }
};

// Runs the tests under a QCoreApplication without a GUI. The moc include supplies the Q_OBJECT
// code for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMeasurement)
#include "tst_measurement.moc"
