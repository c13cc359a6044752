// ctest: tz-berlin
// ctest: timeout=300
#include "services/impl/excel_measurement_export_service_impl.h"
#include "services/impl/export_test_support.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <utility>

using namespace exporttest;

namespace {

// What one cell must hold: its value (an invalid QVariant for an empty cell) and its look, as
// "bold", an alignment and the thin border sides ("tblr").
struct Expect
{
    // Cell reference such as "B7", used as the key into the dumped sheet's "cells" object.
    const char *cell;
    // An invalid QVariant demands a null or absent value, a QString demands a string, and anything
    // else a number; an Int also demands that the dump reports the type "int".
    QVariant value;
    // Comma-separated parts: "bold", at most one alignment, and any other part taken as the exact
    // border string. So "b" means a bottom border only, and the empty default means not bold, no
    // alignment and no border.
    const char *look = "";
};

// Runs the export to completion through finish, so an error the task ends with is rethrown here
// and fails the calling test.
QByteArray exportWorkbook(const QList<Measurement> &measurements, AppLocale locale = AppLocale::en)
{
    ExcelMeasurementExportServiceImpl service;
    return finish(service.exportMeasurements(measurements, std::nullopt, locale));
}

// Only the listed cells are checked; any other cell in the sheet may hold anything. A cell missing
// from the dump reads as an empty object, which passes only an `empty` expectation with no look.
void verifyCells(const QJsonObject &sheet, const QList<Expect> &expectations)
{
    const QJsonObject cells = sheet.value(QStringLiteral("cells")).toObject();
    for (const Expect &e : expectations) {
        const QJsonObject cell = cells.value(QLatin1String(e.cell)).toObject();
        const QJsonValue value = cell.value(QStringLiteral("value"));
        // Failure message: the cell name followed by the cell's whole JSON, so a failing check
        // shows what the dump actually held.
        const QByteArray where
            = QByteArray(e.cell) + ": " + QJsonDocument(cell).toJson(QJsonDocument::Compact);
        if (!e.value.isValid()) {
            // Undefined covers both a cell absent from the dump and a cell without a "value" key.
            QVERIFY2(value.isNull() || value.isUndefined(), where.constData());
        } else if (e.value.typeId() == QMetaType::QString) {
            QVERIFY2(value.isString(), where.constData());
            QCOMPARE(value.toString(), e.value.toString());
        } else {
            // Doubles go through QCOMPARE's fuzzy comparison, so 13.3 matches a stored 13.3
            // written in its shortest form.
            QVERIFY2(value.isDouble(), where.constData());
            QCOMPARE(value.toDouble(), e.value.toDouble());
            // Only integer expectations check the type: {"D5", 3} needs "int", while {"E4", 23.0}
            // accepts any numeric type.
            if (e.value.typeId() == QMetaType::Int) {
                QVERIFY2(cell.value(QStringLiteral("type")).toString() == u"int", where.constData());
            }
        }
        // Example: "bold,center,tblr" gives bold true, align "center" and border "tblr"; "center"
        // alone gives bold false and an empty border.
        const QStringList look = QString::fromLatin1(e.look).split(u',', Qt::SkipEmptyParts);
        QVERIFY2(cell.value(QStringLiteral("bold")).toBool() == look.contains(u"bold"), where.constData());
        QString align;
        QString border;
        // If a look held two alignments or two border parts, the last one would win.
        for (const QString &part : look) {
            if (part == u"left" || part == u"right" || part == u"center") {
                align = part;
            } else if (part != u"bold") {
                border = part;
            }
        }
        // With no alignment in the look, the cell's align must be missing or the empty string,
        // because toString() turns both into "".
        QVERIFY2(cell.value(QStringLiteral("align")).toString() == align, where.constData());
        QVERIFY2(cell.value(QStringLiteral("border")).toString() == border, where.constData());
    }
}

QStringList mergedRanges(const QJsonObject &sheet)
{
    // A missing "merged" key yields an empty list, and the comparison keeps the order of the dump.
    return sheet.value(QStringLiteral("merged")).toVariant().toStringList();
}

// Default-constructed and therefore invalid; it stands for "this cell holds nothing".
const QVariant empty;

} // namespace

class TestExcelMeasurementExportService : public QObject
{
    Q_OBJECT
private slots:
    // QTRY_VERIFY processes events while it polls, so the German texts finish loading before any
    // test runs. The locale then goes back to English for tests that do not pass one.
    void initTestCase()
    {
        LocaleSettings::instance().setLocale(AppLocale::de);
        QTRY_VERIFY(LocaleSettings::instance().isLoaded(AppLocale::de));
        LocaleSettings::instance().setLocale(AppLocale::en);
    }

    // Each row gives how many measurements to export, the locale, and the expected sheet names in
    // order.
    void sheetNames_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QStringList>("names");
        // With nothing to export the workbook still has one sheet, under the default name and with
        // no cells.
        QTest::newRow("none: the empty default sheet") << 0 << AppLocale::en << QStringList {"Sheet1"};
        QTest::newRow("two, English") << 2 << AppLocale::en << QStringList {"Measurement 1", "Measurement 2"};
        QTest::newRow("three, German")
            << 3 << AppLocale::de << QStringList {"Messung 1", "Messung 2", "Messung 3"};
    }
    void sheetNames()
    {
        QFETCH(int, count);
        QFETCH(AppLocale, locale);
        QFETCH(QStringList, names);
        QList<Measurement> measurements;
        for (int i = 0; i < count; ++i) {
            // Every measurement gets one log; the expected names follow the position in the list,
            // not the serial number.
            measurements.append(measurement(QStringLiteral("SN-%1").arg(i), {log(1, 20, 10)}));
        }
        const XlsxFile workbook(exportWorkbook(measurements, locale));
        QCOMPARE(workbook.sheetNames(), names);
        if (count == 0) {
            QVERIFY(workbook.sheet(0).value(QStringLiteral("cells")).toObject().isEmpty());
        }
    }

    // A sheet with both optional columns: data area, statistics, log head, unit row and logs.
    void sheetWithBulkAndAtro()
    {
        // A bulk value without a bulk unit makes both unit cells (F1 and F8) read "?".
        MeasurementLog first = log(1, 21.5, 12.25);
        first.bulk = 400; // no bulk unit anywhere: "?"
        MeasurementLog second = log(2, 22.5, 14.75);
        // A log without a time stamp shows "-" in its time cell (C10).
        second.timestamp.reset();
        // Only this log has an atro value, so G5 counts 1 and G2 holds 18.5 with no min or max.
        second.atro = 18.5;
        second.atroUnit = Unit::mjPerCubicMeter;
        // Bulk averages (400 + 410.5) / 2 = 405.25, written as 405.3. Moisture averages (12.25 +
        // 14.75 + 13) / 3, about 13.33, written as 13.3.
        MeasurementLog third = log(3, 23.0, 13.0);
        third.bulk = 410.5;
        Measurement m = measurement(QStringLiteral("SN-1"), {first, second, third});

        const XlsxFile workbook(exportWorkbook({m}));
        const QJsonObject sheet = workbook.sheet(0);
        // The label column B is merged with C in the five data rows and in the log head row 7; row
        // 6 stays unmerged as a spacer.
        QCOMPARE(mergedRanges(sheet), (QStringList {"B1:C1", "B2:C2", "B3:C3", "B4:C4", "B5:C5", "B7:C7"}));
        verifyCells(sheet,
                    {
                        {"A1", "Additional data", "right"},
                        {"A2", "Calibration", "right"},
                        {"A3", "Sensor", "right"},
                        {"A4", "Start", "right"},
                        {"A5", "End", "right"},
                        {"B1", empty, "b"},
                        {"B2", "Spruce", "b"},
                        {"B3", "Pin 2", "b"},
                        {"B4", "3/5/2025 09:00:00", "b"},
                        {"B5", "3/5/2025 09:30:00", "b"},
                        // Moisture, temperature, bulk, atro; the average rounded, the
                        // extremes as they are, the count of logs with a value.
                        {"D1", "%", "bold,center"},
                        {"D2", 13.3, "center"},
                        {"D3", 12.25, "center"},
                        {"D4", 14.75, "center"},
                        {"D5", 3, "center"},
                        {"E1", "°C", "bold,center"},
                        {"E2", 22.3, "center"},
                        {"E3", 21.5, "center"},
                        {"E4", 23.0, "center"},
                        {"E5", 3, "center"},
                        {"F1", "?", "bold,center"},
                        {"F2", 405.3, "center"},
                        {"F3", 400.0, "center"},
                        {"F4", 410.5, "center"},
                        {"F5", 2, "center"},
                        {"G1", "MJ/m³", "bold,center"},
                        {"G2", 18.5, "center"},
                        {"G5", 1, "center"},
                        {"H1", "Unit", "bold,left"},
                        {"H2", "Average", "bold,left"},
                        {"H3", "Min", "bold,left"},
                        {"H4", "Max", "bold,left"},
                        {"H5", "Log count", "bold,left"},
                        {"A6", empty},
                        {"D6", empty},
                        {"B7", "Logs", "bold,center,tblr"},
                        {"D7", "Moisture", "bold,center,tblr"},
                        {"E7", "Temperature", "bold,center,tblr"},
                        {"F7", "Bulk", "bold,center,tblr"},
                        {"G7", "Atro/Heating value", "bold,center,tblr"},
                        {"H7", empty},
                        {"B8", "Pos", "center,tblr"},
                        {"C8", "Time", "center,tblr"},
                        {"D8", "%", "center,tblr"},
                        {"E8", "°C", "center,tblr"},
                        {"F8", "?", "center,tblr"},
                        {"G8", "MJ/m³", "center,tblr"},
                        {"B9", 1, "center"},
                        {"C9", "3/5/2025 09:01:30", "center"},
                        {"D9", 12.25, "center"},
                        {"E9", 21.5, "center"},
                        {"F9", 400.0, "center"},
                        {"G9", empty},
                        // A log with an atro value but no bulk value, and no time stamp.
                        {"B10", 2, "center"},
                        {"C10", "-", "center"},
                        {"F10", empty},
                        {"G10", 18.5, "center"},
                        {"B11", 3, "center"},
                        {"F11", 410.5, "center"},
                        {"A12", empty},
                        {"B12", empty},
                    });
        // Columns A and C to G are 18 characters wide (Excel's stored width adds its padding),
        // B keeps the default.
        const QJsonObject widths = sheet.value(QStringLiteral("widths")).toObject();
        // Each listed column must store 18.7109375 within 1e-6; B and H must have no stored width
        // at all.
        for (const char *column : {"A", "C", "D", "E", "F", "G"}) {
            QVERIFY2(std::abs(widths.value(QLatin1String(column)).toDouble() - 18.7109375) < 1e-6, column);
        }
        QVERIFY(!widths.contains(QStringLiteral("B")));
        QVERIFY(!widths.contains(QStringLiteral("H")));
    }

    // Without bulk and atro values the labels stand in F and the log table ends at E; each
    // sheet decides for itself. German texts and dates.
    void sheetWithoutOptionalColumns_german()
    {
        // Two logs with only moisture and temperature, so the statistics columns end at E and the
        // labels move to F. Averages: (10 + 11) / 2 = 10.5 and (20 + 21) / 2 = 20.5.
        Measurement plain = measurement(QStringLiteral("SN-1"), {log(1, 20.0, 10.0), log(2, 21.0, 11.0)});
        plain.additionalData = QStringLiteral("Stack 4, north");
        // The second measurement has a bulk value, so only its sheet gets column F and has its
        // labels in G. This shows that each sheet lays out its columns for itself.
        MeasurementLog withBulk = log(1, 20.0, 10.0);
        withBulk.bulk = 5;
        withBulk.bulkUnit = Unit::kgPerCubicMeter;
        const Measurement other = measurement(QStringLiteral("SN-2"), {withBulk});

        // German output also changes the date form, from "3/5/2025" to "5.3.2025".
        const XlsxFile workbook(exportWorkbook({plain, other}, AppLocale::de));
        QCOMPARE(workbook.sheetNames(), (QStringList {"Messung 1", "Messung 2"}));
        verifyCells(workbook.sheet(0),
                    {
                        {"A1", "Zusatzinformationen", "right"},
                        {"A2", "Kennlinie", "right"},
                        {"A5", "Ende", "right"},
                        {"B1", "Stack 4, north", "b"},
                        {"B4", "5.3.2025 09:00:00", "b"},
                        {"D2", 10.5, "center"},
                        {"E2", 20.5, "center"},
                        {"F1", "Einheit", "bold,left"},
                        {"F2", "Durchschnitt", "bold,left"},
                        {"F5", "Anzahl Logs", "bold,left"},
                        {"G1", empty},
                        {"D7", "Feuchte", "bold,center,tblr"},
                        {"E7", "Temperatur", "bold,center,tblr"},
                        {"F7", empty},
                        {"C8", "Zeit", "center,tblr"},
                        {"C9", "5.3.2025 09:01:30", "center"},
                        {"E10", 21.0, "center"},
                        {"F10", empty},
                    });
        // Sheet two: the bulk column carries its real unit, and the labels sit one column further
        // right than on sheet one.
        verifyCells(workbook.sheet(1),
                    {
                        {"F1", "kg/m³", "bold,center"},
                        {"F7", "Bulk", "bold,center,tblr"},
                        {"F8", "kg/m³", "center,tblr"},
                        {"F9", 5.0, "center"},
                        {"G1", "Einheit", "bold,left"},
                    });
    }

    // Spreadsheet readers refuse infinite and NaN numbers: such values, and statistics that come
    // out non-finite, leave their cells empty, as missing values do.
    void nonFiniteValues_leaveCellsEmpty()
    {
        // Moisture is infinite in log 1. Its average (D2) and maximum (D4) come out non-finite and
        // stay empty, while the minimum of infinity and 11 is 11. D5 still counts both logs.
        QList<MeasurementLog> logs {log(1, 20.0, std::numeric_limits<double>::infinity()),
                                    log(2, 21.0, 11.0)};
        // Negative infinity for bulk and NaN for atro, both with units, so columns F and G appear.
        // Their averages (F2, G2) stay empty, and F5 counts the one log with bulk.
        logs[1].bulk = -std::numeric_limits<double>::infinity();
        logs[1].bulkUnit = Unit::kgPerCubicMeter;
        logs[1].atro = std::numeric_limits<double>::quiet_NaN();
        logs[1].atroUnit = Unit::mjPerCubicMeter;
        const QByteArray bytes = exportWorkbook({measurement(QStringLiteral("SN-1"), logs)});

        // The raw bytes are also written out so their worksheet XML can be searched directly,
        // without openpyxl's reading.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("raw.xlsx"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // Counts the <v> elements in all worksheet parts whose text contains INF, NAN, inf or nan;
        // the expected count is zero.
        const ToolResult raw = runTool(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import re, sys, zipfile\n"
                            "z = zipfile.ZipFile(sys.argv[1])\n"
                            "print(sum(len(re.findall(rb'<v>[^<]*(?:INF|NAN|inf|nan)', z.read(n)))\n"
                            "          for n in z.namelist() if n.startswith('xl/worksheets/')))"),
             path});
        QCOMPARE(raw.exitCode, 0);
        QCOMPARE(raw.out.trimmed(), QByteArray("0"));

        // Only after the raw check are the bytes read back through openpyxl, to check which cells
        // stay empty.
        const XlsxFile workbook(bytes);
        verifyCells(workbook.sheet(0),
                    {
                        {"D2", empty},
                        {"D3", 11.0, "center"},
                        {"D4", empty},
                        {"D5", 2, "center"},
                        {"E2", 20.5, "center"},
                        {"F2", empty},
                        {"F5", 1, "center"},
                        {"G2", empty},
                        {"D9", empty},
                        {"D10", 11.0, "center"},
                        {"F10", empty},
                        {"G10", empty},
                        {"E10", 21.0, "center"},
                    });
    }

    // Texts go into their cells whole where a cell can hold them: characters that no sheet holds
    // are dropped (never the rest of the text), other control characters are escaped;
    // a text longer than a cell holds is cut to the limit with an ellipsis, and the export says
    // so once.
    void texts_keptOrShortened_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("shortened");
        // One U+0000 character, which QStringLiteral cannot embed in the middle of a literal.
        const QString nul(1, QChar(0));
        QTest::newRow("U+0000 dropped")
            << QStringLiteral("ab") + nul + QStringLiteral("cd") << QStringLiteral("abcd") << false;
        QTest::newRow("U+FFFE and U+FFFF dropped")
            << QStringLiteral("a\uFFFEb\uFFFF") << QStringLiteral("ab") << false;
        // Kept in the sheet's own escaped form, which spreadsheet programs show as the characters.
        QTest::newRow("control characters escaped")
            << QStringLiteral("a\u0001b\tc\u001Fd") << QStringLiteral("a\u0001b\tc\u001Fd") << false;
        // A text that looks like that form reads back as it stands, not as the character.
        QTest::newRow("literal escape") << QStringLiteral("_x0041_") << QStringLiteral("_x0041_") << false;
        QTest::newRow("literal escapes in a row") << QStringLiteral("a_x0041__x00e9_b_x005F_")
                                                  << QStringLiteral("a_x0041__x00e9_b_x005F_") << false;
        QTest::newRow("literal escape beside a control character")
            << QStringLiteral("\u0001_x0001_") << QStringLiteral("\u0001_x0001_") << false;
        QTest::newRow("no escape") << QStringLiteral("_x004_ _X0041_ _x00G1_ _x0041")
                                   << QStringLiteral("_x004_ _X0041_ _x00G1_ _x0041") << false;
        // 32767 characters fit a cell exactly and come back unchanged, with no notice.
        QTest::newRow("as long as a cell holds") << QString(32767, u'x') << QString(32767, u'x') << false;
        // A 40000-character text becomes 32766 characters plus the ellipsis, 32767 in all.
        QTest::newRow("longer than a cell holds")
            << QString(40000, u'y') << QString(32766, u'y') + u'\u2026' << true;
        // The emoji takes two UTF-16 units at positions 32766 and 32767. Cutting at 32766 would
        // split the pair, so the cut falls before it: 32765 characters plus the ellipsis.
        QTest::newRow("cut before a surrogate pair")
            << QString(32765, u'z') + QStringLiteral("\U0001F600tail") << QString(32765, u'z') + u'\u2026'
            << true;
    }
    void texts_keptOrShortened()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(bool, shortened);
        // The same text goes into three cells over two sheets (B1 and B2 of sheet 0, B1 of sheet
        // 1), yet at most one notice must come back.
        Measurement a = measurement(QStringLiteral("SN-1"), {log(1, 20, 10)});
        a.additionalData = text;
        a.calibration = text;
        Measurement b = measurement(QStringLiteral("SN-2"), {log(1, 21, 11)});
        b.additionalData = text;
        ExcelMeasurementExportServiceImpl service;
        // exportFile returns the bytes together with the notices, unlike exportMeasurements.
        const ExportFile file = finish(service.exportFile({a, b}, std::nullopt, AppLocale::en));
        QCOMPARE(file.notices,
                 shortened ? QStringList {QStringLiteral(
                     "A text was longer than a workbook cell holds and was shortened.")}
                           : QStringList());
        const XlsxFile workbook(file.bytes);
        // Each pair names a sheet index and a cell; all three cells must read back exactly as
        // `expected`.
        for (const auto &[sheet, cell] : {std::pair {0, "B1"}, {0, "B2"}, {1, "B1"}}) {
            const QString value
                = workbook.sheet(sheet)[QStringLiteral("cells")][QLatin1String(cell)][QStringLiteral("value")]
                      .toString();
            QVERIFY2(value == expected,
                     qPrintable(QStringLiteral("%1 of sheet %2: %3 characters")
                                    .arg(QLatin1String(cell))
                                    .arg(sheet)
                                    .arg(value.size())));
        }
        // A second export on the same service must report its own notice count: one only when its
        // own text was cut, none carried over from the first export.
        QCOMPARE(finish(service.exportFile({b}, std::nullopt, AppLocale::de)).notices.size(),
                 shortened ? 1 : 0);
    }

    // Numbers go into the sheet with the writer's 16 significant digits and read back as finite
    // numbers: a value whose 16 digits would round up past the largest finite value is written
    // rounded toward zero in its 16th digit.
    void numbers_readBackFinite()
    {
        // Written with 16 digits, the largest finite double would round up past itself and read
        // back as infinity, so the expected value ends in 315.
        const double max = std::numeric_limits<double>::max();
        // Each pair is a value to write and the number that must read back, e.g. 0.1 + 0.2 reads
        // back as 0.3 and the denormal minimum survives unchanged.
        const std::pair<double, double> values[]
            = {{max, 1.797693134862315e308},
               {-max, -1.797693134862315e308},
               {std::nextafter(max, 0.0), 1.797693134862315e308},
               {1.7976931348623e308, 1.7976931348623e308},
               {1.797693134862315e308, 1.797693134862315e308},
               {0.1 + 0.2, 0.3},
               {-1.2345678901234567e-300, -1.234567890123457e-300},
               {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::denorm_min()},
               {9007199254740994.0, 9007199254740994.0},
               {12.5, 12.5}};
        QList<MeasurementLog> logs;
        // Each value is the temperature of one log, with moisture fixed at 10, so the values land
        // in column E from row 9 down.
        for (int i = 0; i < int(std::size(values)); ++i) {
            logs.append(log(i + 1, values[i].first, 10));
        }
        const XlsxFile workbook(exportWorkbook({measurement(QStringLiteral("SN-1"), logs)}));
        const QJsonObject cells = workbook.sheet(0)[QStringLiteral("cells")].toObject();
        for (int i = 0; i < int(std::size(values)); ++i) {
            const QString name = QStringLiteral("E%1").arg(9 + i);
            const QJsonValue value = cells[name][QStringLiteral("value")];
            QVERIFY2(value.isDouble() && value.toDouble() == values[i].second,
                     qPrintable(name + QStringLiteral(": ") + QString::number(value.toDouble(), 'g', 17)));
        }
        // The statistics too: the maximum and the minimum of the column.
        QCOMPARE(cells[QStringLiteral("E4")][QStringLiteral("value")].toDouble(), 1.797693134862315e308);
        // The column minimum is -max, which must come back rounded toward zero in the same way as
        // the log cell.
        QCOMPARE(cells[QStringLiteral("E3")][QStringLiteral("value")].toDouble(), -1.797693134862315e308);
    }

    // The first measurement can be exported, but the one without logs makes the whole export fail.
    // The message names its serial between the Unicode isolate marks U+2068 and U+2069.
    void measurementWithoutLogs_fails()
    {
        Measurement m = measurement(QStringLiteral("SN-9"), {});
        ExcelMeasurementExportServiceImpl service;
        QCOMPARE(
            failureOf(service.exportMeasurements({measurement(QStringLiteral("SN-1"), {log(1, 20, 10)}), m},
                                                 std::nullopt, AppLocale::en)),
            QStringLiteral("Measurement \u2068SN-9\u2069 has no logs to export"));
    }
};

// A QCoreApplication without GUI is enough; it supplies the event loop that finish and QTRY_VERIFY
// drive.
QTEST_GUILESS_MAIN(TestExcelMeasurementExportService)
#include "tst_excel_measurement_export_service_impl.moc"
