/*
 * Drives GlobalSnackBar::show against plain widgets and checks the SnackBarHost it places on the
 * target's top-level window. The checks cover its position at the bottom centre, its lift above a
 * marked bottom bar, its queue of messages and its display time. SnackBarHost::setDisplayDuration
 * is shared state, so init restores the default before each test. A message given no window is
 * only logged.
 */
#include "util/logger.h"
#include "widgets/global_snackbar.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

class TestGlobalSnackBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One test shortens the duration to 60 ms; without this reset the three-second check would see
    // that value.
    void init() { SnackBarHost::setDisplayDuration(SnackBarHost::defaultDisplayDuration); }

    void show_displaysAtBottomCentreOfWindow()
    {
        QWidget window;
        window.resize(1000, 700);
        auto *inner = new QWidget(&window);
        inner->setGeometry(10, 10, 100, 100);
        window.show();
        // Shown through a child widget, yet the host is looked up on the top-level window.
        GlobalSnackBar::show(inner, QStringLiteral("Exported measurements"));
        SnackBarHost *host = SnackBarHost::of(&window, false);
        QVERIFY(host);
        QVERIFY(host->isVisible());
        QCOMPARE(host->currentMessage(), QStringLiteral("Exported measurements"));
        QCOMPARE(host->findChild<QLabel *>()->text(), QStringLiteral("Exported measurements"));
        const QRect r = host->geometry();
        QVERIFY(window.rect().contains(r));
        // In a window 700 high the host's bottom must lie below 660, and its centre within one
        // pixel of x 500.
        QVERIFY(r.bottom() > window.height() - 40);
        QVERIFY(qAbs(r.center().x() - window.width() / 2) <= 1);

        // Follows the window when it is resized.
        window.resize(600, 400);
        // After the resize to 600 x 400 the host must move so its bottom lands between 360 and
        // 400. QTRY waits for the resize to reach it.
        QTRY_VERIFY(host->geometry().bottom() > 360 && host->geometry().bottom() < 400);
    }

    // A bottom navigation bar stays visible and clickable below the message; when the bar is
    // hidden (a wider window), the message goes back down to the window's edge.
    void show_floatsAboveABottomBar()
    {
        QWidget window;
        window.resize(900, 700);
        auto *bar = new QWidget(&window);
        // The bar covers rows 630 to 699, the bottom 70 of the 700-high window.
        bar->setProperty(SnackBarHost::keepClearProperty, true);
        bar->setGeometry(0, 630, 900, 70);
        // Marked, but not at the bottom edge: no reason to move.
        auto *top = new QWidget(&window);
        top->setProperty(SnackBarHost::keepClearProperty, true);
        top->setGeometry(0, 0, 900, 56);
        window.show();
        GlobalSnackBar::show(&window, QStringLiteral("User was added."));
        SnackBarHost *host = SnackBarHost::of(&window, false);
        QVERIFY(host->isVisible());
        QVERIFY(!host->geometry().intersects(bar->geometry()));
        // The host stops above row 630, but by less than 30 rows.
        QVERIFY(host->geometry().bottom() < 630 && host->geometry().bottom() > 600);

        bar->hide();
        window.resize(1280, 700);
        // Once the bar is hidden it no longer counts: at 1280 wide the host sits near the bottom
        // edge again, centred on x 640.
        QTRY_VERIFY(host->geometry().bottom() > 660);
        QVERIFY(qAbs(host->geometry().center().x() - 640) <= 1);
    }

    void show_secondMessageQueuesBehindFirst()
    {
        // A 60 ms duration lets both messages run out quickly, well within the five seconds QTRY
        // polls for.
        SnackBarHost::setDisplayDuration(60ms);
        QWidget window;
        window.resize(800, 600);
        window.show();
        GlobalSnackBar::show(&window, QStringLiteral("first"));
        GlobalSnackBar::show(&window, QStringLiteral("second"));
        SnackBarHost *host = SnackBarHost::of(&window, false);
        QSignalSpy hidden(host, &SnackBarHost::messageHidden);
        // The second message waits in the queue while the first shows. messageHidden fires once
        // per message and carries its text, checked here for the second.
        QCOMPARE(host->currentMessage(), QStringLiteral("first"));
        QCOMPARE(host->pendingCount(), 1);
        QTRY_COMPARE(host->currentMessage(), QStringLiteral("second"));
        QCOMPARE(hidden.size(), 1);
        QTRY_VERIFY(!host->isVisible());
        QCOMPARE(host->currentMessage(), QString());
        QCOMPARE(hidden.size(), 2);
        QCOMPARE(hidden.at(1).at(0).toString(), QStringLiteral("second"));
        // One host per window, reused for later messages.
        GlobalSnackBar::show(&window, QStringLiteral("third"));
        // The third message goes through the existing host instead of creating another.
        QCOMPARE(window.findChildren<SnackBarHost *>().size(), 1);
    }

    void show_staysForThreeSeconds()
    {
        QWidget window;
        window.show();
        GlobalSnackBar::show(&window, QStringLiteral("message"));
        SnackBarHost *host = SnackBarHost::of(&window, false);
        QSignalSpy hidden(host, &SnackBarHost::messageHidden);
        // Still shown at 2.8 s and hidden within the next second, so the default duration lies
        // between 2.8 and 3.8 s.
        QTest::qWait(2800);
        QCOMPARE(host->currentMessage(), QStringLiteral("message"));
        QVERIFY(hidden.wait(1000));
        QVERIFY(!host->isVisible());
    }

    void show_withoutWindow_logsAndDropsMessage()
    {
        QStringList lines;
        // The sink collects log lines. It is reset to an empty function right after the call, so
        // later output is not captured.
        Logger::setSink([&lines](QtMsgType, const QString &line) { lines << line; });
        GlobalSnackBar::show(nullptr, QStringLiteral("lost"));
        Logger::setSink({});
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().contains(QStringLiteral("lost")));
    }
};

QTEST_MAIN(TestGlobalSnackBar)
#include "tst_global_snackbar.moc"
