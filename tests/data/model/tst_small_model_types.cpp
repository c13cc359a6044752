// ctest: tz-berlin
#include "data/model/backend_upload_strategy.h"
#include "data/model/chart_axis.h"
#include "data/model/export_option.h"
#include "data/model/measurement_column.h"
#include "data/model/measurement_filter.h"
#include "data/model/measurement_log_column.h"
#include "data/model/measurement_series_integration_strategy.h"
#include "data/model/sort_direction.h"
#include "data/model/token_data.h"
#include "data/model/unit.h"
#include "exceptions/format_exception.h"
#include "services/impl/in_memory_image_cache_service.h"

#include <QTest>

#include <nlohmann/json.hpp>

namespace {

// Builds a measurement whose serial number, calibration and sensor are fixed, so that only the
// start, the end and the partner name differ between filter rows.
Measurement measurementBetween(const QDateTime &start, const QDateTime &end,
                               std::optional<QString> partnerName)
{
    MeasurementBuilder builder;
    builder.serialNumber = QStringLiteral("1");
    builder.calibration = QStringLiteral("c");
    builder.sensor = QStringLiteral("s");
    builder.startDateTime = start;
    builder.endDateTime = end;
    builder.partnerName = std::move(partnerName);
    return builder.build();
}

// All test times fall in July 2024; every filter row is checked against a measurement from 10:00
// to 11:00 UTC on day 2.
QDateTime utcOnDay(int day, int h, int m)
{
    return QDateTime(QDate(2024, 7, day), QTime(h, m), Qt::UTC);
}

// Uses the same calendar fields as utcOnDay but in local time, so local(2, 10, 0) and utcOnDay(2,
// 10, 0) are different instants whenever the local zone is not UTC.
QDateTime local(int day, int h, int m)
{
    return QDateTime(QDate(2024, 7, day), QTime(h, m), Qt::LocalTime);
}

// Every value listed by enumValues must read back from its own name; a name outside the
// enumeration must give std::nullopt rather than some default value.
template<typename E> void checkNamesRoundTrip()
{
    for (E value : enumValues<E>()) {
        QCOMPARE(enumFromName<E>(enumName(value)), value);
    }
    QCOMPARE(enumFromName<E>(u"unknown"), std::nullopt);
}

} // namespace

class TestSmallModelTypes : public QObject
{
    Q_OBJECT

private slots:
    // Each row holds a filter, the partner of the measurement and whether the filter should match;
    // the filter's fields are, in order, from, to and partner text.
    void filter_matches_data()
    {
        QTest::addColumn<MeasurementFilter>("filter");
        QTest::addColumn<std::optional<QString>>("partner");
        QTest::addColumn<bool>("matches");
        const std::optional<QString> mayer = QStringLiteral("Holzbau MAYER GmbH");
        const std::optional<QString> none;
        // An empty filter matches whether or not the measurement has a partner.
        QTest::newRow("empty filter, with partner") << MeasurementFilter {} << mayer << true;
        QTest::newRow("empty filter, no partner") << MeasurementFilter {} << none << true;
        // "mayer" matches "Holzbau MAYER GmbH", so the partner text matches as a part of the name,
        // whatever its case.
        QTest::newRow("partner part in other case")
            << MeasurementFilter {{}, {}, QStringLiteral("mayer")} << mayer << true;
        // A partner condition never matches a measurement that has no partner.
        QTest::newRow("partner filter, no partner")
            << MeasurementFilter {{}, {}, QStringLiteral("mayer")} << none << false;
        QTest::newRow("other partner")
            << MeasurementFilter {{}, {}, QStringLiteral("Huber")} << mayer << false;
        // Both bounds are inclusive: from at exactly the start and to at exactly the end still
        // match, while a bound one minute inside the measurement excludes it.
        QTest::newRow("from equals start") << MeasurementFilter {utcOnDay(2, 10, 0), {}, {}} << none << true;
        QTest::newRow("from after start") << MeasurementFilter {utcOnDay(2, 10, 1), {}, {}} << none << false;
        QTest::newRow("to equals end") << MeasurementFilter {{}, utcOnDay(2, 11, 0), {}} << none << true;
        QTest::newRow("to before end") << MeasurementFilter {{}, utcOnDay(2, 10, 59), {}} << none << false;
        // The filter dialog gives local times; they compare with the device's wall-clock fields.
        QTest::newRow("local from at the shown start")
            << MeasurementFilter {local(2, 10, 0), {}, {}} << none << true;
        QTest::newRow("local to at the shown end")
            << MeasurementFilter {{}, local(2, 11, 0), {}} << none << true;
        // 10:30 local is after the shown start of 10:00, so the measurement is excluded.
        QTest::newRow("local from after the shown start")
            << MeasurementFilter {local(2, 10, 30), {}, {}} << none << false;
        // All three conditions must hold at once: the window from day 2 to day 3 covers
        // 10:00–11:00 on day 2, and "bau" is part of the partner name.
        QTest::newRow("all three") << MeasurementFilter {local(2, 0, 0), local(3, 0, 0),
                                                         QStringLiteral("bau")}
                                   << mayer << true;
    }
    void filter_matches()
    {
        QFETCH(MeasurementFilter, filter);
        QFETCH(std::optional<QString>, partner);
        QFETCH(bool, matches);
        // Every row tests the same measurement; only the filter and the partner vary.
        QCOMPARE(filter.matches(measurementBetween(utcOnDay(2, 10, 0), utcOnDay(2, 11, 0), partner)),
                 matches);
    }

    void tokenData_storedForm()
    {
        // The fields are access token, refresh token, token type and token id, in that order; the
        // absent type is written as JSON null, not left out.
        const TokenData tokens {QStringLiteral("a.b.c"), QStringLiteral("refresh"), std::nullopt,
                                QStringLiteral("x.y.z")};
        QCOMPARE(
            tokens.toJson(),
            QStringLiteral(
                R"({"accessToken":"a.b.c","refreshToken":"refresh","tokenType":null,"tokenId":"x.y.z"})"));
        // Reading the written form back gives equal tokens.
        QCOMPARE(TokenData::fromJson(tokens.toJson()), tokens);
        // Absent keys read as std::nullopt, so a document holding only tokenType is accepted.
        QCOMPARE(TokenData::fromJson(QStringLiteral(R"({"tokenType":"Bearer"})")),
                 (TokenData {std::nullopt, std::nullopt, QStringLiteral("Bearer"), std::nullopt}));
        // A value of the wrong type, an array instead of an object, and text that does not parse
        // all throw FormatException.
        QVERIFY_THROWS_EXCEPTION(FormatException,
                                 TokenData::fromJson(QStringLiteral(R"({"accessToken":5})")));
        QVERIFY_THROWS_EXCEPTION(FormatException, TokenData::fromJson(QStringLiteral("[]")));
        QVERIFY_THROWS_EXCEPTION(FormatException, TokenData::fromJson(QStringLiteral("{")));
    }

    void imageInfo_equalityIgnoresBytesAndCopiesShareThem()
    {
        const ImageInfo image {QStringLiteral("/p/a.png"), QStringLiteral("a.png"),
                               QStringLiteral("image/png"), QByteArray("bytes")};
        // Changing only the bytes leaves the two infos equal.
        ImageInfo other = image;
        other.bytes = QByteArray("other");
        QVERIFY(image == other);
        // The MIME type takes part in equality.
        other.mimeType = QStringLiteral("image/jpeg");
        QVERIFY(!(image == other));
        other = image;
        // A path that is present on one side and absent on the other makes the infos differ.
        other.path.reset();
        QVERIFY(!(image == other));
        // Comparing the data pointers checks that copyWith without arguments shares the byte
        // buffer of the original rather than holding a copy of its own.
        QCOMPARE(image.copyWith().bytes.constData(), image.bytes.constData());
    }

    void imageCache_storesAndReplaces()
    {
        // A miss gives std::nullopt; caching under a key that is already there replaces its bytes
        // and leaves the other keys untouched.
        InMemoryImageCacheService cache;
        QCOMPARE(cache.getCachedImage(QStringLiteral("a")), std::nullopt);
        cache.cacheImage(QStringLiteral("a"), QByteArray("one"));
        cache.cacheImage(QStringLiteral("b"), QByteArray("two"));
        cache.cacheImage(QStringLiteral("a"), QByteArray("three"));
        QCOMPARE(cache.getCachedImage(QStringLiteral("a")), QByteArray("three"));
        QCOMPARE(cache.getCachedImage(QStringLiteral("b")), QByteArray("two"));
    }

    void enumerations_namesReadBack()
    {
        checkNamesRoundTrip<MeasurementColumn>();
        checkNamesRoundTrip<MeasurementLogColumn>();
        checkNamesRoundTrip<ChartAxis>();
        checkNamesRoundTrip<ExportOption>();
        checkNamesRoundTrip<SortDirection>();
        checkNamesRoundTrip<Unit>();
        checkNamesRoundTrip<BackendUploadStrategy>();
        checkNamesRoundTrip<MeasurementSeriesIntegrationStrategy>();
        // Besides the round trips, single names, translation keys and the file extension are
        // compared with exact strings.
        QCOMPARE(enumName(MeasurementColumn::avgAtro), QStringLiteral("avgAtro"));
        QCOMPARE(translationKey(ChartAxis::atro),
                 QStringLiteral("dialogs.chartAxesConfigurationDialog.atro"));
        QCOMPARE(translationKey(MeasurementColumn::serialNumber),
                 QStringLiteral("screens.measurementSeriesScreen.sn"));
        QCOMPARE(fileExtension(ExportOption::excel), QStringLiteral("xlsx"));
    }
};

// Runs the test slots with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestSmallModelTypes)
#include "tst_small_model_types.moc"
