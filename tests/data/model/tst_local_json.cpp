// ctest: tz-berlin
#include "data/fakes/sample_series.h"
#include "data/model/local_json.h"
#include "data/model/measurement_series.h"
#include "exceptions/format_exception.h"

#include <QLocale>
#include <QTest>

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>

using Json = nlohmann::ordered_json;
using SeriesChange = std::function<void(MeasurementSeries &)>;
// Lets a QTest data column hold a function that changes a series.
Q_DECLARE_METATYPE(SeriesChange)

namespace {

// One measurement with two logs; rows change a field.
MeasurementSeries baseSeries()
{
    // Only the second log gets a bulk value, so the two logs differ in their bulk fields.
    MeasurementSeries series = sampleSeries(1, 2);
    series.measurements[0].logs[1].bulk = 450;
    series.measurements[0].logs[1].bulkUnit = Unit::kgPerCubicMeter;
    return series;
}

// The result of reading through the JSON tree, or its error text.
QString treeRead(const std::string &text, MeasurementSeries &series)
{
    try {
        // Reads through the ordered nlohmann tree and fromMap; this reading is what the direct
        // reader is compared with. It returns the exception text on failure and an empty string on
        // success.
        series = MeasurementSeries::fromMap(Json::parse(text));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// Copies ids pairwise up to the shorter list, so the comparisons that follow ignore measurement
// ids.
void sameIds(MeasurementSeries &series, const MeasurementSeries &as)
{
    for (qsizetype i = 0; i < series.measurements.size() && i < as.measurements.size(); ++i) {
        series.measurements[i].id = as.measurements[i].id;
    }
}

} // namespace

class TestLocalJson : public QObject
{
    Q_OBJECT

private slots:
    // Each row changes the base series and states whether the direct reader accepts the text
    // written for it.
    void writtenText_isTheTreeDumpAndReadsBackTheSame_data()
    {
        QTest::addColumn<SeriesChange>("change");
        QTest::addColumn<bool>("readsDirectly");
        // Helpers for rows that change one field: the first log's moisture, the first
        // measurement's additional data, or its start time.
        const auto real = [](double value) {
            return SeriesChange(
                [value](MeasurementSeries &s) { s.measurements[0].logs[0].moisture = value; });
        };
        const auto text = [](const QString &value) {
            return SeriesChange([value](MeasurementSeries &s) { s.measurements[0].additionalData = value; });
        };
        const auto start = [](const QDateTime &value) {
            return SeriesChange([value](MeasurementSeries &s) { s.measurements[0].startDateTime = value; });
        };
        QTest::newRow("tenth") << real(0.1) << true;
        QTest::newRow("third") << real(1.0 / 3) << true;
        QTest::newRow("negative zero") << real(-0.0) << true;
        // The number rows probe values at the edges named, from tiny and subnormal values to the
        // largest double.
        QTest::newRow("largest fixed") << real(1e15) << true;
        QTest::newRow("first exponent") << real(1e16) << true;
        QTest::newRow("small fixed") << real(0.0001) << true;
        QTest::newRow("small exponent") << real(2.5e-5) << true;
        QTest::newRow("subnormal") << real(5e-324) << true;
        QTest::newRow("largest") << real(std::numeric_limits<double>::max()) << true;
        QTest::newRow("17 digits") << real(0.30000000000000004) << true;
        // Written as null, which the required moisture does not accept.
        QTest::newRow("not a number") << real(std::nan("")) << false;
        // Like NaN, infinity is not accepted by the direct reader.
        QTest::newRow("infinite") << real(-std::numeric_limits<double>::infinity()) << false;
        QTest::newRow("quotes and backslash") << text(QStringLiteral("a\"b\\c/d")) << true;
        QTest::newRow("control characters")
            << text(QString::fromUtf16(u"\u0001\b\t\n\f\r\u001f\u007f")) << true;
        QTest::newRow("umlaut and emoji")
            << text(QString::fromUtf16(u"Dachbalken \u00e4 \U0001F600")) << true;
        QTest::newRow("lone surrogate") << text(QString(QChar(0xD800))) << true;
        QTest::newRow("milliseconds")
            << start(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 7), Qt::UTC)) << true;
        QTest::newRow("before 1970") << start(QDateTime(QDate(1969, 12, 31), QTime(0, 0, 0, 1), Qt::UTC))
                                     << true;
        // Years below 1000 and non-UTC start times are also declined by the direct reader, while
        // the tree may still read them.
        QTest::newRow("year 999") << start(QDateTime(QDate(999, 1, 2), QTime(3, 4, 5), Qt::UTC)) << false;
        QTest::newRow("local time") << start(QDateTime(QDate(2024, 3, 31), QTime(3, 30), Qt::LocalTime))
                                    << false;
        QTest::newRow("offset") << start(QDateTime(QDate(2024, 3, 31), QTime(3, 30), Qt::OffsetFromUTC, 3600))
                                << false;
        QTest::newRow("no series id, a name") << SeriesChange([](MeasurementSeries &s) {
            s.id.reset();
            s.name = QStringLiteral("Roof");
        }) << true;
        // Swapped logs check that reading sorts them; the added measurement has no logs at all.
        QTest::newRow("unsorted logs and no logs") << SeriesChange([](MeasurementSeries &s) {
            std::swap(s.measurements[0].logs[0], s.measurements[0].logs[1]);
            s.measurements.append(sampleMeasurement(7, 0));
        }) << true;
    }
    void writtenText_isTheTreeDumpAndReadsBackTheSame()
    {
        QFETCH(SeriesChange, change);
        QFETCH(bool, readsDirectly);
        MeasurementSeries series = baseSeries();
        series.id = QStringLiteral("s-1");
        change(series);

        // The direct writer must produce exactly the tree's dump, and toJson must produce the same
        // text.
        const std::string written = LocalJson::write(series);
        QCOMPARE(QString::fromStdString(written), QString::fromStdString(series.toMap().dump()));
        QCOMPARE(series.toJson(), QString::fromStdString(written));

        MeasurementSeries expected;
        // The tree reading is the reference; the direct reading must be present exactly when the
        // row says so.
        const QString error = treeRead(written, expected);
        std::optional<MeasurementSeries> direct = LocalJson::tryReadSeries(written);
        QCOMPARE(direct.has_value(), readsDirectly);
        if (direct) {
            QVERIFY(error.isEmpty());
            // With ids aligned, the direct and tree readings must agree on series id, name and
            // measurements.
            sameIds(*direct, expected);
            QCOMPARE(direct->id, expected.id);
            QCOMPARE(direct->name, expected.name);
            QCOMPARE(direct->measurements, expected.measurements);
            // The direct reader must hand back a start time flagged as UTC.
            QCOMPARE(direct->measurements[0].startDateTime.timeSpec(), Qt::UTC);
            // Read back, it writes the same text (logs come back sorted).
            QCOMPARE(LocalJson::write(*direct), LocalJson::write(expected));
        }
    }

    // Texts in other forms are read as the JSON tree reads them, errors included.
    void otherForms_readAsTheTreeReadsThem_data()
    {
        // Each row replaces the first occurrence of `from` in the written text with `to`; an empty
        // `from` leaves the text as written, and an empty `to` deletes the snippet.
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("readsDirectly");
        QTest::newRow("as written") << QByteArray() << QByteArray() << true;
        QTest::newRow("negative zero as integer")
            << QByteArray("\"moisture\":11.5") << QByteArray("\"moisture\":-0") << true;
        // The written text holds the degree sign raw, so the escaped form is one the direct reader
        // declines.
        QTest::newRow("escaped unit") << QByteArray("\"°C\"") << QByteArray("\"\\u00b0C\"") << false;
        QTest::newRow("escaped slash") << QByteArray("\"Spruce\"") << QByteArray("\"Spr\\/uce\"") << true;
        QTest::newRow("white space") << QByteArray("\"logNr\":1,") << QByteArray("\"logNr\": 1,") << false;
        QTest::newRow("whole number moisture")
            << QByteArray("\"moisture\":11.5") << QByteArray("\"moisture\":11") << true;
        QTest::newRow("keys reordered")
            << QByteArray("\"calibration\":\"Spruce\",\"sensor\":\"Pin\"")
            << QByteArray("\"sensor\":\"Pin\",\"calibration\":\"Spruce\"") << false;
        QTest::newRow("optional key left out") << QByteArray(",\"imageId\":null") << QByteArray("") << false;
        QTest::newRow("unknown unit")
            << QByteArray("\"moistureUnit\":\"%\"") << QByteArray("\"moistureUnit\":\"t\"") << false;
        QTest::newRow("alternative label")
            << QByteArray("\"temperatureUnit\":\"°C\"") << QByteArray("\"temperatureUnit\":\"°\"") << false;
        QTest::newRow("log number as real")
            << QByteArray("\"logNr\":1,") << QByteArray("\"logNr\":1.0,") << false;
        QTest::newRow("log number too large")
            << QByteArray("\"logNr\":1,") << QByteArray("\"logNr\":3000000000,") << false;
        QTest::newRow("overflowing number")
            << QByteArray("\"moisture\":11.5") << QByteArray("\"moisture\":1e400") << false;
        QTest::newRow("date without zone") << QByteArray(".000Z\"") << QByteArray(".000\"") << false;
        QTest::newRow("date out of range") << QByteArray("\"2024-05-13T10:00:02.000Z\"")
                                           << QByteArray("\"2024-02-30T10:00:02.000Z\"") << false;
        QTest::newRow("leading zero")
            << QByteArray("\"moisture\":11.5") << QByteArray("\"moisture\":011.5") << false;
        // Drops the final closing brace of the text.
        QTest::newRow("truncated") << QByteArray("null}]}") << QByteArray("null}]") << false;
        QTest::newRow("invalid UTF-8")
            << QByteArray("\"Spruce\"") << QByteArray("\"Spr\xC3\x28uce\"") << false;
        QTest::newRow("overlong UTF-8")
            << QByteArray("\"Spruce\"") << QByteArray("\"Spr\xC0\xAFuce\"") << false;
        QTest::newRow("raw control character")
            << QByteArray("\"Spruce\"") << QByteArray("\"Spr\x01uce\"") << false;
        QTest::newRow("lone escaped surrogate")
            << QByteArray("\"Spruce\"") << QByteArray("\"Spr\\ud800uce\"") << false;
    }
    void otherForms_readAsTheTreeReadsThem()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(bool, readsDirectly);
        std::string text = LocalJson::write(baseSeries());
        if (!from.isEmpty()) {
            const std::string before = from.toStdString();
            const std::size_t at = text.find(before);
            // Fails the row when its snippet is not in the text, rather than silently testing the
            // unchanged text.
            QVERIFY(at != std::string::npos);
            text.replace(at, before.size(), to.toStdString());
        }
        // When the direct reader accepts the text, the tree must accept it too and give the same
        // measurements; when it declines, nothing is asserted here and the fromJson check below
        // covers the text.
        const std::optional<MeasurementSeries> direct = LocalJson::tryReadSeries(text);
        QCOMPARE(direct.has_value(), readsDirectly);

        MeasurementSeries expected;
        const QString expectedError = treeRead(text, expected);
        if (direct) {
            QCOMPARE(expectedError, QString());
            MeasurementSeries read = *direct;
            sameIds(read, expected);
            QCOMPARE(read.measurements, expected.measurements);
        }
        // Through a QString the text is valid UTF-8 whatever its bytes were.
        if (QString::fromStdString(text).toStdString() != text) {
            // Bytes that did not survive the QString round trip were not valid UTF-8, so the tree
            // must have rejected them.
            QVERIFY(!expectedError.isEmpty());
            return;
        }
        try {
            // fromJson must agree with the tree: same measurements on success, otherwise a
            // FormatException whose message contains the part of the tree's error after its last
            // colon, e.g. "x" for "parse error: x".
            MeasurementSeries read = MeasurementSeries::fromJson(QString::fromStdString(text));
            QCOMPARE(expectedError, QString());
            sameIds(read, expected);
            QCOMPARE(read.measurements, expected.measurements);
        } catch (const FormatException &e) {
            QVERIFY(!expectedError.isEmpty());
            QVERIFY2(QString::fromUtf8(e.what()).contains(expectedError.section(u':', -1).trimmed()),
                     e.what());
        }
    }

    // Each expected text is the four values of the test joined by "|", in the row's locale.
    void prettyDateTimes_followTheLocaleAcrossDays_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("C") << "C"
                           << "13 May 2024 10:02:00|13 May 2024 23:59:59|14 May 2024 00:00:07|"
                              "2 Jan 0999 03:04:05";
        QTest::newRow("French") << "fr_FR"
                                << "13/05/2024 10:02:00|13/05/2024 23:59:59|14/05/2024 00:00:07|"
                                   "02/01/0999 03:04:05";
        QTest::newRow("US English") << "en_US"
                                    << "5/13/2024 10:02:00|5/13/2024 23:59:59|5/14/2024 00:00:07|"
                                       "1/2/0999 03:04:05";
        QTest::newRow("German") << "de_DE"
                                << "13.5.2024 10:02:00|13.5.2024 23:59:59|14.5.2024 00:00:07|"
                                   "2.1.0999 03:04:05";
    }
    void prettyDateTimes_followTheLocaleAcrossDays()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QLocale::setDefault(QLocale(locale));
        // The second value shows as 23:59:59, so milliseconds are dropped rather than rounded into
        // the next day; UTC values show their UTC clock time, e.g. 10:02:00 for 10:02 UTC,
        // although the test is labelled to run under a Berlin zone; year 999 is written as 0999 in
        // every locale.
        const QList<QDateTime> values {
            QDateTime(QDate(2024, 5, 13), QTime(10, 2), Qt::UTC),
            QDateTime(QDate(2024, 5, 13), QTime(23, 59, 59, 999), Qt::UTC),
            QDateTime(QDate(2024, 5, 14), QTime(0, 0, 7), Qt::LocalTime),
            QDateTime(QDate(999, 1, 2), QTime(3, 4, 5), Qt::UTC),
        };
        // One format object appends every value into the same text.
        const MeasurementFormat::PrettyDateTimeFormat format;
        QString text;
        for (const QDateTime &value : values) {
            if (!text.isEmpty()) {
                text += u'|';
            }
            format.appendTo(text, value);
        }
        QCOMPARE(text, expected);
        // Each value alone reads the same as the old per-value form.
        QCOMPARE(MeasurementFormat::prettyDateTime(values[2]), expected.section(u'|', 2, 2));
        // An invalid date time gives an empty text.
        QCOMPARE(MeasurementFormat::prettyDateTime(QDateTime()), QString());
        // Restores the C locale so later tests do not run in the row's locale.
        QLocale::setDefault(QLocale::c());
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestLocalJson)
#include "tst_local_json.moc"
