/*
 * Tests MainScreen, the window that holds the app's navigation and tab pages, by building an
 * AppRouter and a MainScreen on the stack in each test, showing it at a chosen width and finding
 * its parts by object name. The tests check that the layout switches between a side rail and a
 * bottom bar, that both carry the same labels, and how focus behaves. They also check that tab
 * pages are built lazily and then kept, the footer text, and how the formatting locale follows the
 * system languages. State shared between tests lives in the application and the LocaleSettings
 * singleton: the style sheet, the interface locale and the locale source. Each test that changes
 * one of these puts it back before it ends.
 */
#include "config/routing/measurement_log_chart_route_args.h"
#include "config/routing/page_stack_view.h"
#include "config/routing/router.h"
#include "config/theme/theme_config.h"
#include "env.h"
#include "i18n/locale_source.h"
#include "i18n/strings.h"
#include "screens/main_screen/main_screen.h"
#include "support/production_environment.h"

#include <QCoroTask>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>

class TestMainScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test function, so every screen below is built after the
    // production environment is in place.
    void initTestCase() { initProductionEnvironment(); }

    // The rows sit on both sides of the 950 px threshold. 949 gives the bar and 950 gives the
    // rail, while 600 and 1280 check widths well away from it.
    void widthClass_railFrom950BarBelow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("desktop");
        QTest::newRow("949") << 949 << false;
        QTest::newRow("950") << 950 << true;
        QTest::newRow("1280") << 1280 << true;
        QTest::newRow("600") << 600 << false;
    }
    // The height stays at 720, so only the width decides the layout. Waiting for exposure makes
    // isVisible reflect the layout as shown. The 256 px rail width is checked only in the desktop
    // rows, because a hidden rail's width says nothing.
    void widthClass_railFrom950BarBelow()
    {
        QFETCH(int, width);
        QFETCH(bool, desktop);
        AppRouter router;
        MainScreen screen(&router);
        screen.resize(width, 720);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QCOMPARE(screen.isDesktopLayout(), desktop);
        // For every row exactly one of the two navigations is visible: the rail when desktop is
        // true, the bar otherwise.
        QCOMPARE(screen.findChild<QWidget *>(QStringLiteral("sideNavigation"))->isVisible(), desktop);
        QCOMPARE(screen.findChild<QWidget *>(QStringLiteral("navigationBar"))->isVisible(), !desktop);
        if (desktop) {
            QCOMPARE(screen.findChild<QWidget *>(QStringLiteral("sideNavigation"))->width(), 256);
        }
    }

    // The partner label is looked up with n = 2, which selects its plural wording. The same text
    // is expected on the rail and on the bar.
    void destinations_haveTabLabelsAndSelectActiveTab()
    {
        AppRouter router;
        MainScreen screen(&router);
        screen.resize(1280, 720);
        screen.show();
        const QStringList labels {i18n::t(u"common.measurements"),
                                  i18n::t(u"common.partner", TextParams {{QStringLiteral("n"), 2}}),
                                  i18n::t(u"common.settings")};
        // Both sets of buttons, railDestination0..2 and barDestination0..2, exist and are labelled
        // even though at 1280 px only the rail is visible.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(screen.findChild<QToolButton *>(QStringLiteral("railDestination%1").arg(i))->text(),
                     labels[i]);
            QCOMPARE(screen.findChild<QToolButton *>(QStringLiteral("barDestination%1").arg(i))->text(),
                     labels[i]);
        }
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("navigationHeader"))->text(),
                 i18n::t(u"common.navigation"));
        // With no navigation done yet, the first destination starts checked.
        QVERIFY(screen.findChild<QToolButton *>(QStringLiteral("railDestination0"))->isChecked());

        // The keyboard's focus follows a click: its frame is never left on the tab before.
        auto *first = screen.findChild<QToolButton *>(QStringLiteral("railDestination0"));
        auto *settings = screen.findChild<QToolButton *>(QStringLiteral("railDestination2"));
        // The window must be active before the focus calls. Otherwise setFocus and hasFocus would
        // not show the focus that a keyboard user sees.
        screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        first->setFocus(Qt::TabFocusReason);
        // Clicking rail tab 2 while tab 0 holds the keyboard focus selects tab 2 in the router and
        // checks the bar's matching button. The focus must move to the clicked button.
        QTest::mouseClick(settings, Qt::LeftButton);
        QCOMPARE(router.activeTab(), 2);
        QVERIFY(screen.findChild<QToolButton *>(QStringLiteral("barDestination2"))->isChecked());
        QVERIFY(settings->hasFocus());
    }

    // The focus frame of a tab takes its place from the padding: the tab's content stays where
    // it is when the focus comes (rail and bar).
    void focusFrame_movesNoContent_data()
    {
        // The widths pick a layout in which the named tab is visible: 1280 px shows the rail, 800
        // px the bar.
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("name");
        QTest::newRow("rail") << 1280 << QStringLiteral("railDestination1");
        QTest::newRow("bar") << 800 << QStringLiteral("barDestination1");
    }
    void focusFrame_movesNoContent()
    {
        QFETCH(int, width);
        QFETCH(QString, name);
        ThemeConfig::applyTo(*qApp);
        // The guard clears the style sheet at scope exit, also when a failing QVERIFY returns
        // early. The themed look therefore never reaches later tests.
        const auto plainLook = qScopeGuard([]() { qApp->setStyleSheet(QString()); });
        AppRouter router;
        MainScreen screen(&router);
        screen.resize(width, 720);
        screen.show();
        screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        auto *tab = screen.findChild<QToolButton *>(name);
        QVERIFY(tab->isVisible());
        // The focus is put on the screen first, so the first grab shows the tab unfocused.
        screen.setFocus();
        QVERIFY(!tab->hasFocus());
        const QImage plain = tab->grab().toImage();
        tab->setFocus(Qt::TabFocusReason);
        QVERIFY(tab->hasFocus());
        const QImage focused = tab->grab().toImage();
        // The band across the middle, inside the frame.
        const QRect inside(4, plain.height() / 2 - 6, plain.width() - 8, 12);
        const QRect frame(0, inside.top(), 2, inside.height());
        // Example: for a 100x40 tab, inside is (4, 14, 92, 12) and frame is (0, 14, 2, 12). The 2
        // px left strip must change when the focus arrives, which shows that the frame is drawn.
        QVERIFY(focused.copy(frame) != plain.copy(frame));
        // The inner band is identical pixel for pixel, so the frame took only padding and the
        // label did not shift.
        QCOMPARE(focused.copy(inside), plain.copy(inside));
    }

    // The screen is not shown. Its labels must still update in place when the interface language
    // changes, without the screen being built again.
    void labels_followInterfaceLanguage()
    {
        AppRouter router;
        MainScreen screen(&router);
        LocaleSettings &settings = LocaleSettings::instance();
        settings.setLocale(AppLocale::de);
        // QTRY_COMPARE keeps the event loop running until the locale reports German, because the
        // switch can complete later than the call.
        QTRY_COMPARE(settings.currentLocale(), AppLocale::de);
        const QStringList german {QStringLiteral("Messungen"), QStringLiteral("Partner"),
                                  QStringLiteral("Einstellungen")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(screen.findChild<QToolButton *>(QStringLiteral("railDestination%1").arg(i))->text(),
                     german[i]);
            QCOMPARE(screen.findChild<QToolButton *>(QStringLiteral("barDestination%1").arg(i))->text(),
                     german[i]);
        }
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("navigationHeader"))->text(),
                 QStringLiteral("Navigation"));
        // English is put back for the later tests. Polling the label confirms the switch back, and
        // the plural n = 2 wording in English reads "Partners".
        settings.setLocale(AppLocale::en);
        QTRY_COMPARE(screen.findChild<QToolButton *>(QStringLiteral("railDestination1"))->text(),
                     QStringLiteral("Partners"));
    }

    // Tab pages are built on first activation and kept afterwards. Only tab 0 exists after
    // start-up. Switching away and back returns the same widget pointers, and tab 0's page stack
    // still shows the chart page pushed onto it.
    void tabs_builtOnceAndKeptWithTheirPages()
    {
        AppRouter router;
        // waitFor runs the event loop until the navigation finishes, so the root route is in place
        // before the screen is constructed.
        QCoro::waitFor(router.navigateAsync(QStringLiteral("/")));
        MainScreen screen(&router);
        screen.resize(1280, 720);
        screen.show();
        QVERIFY(screen.tabContent(0));
        QVERIFY(!screen.tabContent(1));
        QVERIFY(!screen.tabContent(2));

        Measurement measurement;
        measurement.id = QStringLiteral("m1");
        // The pushed chart route carries the same id in its path parameter and in its arguments.
        // It lands on the stack of tab 0.
        QCoro::waitFor(router.pushAsync(
            PageRoute {RouteNames::measurementLogChart,
                       {{QStringLiteral("logId"), QStringLiteral("m1")}},
                       MeasurementLogChartRouteArgs {std::nullopt, QStringLiteral("m1"), measurement}}));
        // qobject_cast yields null unless tab 0's content is a PageStackView, so the QVERIFY below
        // also checks the type.
        auto *workspaceStack = qobject_cast<PageStackView *>(screen.tabContent(0));
        QVERIFY(workspaceStack);
        QWidget *chartPage = workspaceStack->currentPage();

        // The first activation of tab 1 builds its content. The pointer is kept so the next
        // switches can be compared against it.
        router.setActiveTab(1);
        QWidget *partners = screen.tabContent(1);
        QVERIFY(partners);
        router.setActiveTab(0);
        router.setActiveTab(1);
        QCOMPARE(screen.tabContent(1), partners);
        router.setActiveTab(0);
        QCOMPARE(screen.tabContent(0), workspaceStack);
        QCOMPARE(workspaceStack->currentPage(), chartPage);
        // The page kept on top is identified by its routeName property.
        QCOMPARE(chartPage->property("routeName").toString(), RouteNames::measurementLogChart);
    }

    void footer_showsVersionPlusBuild()
    {
        AppRouter router;
        MainScreen screen(&router);
        // Both the accessor and the footer label show the version, then "+" and the build number.
        QCOMPARE(screen.footerText(), QStringLiteral("v1.4.2+17"));
        QCOMPARE(screen.findChild<QLabel *>(QStringLiteral("navigationFooter"))->text(),
                 QStringLiteral("v1.4.2+17"));
    }

    // Only a German first entry gives "de", whatever its region or script and with "-" or "_" as
    // separator. Every other case gives "en": another language, a deprecated code such as iw-IL, a
    // German entry in second place, or an empty list.
    void formattingLocale_followsFirstSystemLanguage_data()
    {
        QTest::addColumn<QStringList>("locales");
        QTest::addColumn<QString>("expected");
        QTest::newRow("French") << QStringList {"fr-FR"} << "en";
        QTest::newRow("Austrian German") << QStringList {"de-AT"} << "de";
        QTest::newRow("German with script") << QStringList {"de_Latn_DE"} << "de";
        QTest::newRow("first one counts") << QStringList {"en-US", "de-DE"} << "en";
        QTest::newRow("deprecated Hebrew code") << QStringList {"iw-IL"} << "en";
        QTest::newRow("empty list") << QStringList {} << "en";
    }
    void formattingLocale_followsFirstSystemLanguage()
    {
        QFETCH(QStringList, locales);
        QFETCH(QString, expected);
        QCOMPARE(MainScreen::formattingLocaleFor(locales), expected);
    }

    // A fixed source replaces the system one so the test controls the preferred languages. The
    // singleton is handed a pointer to this local, so the previous source is put back before the
    // function returns. The inner block ends the screen's and router's lifetimes before that
    // happens.
    void systemLocaleChange_setsDefaultFormattingLocale()
    {
        FixedLocaleSource source({QStringLiteral("en-US")});
        LocaleSource *previous = &LocaleSettings::instance().localeSource();
        LocaleSettings::instance().setLocaleSource(&source);
        {
            AppRouter router;
            MainScreen screen(&router);
            source.setPreferredLocales({QStringLiteral("de-AT")});
            // A default-constructed QLocale is the application default. A German first entry
            // (de-AT) makes it German, while French falls back to English, matching
            // formattingLocaleFor.
            QCOMPARE(QLocale().language(), QLocale::German);
            source.setPreferredLocales({QStringLiteral("fr-FR")});
            QCOMPARE(QLocale().language(), QLocale::English);
        }
        LocaleSettings::instance().setLocaleSource(previous);
    }
};

// With widgets in use, QTEST_MAIN creates a QApplication and runs the private slots in declaration
// order. The .moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestMainScreen)
#include "tst_main_screen.moc"
