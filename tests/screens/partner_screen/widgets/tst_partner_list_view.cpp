#include "i18n/strings.h"
#include "screens/partner_screen/widgets/partner_list_tile.h"
#include "screens/partner_screen/widgets/partner_list_view.h"

#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// `count` partners with names and streets long enough to be cut in a list 400 to 1000 px wide;
// every third one has a Hebrew street, so that some lines mix directions.
QList<Partner> longPartners(int count)
{
    QList<Partner> partners;
    for (int i = 1; i <= count; ++i) {
        Partner partner;
        partner.id = QStringLiteral("p%1").arg(i);
        partner.number = QString::number(i);
        partner.name = QStringLiteral("Timber trader and sawmill of the northern valleys and the eastern "
                                      "hills, wholesale and retail, branch %1")
                           .arg(i);
        partner.type = i % 2 ? PartnerType::customer : PartnerType::supplier;
        partner.street = i % 3 == 0 ? QStringLiteral("רחוב הנמל %1").arg(i)
                                    : QStringLiteral("Long industrial estate road number %1").arg(i);
        partner.zip = QStringLiteral("8010");
        partner.city = QStringLiteral("Graz");
        partners.append(partner);
    }
    return partners;
}

// A partner list of its own window, shown. Unless `focusable`, it never takes the focus, so
// that no row is shaded as the keyboard's.
struct ShownList
{
    PartnerListView view;
    ShownList(const QList<Partner> &partners, int width, const QFont *font = nullptr, bool focusable = false)
    {
        if (!focusable) {
            view.setFocusPolicy(Qt::NoFocus);
        }
        if (font) {
            view.setFont(*font);
        }
        view.resize(width, 360);
        view.setPartners(partners);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
    QImage picture() { return view.viewport()->grab().toImage(); }
};

enum class ListChange { narrower, wider, partnerEdited, partnerInserted, fontChanged, languageChanged };

} // namespace

Q_DECLARE_METATYPE(ListChange)

class TestPartnerListView : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        LocaleSettings::instance().setLocale(AppLocale::en);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::en);
    }

    void keptRows_paintAsAListMadeAnew_data()
    {
        QTest::addColumn<ListChange>("change");
        QTest::newRow("narrower") << ListChange::narrower;
        QTest::newRow("wider") << ListChange::wider;
        QTest::newRow("a partner edited") << ListChange::partnerEdited;
        QTest::newRow("a partner inserted at the top") << ListChange::partnerInserted;
        QTest::newRow("another font") << ListChange::fontChanged;
        QTest::newRow("another language") << ListChange::languageChanged;
    }
    // After a change of width, data, font or language the rows on screen show what a list made
    // anew in that state shows: no row keeps texts cut or shaped for what was before.
    void keptRows_paintAsAListMadeAnew()
    {
        QFETCH(ListChange, change);
        QList<Partner> partners = longPartners(40);
        ShownList shown(partners, 700);
        const QImage before = shown.picture();

        int width = 700;
        QFont font = shown.view.font();
        switch (change) {
        case ListChange::narrower:
            width = 430;
            break;
        case ListChange::wider:
            width = 1000;
            break;
        case ListChange::partnerEdited:
            partners[1].name = QStringLiteral("Oak");
            shown.view.setPartners(partners);
            break;
        case ListChange::partnerInserted:
            partners.prepend(longPartners(50).last());
            shown.view.setPartners(partners);
            break;
        case ListChange::fontChanged:
            font.setBold(true);
            shown.view.setFont(font);
            break;
        case ListChange::languageChanged:
            LocaleSettings::instance().setLocale(AppLocale::de);
            QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::de);
            break;
        }
        shown.view.resize(width, 360);
        QTRY_COMPARE(shown.view.width(), width);
        const QImage after = shown.picture();
        QVERIFY(after != before);

        ShownList fresh(partners, width, &font);
        QCOMPARE(after, fresh.picture());
    }

    void keptLayout_paintsAsTheRowDoes_data()
    {
        QTest::addColumn<Partner>("partner");
        QTest::addColumn<int>("width");
        const QList<Partner> partners = longPartners(3);
        Partner shortOne;
        shortOne.id = QStringLiteral("s");
        shortOne.number = QStringLiteral("7");
        shortOne.name = QStringLiteral("Oak Ltd");
        Partner overriding = partners[0];
        overriding.name = QString(QChar(0x202E)) + QStringLiteral("Oak Ltd");
        QTest::newRow("fits") << shortOne << 700;
        QTest::newRow("cut") << partners[0] << 700;
        QTest::newRow("cut narrow") << partners[1] << 300;
        QTest::newRow("mixed directions") << partners[2] << 900;
        QTest::newRow("direction override in a field") << overriding << 1200;
        QTest::newRow("wider than any text") << partners[0] << 3000;
    }
    // A row painted from its kept layout looks as the row painted straight from its partner.
    void keptLayout_paintsAsTheRowDoes()
    {
        QFETCH(Partner, partner);
        QFETCH(int, width);
        QFont font;
        font.setPixelSize(14);
        const QRect row(0, PartnerListTile::height, width, PartnerListTile::height);
        QImage direct(width, 3 * PartnerListTile::height, QImage::Format_ARGB32_Premultiplied);
        direct.fill(Qt::white);
        QImage kept = direct;
        {
            QPainter painter(&direct);
            PartnerListTile::paint(painter, row, partner, font, QPalette(), true);
        }
        {
            QPainter painter(&kept);
            PartnerListTile::paint(painter, row, PartnerListTile::layout(partner, width, font), QPalette(),
                                   true);
        }
        // The arrow is drawn once into a picture of its own there: its edges may differ by a
        // rounding step of the blending.
        int largest = 0;
        for (int y = 0; y < direct.height(); ++y) {
            for (int x = 0; x < direct.width(); ++x) {
                const QRgb a = direct.pixel(x, y);
                const QRgb b = kept.pixel(x, y);
                largest = std::max({largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            }
        }
        QVERIFY2(largest <= 2, qPrintable(QStringLiteral("largest difference %1").arg(largest)));
    }

    void keys_moveTheMarkedRowThroughALongList_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("row");
        const int page = 360 / (PartnerListTile::height + PagedListView::dividerHeight);
        QTest::newRow("home") << QList<int> {Qt::Key_End, Qt::Key_Home} << 0;
        QTest::newRow("end") << QList<int> {Qt::Key_End} << 9999;
        QTest::newRow("down three") << QList<int> {Qt::Key_Home, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}
                                    << 3;
        QTest::newRow("end, up") << QList<int> {Qt::Key_End, Qt::Key_Up} << 9998;
        QTest::newRow("page down twice")
            << QList<int> {Qt::Key_Home, Qt::Key_PageDown, Qt::Key_PageDown} << 2 * page;
    }
    // In a list of 10,000 partners the keys move the marked row, which is on screen, shaded and
    // opened with Return; a click opens the row clicked.
    void keys_moveTheMarkedRowThroughALongList()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, row);
        ShownList shown(longPartners(10000), 700, nullptr, true);
        PartnerListView &view = shown.view;
        view.activateWindow();
        view.setFocus();
        QTRY_VERIFY(view.hasFocus());
        QSignalSpy activated(&view, &PartnerListView::rowActivated);
        for (int key : keys) {
            QTest::keyClick(&view, Qt::Key(key));
        }
        const QRect marked = view.rowRect(row);
        QVERIFY(!marked.isNull());
        QVERIFY(view.viewport()->rect().contains(marked));
        QTest::keyClick(&view, Qt::Key_Return);
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.takeFirst().at(0).value<qsizetype>(), qsizetype(row));

        // The marked row is shaded, its neighbour on screen is not.
        const QImage picture = shown.picture();
        const qsizetype neighbour = row == 0 ? 1 : row - 1;
        const QRect other = view.rowRect(neighbour);
        QVERIFY(!other.isNull());
        const QPoint blank(4, 4);
        QVERIFY(qGray(picture.pixel(marked.topLeft() + blank))
                < qGray(picture.pixel(other.topLeft() + blank)));

        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, other.center());
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.takeFirst().at(0).value<qsizetype>(), neighbour);
    }
};

QTEST_MAIN(TestPartnerListView)
#include "tst_partner_list_view.moc"
