// ctest: tz-berlin
// ctest: timeout=300
#include "services/impl/export_test_support.h"
#include "services/impl/pdf_measurement_export_service_impl.h"
#include "support/user_profiles.h"

#include "extensions/double_extension.h"

#include <QColor>
#include <QRegularExpression>
#include <QTest>

using namespace exporttest;

namespace {

const QString logoPath = QStringLiteral("assets/orvane_logo_text.jpg");

// 5 March 2025, 14:07 local time.
QDateTime exportTime()
{
    return QDateTime(QDate(2025, 3, 5), QTime(14, 7));
}

struct Fixture
{
    std::shared_ptr<ScriptedBackend> backend = std::make_shared<ScriptedBackend>();
    PdfMeasurementExportServiceImpl service {backend, std::make_shared<FixedClock>(exportTime()),
                                             [](const QString &path) {
                                                 if (path != logoPath) {
                                                     throw std::runtime_error("unexpected asset");
                                                 }
                                                 return picture(QColor(0xFF8800), "JPEG", QSize(240, 80));
                                             },
                                             logoPath};

    QByteArray exportPdf(const QList<Measurement> &measurements,
                         std::optional<UserProfile> user = std::nullopt, AppLocale locale = AppLocale::en)
    {
        return finish(service.exportMeasurements(measurements, user, locale));
    }
};

UserProfile ada()
{
    return testsupport::userProfile(QStringLiteral("ada"), QStringLiteral("ada@acme.test"),
                                    QStringLiteral("Ada"), QStringLiteral("Lovelace"));
}

const Word *findWord(const QList<Word> &words, const QString &text, int occurrence = 0)
{
    for (const Word &w : words) {
        if (w.text == text && occurrence-- == 0) {
            return &w;
        }
    }
    return nullptr;
}

// The word that starts at column position x on the line through y.
QString wordAt(const QList<Word> &words, double y, double x)
{
    for (const Word &w : words) {
        if (std::abs(w.yMid() - y) < 2.5 && std::abs(w.xMin - x) < 1.0) {
            return w.text;
        }
    }
    return {};
}

// The next word to the right of `word` on its line.
QString nextWord(const QList<Word> &words, const Word &word)
{
    const Word *next = nullptr;
    for (const Word &w : words) {
        if (std::abs(w.yMid() - word.yMid()) < 2.5 && w.xMin > word.xMax && (!next || w.xMin < next->xMin)) {
            next = &w;
        }
    }
    return next ? next->text : QString();
}

// The words on the line through y, left to right.
QStringList lineAt(const QList<Word> &words, double y)
{
    QList<Word> line;
    for (const Word &w : words) {
        if (std::abs(w.yMid() - y) < 2.5) {
            line.append(w);
        }
    }
    std::sort(line.begin(), line.end(), [](const Word &a, const Word &b) { return a.xMin < b.xMin; });
    QStringList texts;
    for (const Word &w : line) {
        texts.append(w.text);
    }
    return texts;
}

bool near(QColor a, QColor b, int tolerance = 4)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// The words of every page that stand to the right of `word` on its line, nearest first.
QString rightNeighbour(const QList<Word> &words, const Word &word)
{
    return nextWord(words, word);
}

// A measurement with bulk values on some logs only, one atro value, a long partner name and a
// long additional text with a word wider than its column.
QList<Measurement> richSeries()
{
    QList<MeasurementLog> first {log(1, 21.5, 12.25), log(2, -3.75, 14.5), log(3, 22.0, 401.25),
                                 log(4, 19.25, 8.0)};
    first[0].bulk = 420.5;
    first[0].bulkUnit = Unit::kgPerCubicMeter;
    first[2].bulk = 401.25;
    first[2].bulkUnit = Unit::kgPerCubicMeter;
    first[3].atro = 12.25;
    first[3].atroUnit = Unit::mjPerCubicMeter;
    Measurement a = measurement(QStringLiteral("40213377-1"), first);
    a.partnerName = QStringLiteral("Sägewerk Brandt & Söhne Holzhandel und Forstbetriebe GmbH & Co. KG");
    a.additionalData = QStringLiteral("Stack of spruce boards behind the drying kiln, "
                                      "Holzfeuchtemessungsprotokollierungsverfahren applies");
    QList<MeasurementLog> second {log(1, 18.5, 30.75), log(2, 17.25, 31.5)};
    Measurement b = measurement(QStringLiteral("40213377-2"), second);
    b.partnerName = QStringLiteral("Brandt");
    return {a, b};
}

// The value-and-unit texts of the report's table: every log's values and every statistic.
QStringList valueTexts(const QList<Measurement> &measurements)
{
    auto number = [](double v) { return DoubleExtension::toShortestString(v); };
    QStringList texts;
    for (const Measurement &m : measurements) {
        for (const MeasurementLog &l : m.logs) {
            texts << number(l.temperature) + QStringLiteral(" °C")
                  << number(l.moisture) + QStringLiteral(" %");
            if (l.bulk) {
                texts << number(*l.bulk) + QStringLiteral(" kg/m³");
            }
            if (l.atro) {
                texts << number(*l.atro) + QStringLiteral(" MJ/m³");
            }
        }
        for (double v : {m.avgTemperature(), m.minTemperature(), m.maxTemperature()}) {
            texts << number(DoubleExtension::toPrecision(v)) + QStringLiteral(" °C");
        }
        for (double v : {m.avgMoisture(), m.minMoisture(), m.maxMoisture()}) {
            texts << number(DoubleExtension::toPrecision(v)) + QStringLiteral(" %");
        }
        for (const std::optional<double> &v : {m.avgBulk(), m.minBulk(), m.maxBulk()}) {
            if (v) {
                texts << number(DoubleExtension::toPrecision(*v)) + QStringLiteral(" kg/m³");
            }
        }
        for (const std::optional<double> &v : {m.avgAtro(), m.minAtro(), m.maxAtro()}) {
            if (v) {
                texts << number(DoubleExtension::toPrecision(*v)) + QStringLiteral(" MJ/m³");
            }
        }
    }
    return texts;
}

// `count` letters of one script (Greek from U+03B1, Cyrillic from U+0430), cycling through its
// first 24 letters; with a blank after every `wordLength` letters when that is not 0.
QString scriptText(char16_t first, qsizetype count, int wordLength = 0)
{
    QString text;
    text.reserve(count + (wordLength ? count / wordLength : 0));
    for (qsizetype i = 0; i < count; ++i) {
        text += QChar(char16_t(first + i % 24));
        if (wordLength && i % wordLength == wordLength - 1 && i + 1 < count) {
            text += u' ';
        }
    }
    return text;
}

// The letters of one script in the text, in their order.
QString lettersOf(const QString &text, char16_t first)
{
    QString letters;
    for (const QChar ch : text) {
        if (ch.unicode() >= first && ch.unicode() < first + 24) {
            letters += ch;
        }
    }
    return letters;
}

bool isNumberWord(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]+[.][0-9]+$"));
    return pattern.match(text).hasMatch();
}

void verifySoundFile(const PdfFile &pdf)
{
    QString report;
    QVERIFY2(pdf.structureIsSound(&report), qPrintable(report));
    QVERIFY2(pdf.fontsEmbedded(&report), qPrintable(report));
}

} // namespace

class TestPdfMeasurementExportService : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The German table is loaded on first request.
        LocaleSettings::instance().setLocale(AppLocale::de);
        QTRY_VERIFY(LocaleSettings::instance().isLoaded(AppLocale::de));
        LocaleSettings::instance().setLocale(AppLocale::en);
    }

    void headAndFooter_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("English, signed in")
            << AppLocale::en << true
            << QStringList {"Exporter:", "Ada Lovelace",      "Date: 3/5/2025", "Time: 14:07", "Device /",
                            "Pos",       "Additional data /", "From /",         "Temperature", "To /",
                            "Moisture",  "Partner",           "Log count",      "Page: 1/1"}
            << QStringList {"Bulk", "Atro"};
        QTest::newRow("German, signed out")
            << AppLocale::de << false
            << QStringList {"Datum: 5.3.2025", "Uhrzeit: 14:07", "Messgerät /", "Zusatzinformationen /",
                            "Von /",           "Temperatur",     "Bis /",       "Feuchte",
                            "Anzahl Logs",     "Durchschnitt",   "Seite: 1/1"}
            << QStringList {"Exporter", "Ada", "Page"};
    }
    void headAndFooter()
    {
        QFETCH(AppLocale, locale);
        QFETCH(bool, signedIn);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        Fixture f;
        const PdfFile pdf(f.exportPdf({measurement(QStringLiteral("SN-1"), {log(1, 20, 12.5)})},
                                      signedIn ? std::optional(ada()) : std::nullopt, locale));
        verifySoundFile(pdf);
        const QStringList pages = pdf.pageTexts();
        QCOMPARE(pages.size(), 1);
        for (const QString &text : present) {
            QVERIFY2(pages[0].contains(text), qPrintable(text + QStringLiteral(" missing in\n") + pages[0]));
        }
        for (const QString &text : absent) {
            QVERIFY2(!pages[0].contains(text),
                     qPrintable(text + QStringLiteral(" unexpected in\n") + pages[0]));
        }
        // The footer is the page's last line, at its right edge.
        const QList<Word> words = pdf.pageWords().value(0);
        const Word *footer = findWord(words, QStringLiteral("1/1"));
        QVERIFY(footer);
        QVERIFY(footer->yMin > 760);
        QVERIFY(std::abs(footer->xMax - (595.28 - 48)) < 2);
        if (signedIn) {
            const Word *exporter = findWord(words, QStringLiteral("Exporter:"));
            const Word *date = findWord(words, QStringLiteral("Date:"));
            QVERIFY(exporter && date);
            QVERIFY(exporter->xMin < date->xMin);
            QVERIFY(std::abs(exporter->xMin - 48) < 1);
        } else {
            QVERIFY(std::abs(findWord(words, QStringLiteral("Datum:"))->xMin - 48) < 1);
        }
    }

    // Bulk and Atro columns exist when any log of any measurement has such a value; cells without
    // a value show "-", a bulk value without unit shows "?".
    void optionalColumns_data()
    {
        QTest::addColumn<bool>("withBulk");
        QTest::addColumn<bool>("withAtro");
        QTest::newRow("neither") << false << false;
        QTest::newRow("bulk without unit") << true << false;
        QTest::newRow("atro in one log") << false << true;
        QTest::newRow("both") << true << true;
    }
    void optionalColumns()
    {
        QFETCH(bool, withBulk);
        QFETCH(bool, withAtro);
        QList<MeasurementLog> first {log(1, 21.5, 12.25), log(2, 22.5, 14.75)};
        QList<MeasurementLog> second {log(1, 23.5, 30.0), log(2, 24.5, 31.0)};
        if (withBulk) {
            first[0].bulk = 5;
        }
        if (withAtro) {
            second[0].atro = 12.5;
            second[0].atroUnit = Unit::mjPerCubicMeter;
        }
        Fixture f;
        const PdfFile pdf(f.exportPdf(
            {measurement(QStringLiteral("SN-1"), first), measurement(QStringLiteral("SN-2"), second)}));
        verifySoundFile(pdf);
        const QList<Word> words = pdf.pageWords().value(0);

        // The head's columns, left to right (head texts may wrap in narrow columns).
        QStringList expectedHead {"Device", "Additional", "From", "To"};
        if (withBulk) {
            expectedHead << "Bulk";
        }
        if (withAtro) {
            expectedHead << "Atro/Heating";
        }
        expectedHead << "Partner"
                     << "Log";
        double previousX = 0;
        for (const QString &head : expectedHead) {
            const Word *w = findWord(words, head);
            QVERIFY2(w, qPrintable(head));
            QVERIFY2(w->xMin > previousX, qPrintable(head));
            previousX = w->xMin;
        }
        QCOMPARE(findWord(words, QStringLiteral("Bulk")) != nullptr, withBulk);
        QCOMPARE(findWord(words, QStringLiteral("Atro/Heating")) != nullptr, withAtro);

        // Rows of the first measurement's first log, its Average row and the second's first log.
        const double log11 = findWord(words, QStringLiteral("21.5"))->yMid();
        const double log12 = findWord(words, QStringLiteral("22.5"))->yMid();
        const double log21 = findWord(words, QStringLiteral("23.5"))->yMid();
        const double average1 = findWord(words, QStringLiteral("Average"), 0)->yMid();
        const double average2 = findWord(words, QStringLiteral("Average"), 1)->yMid();
        QCOMPARE(lineAt(words, log11).mid(0, 7),
                 (QStringList {"1", "3/5/2025", "09:01:30", "21.5", "°C", "12.25", "%"}));
        // Statistics are rounded to one decimal: average 13.5, minimum 12.25 -> 12.3, maximum 14.8.
        QCOMPARE(lineAt(words, average1).mid(0, 5), (QStringList {"Average", "22.0", "°C", "13.5", "%"}));
        QCOMPARE(lineAt(words, findWord(words, QStringLiteral("Min"))->yMid()).mid(0, 5),
                 (QStringList {"Min", "21.5", "°C", "12.3", "%"}));
        QCOMPARE(lineAt(words, findWord(words, QStringLiteral("Max"))->yMid()).mid(0, 5),
                 (QStringList {"Max", "22.5", "°C", "14.8", "%"}));

        if (withBulk) {
            const double bulkX = findWord(words, QStringLiteral("Bulk"))->xMin;
            QCOMPARE(wordAt(words, log11, bulkX), QStringLiteral("5.0"));
            QVERIFY(lineAt(words, log11).contains(QStringLiteral("?")));
            QCOMPARE(wordAt(words, log12, bulkX), QStringLiteral("-"));
            QCOMPARE(wordAt(words, average1, bulkX), QStringLiteral("5.0"));
            QCOMPARE(wordAt(words, log21, bulkX), QStringLiteral("-"));
            QCOMPARE(wordAt(words, average2, bulkX), QStringLiteral("-"));
        }
        if (withAtro) {
            const double atroX = findWord(words, QStringLiteral("Atro/Heating"))->xMin;
            QCOMPARE(wordAt(words, log11, atroX), QStringLiteral("-"));
            QCOMPARE(wordAt(words, average1, atroX), QStringLiteral("-"));
            QCOMPARE(wordAt(words, log21, atroX), QStringLiteral("12.5"));
            QVERIFY(lineAt(words, log21).contains(QStringLiteral("MJ/m³")));
            QCOMPARE(wordAt(words, average2, atroX), QStringLiteral("12.5"));
        }
        // Partner and log count stand in the measurement row only.
        const double measurementRow = findWord(words, QStringLiteral("SN-1"))->yMid();
        QCOMPARE(lineAt(words, measurementRow).last(), QStringLiteral("2"));
        QVERIFY(lineAt(words, measurementRow).contains(QStringLiteral("-")));
    }

    // Four measurements, the second without picture: picture numbers, links to the appendix, the
    // picture that each figure shows and the row stripes.
    void picturesLinksAndStripes()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("d.png"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(picture(Qt::blue, "PNG"));
        }
        Fixture f;
        f.backend->images.insert(QStringLiteral("img-A"), picture(Qt::yellow));
        f.backend->images.insert(QStringLiteral("img-C"), picture(Qt::green, "JPEG", QSize(48, 96)));

        Measurement a = measurement(QStringLiteral("SN-A"), {log(1, 20, 10)});
        a.imageInfo = ImageInfo {std::nullopt, QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"),
                                 picture(Qt::red)};
        a.imageId = QStringLiteral("img-A");
        const Measurement b = measurement(QStringLiteral("SN-B"), {log(1, 20, 10)});
        Measurement c = measurement(QStringLiteral("SN-C"), {log(1, 20, 10)});
        c.imageId = QStringLiteral("img-C");
        Measurement d = measurement(QStringLiteral("SN-D"), {log(1, 20, 10)});
        d.imagePath = file;

        const PdfFile pdf(f.exportPdf({a, b, c, d}, std::nullopt, AppLocale::de));
        verifySoundFile(pdf);
        QCOMPARE(f.backend->requested, QStringList {QStringLiteral("img-C")});

        const QStringList pages = pdf.pageTexts();
        const QString all = pages.join(u'\n');
        for (const char *text : {"SN-A (1)", "SN-C (2)", "SN-D (3)"}) {
            QVERIFY2(all.contains(QLatin1String(text)), text);
        }
        QVERIFY(!all.contains(QStringLiteral("SN-B (")));

        // Figures in picture order, two per grid row; the grid goes on on the next page.
        const QList<QList<Word>> words = pdf.pageWords();
        struct Caption
        {
            int page;
            QString number;
            QPointF at;
        };
        QList<Caption> captions;
        for (int p = 0; p < words.size(); ++p) {
            for (const Word &w : words[p]) {
                if (w.text == u"Abb.") {
                    captions.append(Caption {p + 1, nextWord(words[p], w), {w.xMin, w.yMid()}});
                }
            }
        }
        QCOMPARE(captions.size(), 3);
        QCOMPARE(captions[0].number, QStringLiteral("1"));
        QCOMPARE(captions[1].number, QStringLiteral("2"));
        QCOMPARE(captions[2].number, QStringLiteral("3"));
        QCOMPARE(captions[0].page, captions[1].page);
        QVERIFY(std::abs(captions[0].at.y() - captions[1].at.y()) < 1);
        QVERIFY(captions[0].at.x() < captions[1].at.x());
        QVERIFY(captions[2].page > captions[1].page
                || (captions[2].page == captions[1].page && captions[2].at.y() > captions[0].at.y() + 100));

        // Every serial link goes to a destination at its figure, named by the measurement.
        const QJsonObject links = pdf.links();
        const QJsonArray linkList = links.value(QStringLiteral("links")).toArray();
        const QJsonObject dests = links.value(QStringLiteral("dests")).toObject();
        QCOMPARE(linkList.size(), 3);
        const QStringList ids {a.id, c.id, d.id};
        const QStringList serials {QStringLiteral("SN-A"), QStringLiteral("SN-C"), QStringLiteral("SN-D")};
        const double cell = (595.28 - 96 - 12) / 2;
        for (int i = 0; i < 3; ++i) {
            const QJsonObject link = linkList[i].toObject();
            QCOMPARE(link.value(QStringLiteral("dest")).toString(), ids[i]);
            QVERIFY(link.value(QStringLiteral("uri")).isNull());
            const QJsonObject dest = dests.value(ids[i]).toObject();
            QCOMPARE(dest.value(QStringLiteral("page")).toInt(), captions[i].page);
            // The destination is the top left corner of the figure's cell.
            const double destX = dest.value(QStringLiteral("x")).toDouble();
            const double destY = 841.89 - dest.value(QStringLiteral("y")).toDouble();
            QVERIFY(destX <= captions[i].at.x() && captions[i].at.x() < destX + cell);
            QVERIFY(destY < captions[i].at.y() && captions[i].at.y() < destY + cell);
            // The link covers the serial number's cell.
            const Word *serial = findWord(words[link.value(QStringLiteral("page")).toInt() - 1], serials[i]);
            QVERIFY(serial);
            const QJsonArray rect = link.value(QStringLiteral("rect")).toArray();
            const double top = 841.89 - rect[3].toDouble();
            const double bottom = 841.89 - rect[1].toDouble();
            QVERIFY(rect[0].toDouble() <= serial->xMin && serial->xMax <= rect[2].toDouble());
            QVERIFY(top <= serial->yMid() && serial->yMid() <= bottom);
        }

        // The figures show the picked picture (not the download of its image id), the downloaded
        // one and the file, in that order.
        const QList<QColor> expected {Qt::red, Qt::green, Qt::blue};
        for (int i = 0; i < 3; ++i) {
            const QImage page = pdf.render(captions[i].page, 72);
            const double x = captions[i].at.x() + 10;
            const QColor seen = page.pixelColor(int(x), int(captions[i].at.y() - 60));
            QVERIFY2(near(seen, expected[i], 24), qPrintable(seen.name()));
        }

        // Rows of even positions are striped, of odd positions white; the picture number is in the
        // link colour.
        const QImage tablePage = pdf.render(1, 144);
        const QList<Word> &table = words[0];
        const QStringList all4 {QStringLiteral("SN-A"), QStringLiteral("SN-B"), QStringLiteral("SN-C"),
                                QStringLiteral("SN-D")};
        for (int i = 0; i < 4; ++i) {
            const Word *serial = findWord(table, all4[i]);
            QVERIFY(serial);
            const QColor background = tablePage.pixelColor(int(48.8 * 2), int(serial->yMid() * 2));
            QVERIFY2(near(background, QColor(i % 2 == 0 ? 0xECEEF4 : 0xFFFFFF)),
                     qPrintable(background.name()));
        }
        const Word *number = findWord(table, QStringLiteral("(1)"));
        QVERIFY(number);
        int blue = 0;
        for (int x = int(number->xMin * 2); x < int(number->xMax * 2); ++x) {
            for (int y = int(number->yMin * 2); y < int(number->yMax * 2); ++y) {
                const QColor px = tablePage.pixelColor(x, y);
                blue += px.blue() > 150 && px.red() < 120 && px.green() < 120;
            }
        }
        QVERIFY(blue > 0);
    }

    // The product's own logo, from the bundled assets, stands at the right end of the head.
    void bundledLogo_drawnTopRight()
    {
        auto backend = std::make_shared<ScriptedBackend>();
        PdfMeasurementExportServiceImpl service(backend, std::make_shared<FixedClock>(exportTime()),
                                                &PdfMeasurementExportServiceImpl::loadResourceAsset,
                                                logoPath);
        const PdfFile pdf(finish(service.exportMeasurements(
            {measurement(QStringLiteral("SN-1"), {log(1, 20, 10)})}, std::nullopt, AppLocale::en)));
        verifySoundFile(pdf);
        const QImage page = pdf.render(1, 72);
        auto inkBetween = [&](int x0, int x1) {
            int ink = 0;
            for (int x = x0; x < x1; ++x) {
                for (int y = 48; y < 70; ++y) {
                    ink += page.pixelColor(x, y).lightness() < 200;
                }
            }
            return ink;
        };
        QVERIFY(inkBetween(595 - 48 - 120, 595 - 48) > 100);
        QCOMPARE(inkBetween(250, 595 - 48 - 125), 0);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("measurement without logs") << "noLogs"
                                                  << "Measurement \u2068SN-E\u2069 has no logs to export";
        QTest::newRow("picture file missing") << "missingFile"
                                              << "Picture file cannot be read: /nonexistent/p.jpg";
        QTest::newRow("download fails") << "download"
                                        << "HttpException: image img-X not found";
        QTest::newRow("logo asset missing") << "logo"
                                            << "Asset cannot be loaded: assets/none.jpg";
    }
    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        Fixture f;
        Measurement m = measurement(QStringLiteral("SN-E"), {log(1, 20, 10)});
        if (kind == u"noLogs") {
            m.logs.clear();
        } else if (kind == u"missingFile") {
            m.imagePath = QStringLiteral("/nonexistent/p.jpg");
        } else if (kind == u"download") {
            m.imageId = QStringLiteral("img-X");
        }
        QString error;
        if (kind == u"logo") {
            PdfMeasurementExportServiceImpl service(f.backend, std::make_shared<FixedClock>(exportTime()),
                                                    &PdfMeasurementExportServiceImpl::loadResourceAsset,
                                                    QStringLiteral("assets/none.jpg"));
            error = failureOf(service.exportMeasurements({m}, std::nullopt, AppLocale::en));
        } else {
            error = failureOf(f.service.exportMeasurements({m}, std::nullopt, AppLocale::en));
        }
        QVERIFY2(error.startsWith(message), qPrintable(error));
    }

    // Every value with its unit stands on one line, whole; head texts break only at blanks and
    // keep their " /"; free texts wrap between words and break a word only when it is wider
    // than its column; nothing leaves the content width.
    void richReport_valuesNeverBreak_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::newRow("English") << AppLocale::en;
        QTest::newRow("German") << AppLocale::de;
    }
    void richReport_valuesNeverBreak()
    {
        QFETCH(AppLocale, locale);
        const QList<Measurement> series = richSeries();
        Fixture f;
        const PdfFile pdf(f.exportPdf(series, ada(), locale));
        verifySoundFile(pdf);
        const QList<Word> words = pdf.pageWords().value(0);

        // Number words and the word that follows each on its line.
        QStringList found;
        for (const Word &w : words) {
            QVERIFY2(!w.text.endsWith(u'-') || w.text == u"-", qPrintable(w.text));
            QVERIFY2(w.xMin >= 48 - 0.5 && w.xMax <= 595.28 - 48 + 0.5, qPrintable(w.text));
            if (isNumberWord(w.text)) {
                found << w.text + u' ' + rightNeighbour(words, w);
            }
        }
        for (const QString &value : valueTexts(series)) {
            QVERIFY2(found.removeOne(value), qPrintable(value + QStringLiteral(" not on one line")));
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral(", "))));

        // Head: whole words, and no "/" alone at the start of a line.
        const QStringList heads = locale == AppLocale::en
            ? QStringList {"Device", "Temperature", "Moisture", "Atro/Heating", "Partner"}
            : QStringList {"Messgerät", "Temperatur", "Feuchte", "Atro/Heizwert", "Partner"};
        for (const QString &head : heads) {
            QVERIFY2(findWord(words, head), qPrintable(head));
        }
        for (const Word &w : words) {
            if (w.text == u"/") {
                const QStringList line = lineAt(words, w.yMid());
                QVERIFY2(line.indexOf(QStringLiteral("/")) > 0, qPrintable(line.join(u' ')));
                bool hasLeftNeighbour = false;
                for (const Word &other : words) {
                    hasLeftNeighbour = hasLeftNeighbour
                        || (std::abs(other.yMid() - w.yMid()) < 2.5 && other.xMax <= w.xMin
                            && w.xMin - other.xMax < 6);
                }
                QVERIFY(hasLeftNeighbour);
            }
        }

        // Free texts: every word of the partner name stays whole; the over-long word is broken
        // into pieces that stay in its column, in order.
        for (const QString &part : series[0].partnerName->split(u' ')) {
            QVERIFY2(findWord(words, part), qPrintable(part));
        }
        const Word *stack = findWord(words, QStringLiteral("Stack"));
        QVERIFY(stack);
        QString longWord;
        for (const Word &w : words) {
            if (w.yMin > stack->yMin - 1 && std::abs(w.xMin - stack->xMin) < 1
                && QStringLiteral("Holzfeuchtemessungsprotokollierungsverfahren")
                       .startsWith(longWord + w.text)
                && !w.text.isEmpty() && longWord.size() < 44) {
                longWord += w.text;
            }
        }
        QCOMPARE(longWord, QStringLiteral("Holzfeuchtemessungsprotokollierungsverfahren"));
    }

    // A row taller than a page (120 lines of additional data) goes on over the next pages: every
    // line is drawn once, in order, inside the page area, never over the footer; the rows after
    // it follow.
    void tallRow_continuesOnNextPages()
    {
        QStringList lines;
        for (int i = 1; i <= 120; ++i) {
            lines << QStringLiteral("entry-%1").arg(i, 3, 10, QLatin1Char('0'));
        }
        Measurement tall = measurement(QStringLiteral("SN-TALL"), {log(1, 20, 10), log(2, 21, 11)});
        tall.additionalData = lines.join(u'\n');
        Fixture f;
        const PdfFile pdf(f.exportPdf({measurement(QStringLiteral("SN-0"), {log(1, 20, 10)}), tall,
                                       measurement(QStringLiteral("SN-AFTER"), {log(1, 22, 12)})}));
        verifySoundFile(pdf);
        const QList<QList<Word>> pages = pdf.pageWords();
        QVERIFY(pages.size() >= 2);
        QStringList seen;
        bool after = false;
        for (const QList<Word> &page : pages) {
            const Word *footer = findWord(page, QStringLiteral("Page:"));
            QVERIFY(footer);
            for (const Word &w : page) {
                if (w.text.startsWith(QStringLiteral("entry-"))) {
                    seen << w.text;
                }
                after = after || w.text == u"SN-AFTER";
                if (w.yMin >= footer->yMin - 1) {
                    continue; // the footer line itself
                }
                QVERIFY2(w.yMin >= 48 - 0.5, qPrintable(w.text));
                // The footer's divider lies between the content and the footer text.
                QVERIFY2(w.yMax <= footer->yMin - 8, qPrintable(w.text));
            }
        }
        QCOMPARE(seen, lines);
        QVERIFY(after);
    }

    // Free texts far beyond any real note (a run of 100,000 letters without a blank; a megabyte
    // of words in each of the two free-text cells) are laid out whole: every letter is in the
    // report, in order, and the rows after them follow.
    void hugeFreeText_exportedWhole_data()
    {
        QTest::addColumn<QString>("additionalData");
        QTest::addColumn<QString>("partnerName");
        QTest::newRow("100k letters without a blank") << scriptText(u'\u03b1', 100000) << QString();
        QTest::newRow("1 MB of words in two cells")
            << scriptText(u'\u03b1', 500000, 7) << scriptText(u'\u0430', 500000, 9);
    }
    void hugeFreeText_exportedWhole()
    {
        QFETCH(QString, additionalData);
        QFETCH(QString, partnerName);
        Measurement huge = measurement(QStringLiteral("SN-HUGE"), {log(1, 20, 10)});
        huge.additionalData = additionalData;
        if (!partnerName.isEmpty()) {
            huge.partnerName = partnerName;
        }
        Fixture f;
        const PdfFile pdf(finish(
            f.service.exportMeasurements({huge, measurement(QStringLiteral("SN-AFTER"), {log(1, 22, 12)})},
                                         std::nullopt, AppLocale::en)));
        QString report;
        QVERIFY2(pdf.structureIsSound(&report), qPrintable(report));
        const QString text = pdf.pageTexts().join(u'\n');
        QCOMPARE(lettersOf(text, u'\u03b1'), lettersOf(additionalData, u'\u03b1'));
        QCOMPARE(lettersOf(text, u'\u0430'), lettersOf(partnerName, u'\u0430'));
        QVERIFY(text.contains(QStringLiteral("SN-AFTER")));
    }

    // A word far longer than its column (and than the pieces the line breaker takes at a time)
    // is broken into lines that each fill the column, but its last: no line ends early inside
    // the word, and every letter is drawn once, in order.
    void longWord_everyLineButTheLastFillsTheColumn_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("one piece") << 1500;
        QTest::newRow("many pieces") << 9001;
    }
    void longWord_everyLineButTheLastFillsTheColumn()
    {
        QFETCH(int, length);
        const QString word(length, u'\u03b2');
        Measurement m = measurement(QStringLiteral("SN-WORD"), {log(1, 20, 10)});
        m.additionalData = word;
        Fixture f;
        const PdfFile pdf(f.exportPdf({m}, ada()));
        verifySoundFile(pdf);
        QStringList lines;
        for (const QList<Word> &page : pdf.pageWords()) {
            for (const Word &w : page) {
                if (w.text.contains(u'\u03b2')) {
                    lines.append(w.text);
                }
            }
        }
        QCOMPARE(lines.join(QString()), word);
        QVERIFY(lines.size() > 2);
        for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
            QVERIFY2(lines[i].size() == lines[0].size(),
                     qPrintable(QStringLiteral("line %1 of %2: %3 letters, the first has %4")
                                    .arg(i + 1)
                                    .arg(lines.size())
                                    .arg(lines[i].size())
                                    .arg(lines[0].size())));
        }
        QVERIFY(lines.last().size() <= lines[0].size());
    }

    // Many pictures that cannot be decoded are told in one notice that names the first ten.
    void manyUnreadablePictures_toldInOneNotice()
    {
        QList<Measurement> measurements;
        QStringList serials;
        for (int i = 1; i <= 12; ++i) {
            Measurement bad = measurement(QStringLiteral("SN-%1").arg(i), {log(1, 20, 10)});
            bad.imageInfo = ImageInfo {std::nullopt, QStringLiteral("x.jpg"), QStringLiteral("image/jpeg"),
                                       QByteArray("not a picture")};
            measurements.append(bad);
            // Each name is isolated, so that a direction mark in it ends with it.
            serials.append(u'\u2068' + bad.serialNumber + u'\u2069');
        }
        Fixture f;
        const ExportFile file = finish(f.service.exportFile(measurements, std::nullopt, AppLocale::en));
        QCOMPARE(
            file.notices,
            QStringList {QStringLiteral("The pictures of 12 measurements could not be read and were left "
                                        "out of the report: ")
                         + serials.mid(0, 10).join(QStringLiteral(", ")) + QStringLiteral(", ….")});
    }

    // A picture that cannot be decoded leaves its figure in place with a note, the other pictures
    // are drawn, and the export's notices name the measurement whose picture was left out.
    void unreadablePicture_leftOutWithNote_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("notice");
        QTest::newRow("English")
            << AppLocale::en << "Picture could not be read"
            << "The picture of measurement \u2068SN-BAD\u2069 could not be read and was left out of "
               "the report.";
        QTest::newRow("German")
            << AppLocale::de << "Bild konnte nicht gelesen werden"
            << "Das Bild der Messung \u2068SN-BAD\u2069 konnte nicht gelesen werden und fehlt im "
               "Bericht.";
    }
    void unreadablePicture_leftOutWithNote()
    {
        QFETCH(AppLocale, locale);
        QFETCH(QString, note);
        QFETCH(QString, notice);
        Measurement bad = measurement(QStringLiteral("SN-BAD"), {log(1, 20, 10)});
        bad.imageInfo = ImageInfo {std::nullopt, QStringLiteral("x.jpg"), QStringLiteral("image/jpeg"),
                                   QByteArray("not a picture")};
        Measurement good = measurement(QStringLiteral("SN-GOOD"), {log(1, 21, 11)});
        good.imageInfo = ImageInfo {std::nullopt, QStringLiteral("g.png"), QStringLiteral("image/png"),
                                    picture(QColor(0x2060C0), "PNG", QSize(200, 200))};
        Fixture f;
        const ExportFile file = finish(f.service.exportFile({bad, good}, std::nullopt, locale));
        QCOMPARE(file.notices, QStringList {notice});
        const PdfFile pdf(file.bytes);
        verifySoundFile(pdf);
        const QString text = pdf.pageTexts().join(u'\n');
        QVERIFY2(text.contains(note), qPrintable(text));
        const QString figure = locale == AppLocale::en ? QStringLiteral("Fig. ") : QStringLiteral("Abb. ");
        QVERIFY(text.contains(figure + u'1') && text.contains(figure + u'2'));
        // The good picture is drawn: its blue is on the last page.
        const QImage page = pdf.render(int(pdf.pageTexts().size()));
        bool blue = false;
        for (int y = 0; y < page.height() && !blue; y += 2) {
            for (int x = 0; x < page.width() && !blue; x += 2) {
                blue = near(page.pixelColor(x, y), QColor(0x2060C0), 12);
            }
        }
        QVERIFY(blue);
    }

    // Texts of several lines that differ only in their digits share one laid-out form: each
    // cell still shows its own digits, line under line in its column. The text read back is
    // the text given; the glyphs drawn are those of its digits ("888" takes a good deal more
    // ink than "111").
    void severalLines_showTheirOwnDigits()
    {
        QList<Measurement> series;
        for (int i = 0; i < 6; ++i) {
            Measurement m = measurement(QStringLiteral("SN-%1").arg(i), {log(1, 20 + i, 10)});
            m.additionalData
                = QStringLiteral("Stack %1\nboard %2").arg(i * 7).arg(QString(3, i % 2 ? u'8' : u'1'));
            m.partnerName = QStringLiteral("Yard %1\nGate %2").arg(90 - i).arg(i % 4);
            series.append(m);
        }
        Fixture f;
        const PdfFile pdf(f.exportPdf(series));
        verifySoundFile(pdf);
        const QList<Word> words = pdf.pageWords().value(0);
        const QImage page = pdf.render(1, 144);
        const double scale = page.width() / 595.28;
        auto ink = [&](const Word &w) {
            int dark = 0;
            for (int y = int(w.yMin * scale); y < int(w.yMax * scale); ++y) {
                for (int x = int(w.xMin * scale); x < int(w.xMax * scale); ++x) {
                    dark += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
                }
            }
            return dark;
        };
        QList<int> boardInk;
        for (int i = 0; i < 6; ++i) {
            const Word *stack = findWord(words, QStringLiteral("Stack"), i);
            const Word *board = findWord(words, QStringLiteral("board"), i);
            const Word *yard = findWord(words, QStringLiteral("Yard"), i);
            const Word *gate = findWord(words, QStringLiteral("Gate"), i);
            QVERIFY(stack && board && yard && gate);
            // The serial number stands in the middle of the two lines of its row.
            const double row = findWord(words, QStringLiteral("SN-%1").arg(i))->yMid();
            QVERIFY2(stack->yMid() < row && board->yMid() > row, qPrintable(QString::number(i)));
            QCOMPARE(rightNeighbour(words, *stack), QString::number(i * 7));
            QCOMPARE(rightNeighbour(words, *board), QString(3, i % 2 ? u'8' : u'1'));
            QCOMPARE(rightNeighbour(words, *yard), QString::number(90 - i));
            QCOMPARE(rightNeighbour(words, *gate), QString::number(i % 4));
            QVERIFY(board->yMin > stack->yMax - 1 && board->yMin < stack->yMax + 4);
            QCOMPARE(board->xMin, stack->xMin);
            QCOMPARE(gate->xMin, yard->xMin);
            const QString number = QString(3, i % 2 ? u'8' : u'1');
            const Word *digits = nullptr;
            for (const Word &w : words) {
                if (w.text == number && std::abs(w.yMid() - board->yMid()) < 2.5) {
                    digits = &w;
                }
            }
            QVERIFY(digits);
            boardInk.append(ink(*digits));
        }
        for (int i = 1; i < 6; i += 2) {
            QVERIFY2(boardInk[i] * 4 > boardInk[i - 1] * 5,
                     qPrintable(QStringLiteral("%1 / %2").arg(boardInk[i]).arg(boardInk[i - 1])));
        }
    }

    // A report over many pages loses no row, and every page carries its footer.
    void longReport_footerOnEveryPage()
    {
        QList<Measurement> measurements;
        for (int i = 0; i < 60; ++i) {
            QList<MeasurementLog> logs;
            for (int l = 1; l <= 8; ++l) {
                logs.append(log(l, 20 + l, 10 + i));
            }
            Measurement m = measurement(QStringLiteral("SN-%1").arg(i), logs);
            m.partnerName = QStringLiteral("Sawmill Brandt & Söhne");
            measurements.append(m);
        }
        Fixture f;
        const PdfFile pdf(f.exportPdf(measurements, ada()));
        verifySoundFile(pdf);
        const QStringList pages = pdf.pageTexts();
        QVERIFY(pages.size() > 5);
        int averages = 0;
        for (int p = 0; p < pages.size(); ++p) {
            const QStringList lines = pages[p].split(u'\n', Qt::SkipEmptyParts);
            QCOMPARE(lines.last().trimmed(), QStringLiteral("Page: %1/%2").arg(p + 1).arg(pages.size()));
            averages += int(pages[p].count(QStringLiteral("Average")));
        }
        QCOMPARE(averages, 60);
        QVERIFY(pages.last().contains(QStringLiteral("SN-59")));
        QVERIFY(pages.join(u'\n').contains(QStringLiteral("Sawmill Brandt & Söhne")));
    }
};

QTEST_MAIN(TestPdfMeasurementExportService)
#include "tst_pdf_measurement_export_service_impl.moc"
