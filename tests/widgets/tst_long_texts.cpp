// Texts from outside of any length in the places one line high (cloud series, Bluetooth devices,
// partner and user rows, table cells): each stays one line, cut with "…" to its place, and a
// direction override inside one field of a joined line never reorders the fields after it.
#include "screens/measurement_series_screen/blocs/fake_workspace_services.h"
#include "screens/measurement_series_screen/bluetooth_test_support.h"
#include "screens/measurement_series_screen/cloud_series_test_support.h"
#include "screens/measurement_series_screen/widgets/backend_source_dialog.h"
#include "screens/measurement_series_screen/widgets/bluetooth_source_dialog.h"
#include "screens/measurement_series_screen/widgets/measurement_table_fixture.h"
#include "screens/measurement_series_screen/widgets/measurement_tile.h"
#include "screens/measurement_series_screen/workspace_test_support.h"
#include "screens/partner_screen/widgets/partner_list_tile.h"
#include "screens/user_management_screen/widgets/user_list_tile.h"

#include "trovix_api/model/serializers.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>

using namespace std::chrono_literals;

namespace {

enum class Spot { cloudSeries, bluetoothDevice, partnerTitle, partnerSubtitle, userRow, tableCell };

// Over 3 million characters: wider than the text engine's widths can hold (about 33 million
// pixels), and far more than any line can show.
QString hugeText()
{
    return QString(3 * 1024 * 1024, QLatin1Char('W'));
}

// A megabyte of text with line breaks.
QString linesText()
{
    QString text;
    while (text.size() < 1024 * 1024) {
        text += QStringLiteral("Lot 4\nsecond line\r\n");
    }
    return text;
}

// What a line of the text looks like when it is not too long and has no line breaks.
QString plainStart(const QString &text)
{
    QString start = text.left(300);
    start.replace(QStringLiteral("\r\n"), QStringLiteral("  "));
    start.replace(QLatin1Char('\n'), QLatin1Char(' '));
    start.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return start;
}

// A partner with `text` as its name (title) or its street (subtitle).
Partner partnerWith(Spot place, const QString &text)
{
    Partner partner;
    partner.id = QStringLiteral("p1");
    partner.number = QStringLiteral("7");
    partner.name = place == Spot::partnerTitle ? text : QStringLiteral("Oak Ltd");
    partner.type = PartnerType::customer;
    partner.street = place == Spot::partnerSubtitle ? text : QStringLiteral("Main St 1");
    partner.city = QStringLiteral("Graz");
    return partner;
}

trovix::api::User userWithEmail(const QString &email)
{
    const nlohmann::ordered_json json {{"id", "u1"},
                                       {"active", true},
                                       {"email", email.toStdString()},
                                       {"role", "ROLE_TENANT_USER"},
                                       {"tenantId", "t1"},
                                       {"tenantName", "Acme"}};
    return trovix::api::Serializers::fromJsonText<trovix::api::User>(json.dump());
}

// A painted row of `place` showing `text`.
QImage paintedRow(Spot place, const QString &text)
{
    QFont font;
    font.setPixelSize(14);
    // Three rows high: the row in the middle, so that text outside it shows.
    const int rowHeight
        = place == Spot::tableCell ? int(MeasurementTile::titleHeight) : TwoLineListRow::height;
    QImage image(700, 3 * rowHeight, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QRect row(0, rowHeight, 700, rowHeight);
    switch (place) {
    case Spot::partnerTitle:
    case Spot::partnerSubtitle:
        PartnerListTile::paint(painter, row, partnerWith(place, text), font, QPalette(), false);
        break;
    case Spot::userRow:
        UserListTile::paint(painter, row, userWithEmail(text), font, false);
        break;
    case Spot::tableCell: {
        Measurement m = TableFixture::measurement(3, 2);
        m.additionalData = text;
        const std::vector<std::pair<MeasurementColumn, double>> widths {
            {MeasurementColumn::serialNumber, 120},
            {MeasurementColumn::additionalData, 300},
            {MeasurementColumn::sensor, 200}};
        MeasurementTile::paintTitle(painter, QPointF(0, rowHeight), 700, m, widths, {}, AppLocale::en, font);
        break;
    }
    case Spot::cloudSeries:
    case Spot::bluetoothDevice:
        break;
    }
    return image;
}

// The x positions of the characters of `part` (its first occurrence) in `line` laid out as one
// line.
QList<double> positionsOf(const QString &line, const QString &part)
{
    QTextLayout layout(line, QFont());
    layout.beginLayout();
    const QTextLine textLine = layout.createLine();
    layout.endLayout();
    const qsizetype start = line.indexOf(part);
    QList<double> xs;
    for (qsizetype i = start; i >= 0 && i < start + part.size(); ++i) {
        xs.append(textLine.cursorToX(int(i)));
    }
    return xs;
}

QString visible(QString text)
{
    return text.remove(QChar(0x2068)).remove(QChar(0x2069));
}

} // namespace

Q_DECLARE_METATYPE(Spot)

class TestLongTexts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initEnvironment(); }

    void longText_staysOneLineCutToItsPlace_data()
    {
        QTest::addColumn<Spot>("place");
        QTest::addColumn<QString>("text");
        const QList<std::pair<const char *, Spot>> places {
            {"cloud series", Spot::cloudSeries},   {"Bluetooth device", Spot::bluetoothDevice},
            {"partner title", Spot::partnerTitle}, {"partner address", Spot::partnerSubtitle},
            {"user row", Spot::userRow},           {"table cell", Spot::tableCell},
        };
        for (const auto &[name, place] : places) {
            QTest::addRow("%s, 3 MB", name) << place << hugeText();
            QTest::addRow("%s, 1 MB of lines", name) << place << linesText();
        }
    }
    void longText_staysOneLineCutToItsPlace()
    {
        QFETCH(Spot, place);
        QFETCH(QString, text);
        switch (place) {
        case Spot::cloudSeries: {
            auto repository = std::make_shared<FakeMeasurementSeriesRepository>();
            repository->seriesPage = seriesPageNamed({text, QStringLiteral("Short")});
            BackendSourceDialog dialog(new BackendSourceCubit(repository));
            dialog.show();
            QTRY_COMPARE(dialog.content(), BackendSourceDialog::Content::list);
            QListWidget *list = dialog.seriesList();
            QCOMPARE(list->count(), 2);
            auto *name = list->itemWidget(list->item(0))->findChild<QLabel *>(QStringLiteral("seriesName"));
            QTRY_VERIFY(name->text().endsWith(QChar(0x2026)));
            QVERIFY(name->text().size() < 1000);
            QVERIFY(!name->text().contains(QLatin1Char('\n')));
            QVERIFY(plainStart(text).startsWith(name->text().chopped(1)));
            // One line high, as high as a short name's row, within the list's width.
            QCOMPARE(list->visualItemRect(list->item(0)).height(),
                     list->visualItemRect(list->item(1)).height());
            QVERIFY(name->height() < 2 * name->fontMetrics().height());
            QVERIFY(list->visualItemRect(list->item(0)).width() <= list->viewport()->width());
            QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
            QVERIFY(dialog.width() < 600);
            break;
        }
        case Spot::bluetoothDevice: {
            auto central = std::make_shared<GatedBleCentral>();
            auto *cubit = new BluetoothDiscoverCubit(central, meterService());
            BluetoothSourceDialog dialog(cubit);
            dialog.show();
            QTRY_COMPARE(dialog.content(), BluetoothSourceDialog::Content::list);
            central->discover(discovery(text, 1, 2, 3));
            central->discover(discovery(QStringLiteral("Short"), 4, 5, 6));
            QListWidget *list = dialog.deviceList();
            QTRY_COMPARE(list->count(), 2);
            QVERIFY(list->item(0)->text().size() < 5000);
            QVERIFY(!list->item(0)->text().contains(QLatin1Char('\n')));
            QVERIFY(list->item(0)->text().endsWith(QStringLiteral(" (030201)")));
            QCOMPARE(list->visualItemRect(list->item(0)).height(),
                     list->visualItemRect(list->item(1)).height());
            QVERIFY(list->visualItemRect(list->item(0)).width() <= list->viewport()->width());
            QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
            QVERIFY(dialog.width() < 600);
            break;
        }
        case Spot::partnerTitle:
        case Spot::partnerSubtitle:
        case Spot::userRow:
        case Spot::tableCell: {
            // Painted exactly like the first few hundred characters of the text on one line: cut
            // with "…" where the place ends, nothing above or below the row.
            const QImage shown = paintedRow(place, text);
            const QImage expected = paintedRow(place, plainStart(text));
            QVERIFY(shown == expected);
            const QImage empty = paintedRow(place, QString());
            QVERIFY(shown != empty);
            break;
        }
        }
    }

    // Each field joined into one line is isolated: an override in it reverses that field alone.
    void joinedLine_overrideStaysInItsField_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("after");
        const QString rlo = QStringLiteral("\u202E");
        const QString pdi = QStringLiteral("\u2069");
        Partner partner;
        partner.number = rlo + QStringLiteral("K-12");
        partner.name = QStringLiteral("Oak Ltd");
        partner.type = PartnerType::customer;
        partner.street = rlo + QStringLiteral("Main St 1");
        partner.zip = QStringLiteral("8010");
        partner.city = QStringLiteral("Graz");
        QTest::newRow("partner title") << PartnerListTile::title(partner) << rlo + "K-12 - Oak Ltd"
                                       << "Oak Ltd";
        QTest::newRow("partner address")
            << PartnerListTile::subtitle(partner) << "Customer | " + rlo + "Main St 1, 8010 Graz"
            << "Graz";
        // A stray end of isolate in the field cannot end the field's isolation early.
        Partner stray = partner;
        stray.street = pdi + rlo + QStringLiteral("Main St 1");
        QTest::newRow("partner address with a stray end of isolate")
            << PartnerListTile::subtitle(stray) << "Customer | " + rlo + "Main St 1, 8010 Graz"
            << "Graz";
        QTest::newRow("Bluetooth device")
            << BluetoothSourceDialog::rowText(discovery(rlo + QStringLiteral("Meter"), 0xaa, 0xbb, 0xcc))
            << rlo + "Meter (CCBBAA)"
            << "CCBBAA";
    }
    void joinedLine_overrideStaysInItsField()
    {
        QFETCH(QString, line);
        QFETCH(QString, shown);
        QFETCH(QString, after);
        QCOMPARE(visible(line), shown);
        const QList<double> xs = positionsOf(line, after);
        QCOMPARE(xs.size(), after.size());
        for (qsizetype i = 1; i < xs.size(); ++i) {
            QVERIFY2(xs[i] > xs[i - 1],
                     qPrintable(QStringLiteral("\"%1\" does not read left to right").arg(after)));
        }
    }
};

QTEST_MAIN(TestLongTexts)
#include "tst_long_texts.moc"
