// The window's minimum size is 1280 x 720 unless the screen is smaller: then it is what the
// screen's available area holds, so the rail and every action stay on screen.
#include "app.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

class TestAppWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cappedMinimumSize_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("minimum");
        QTest::newRow("large screen") << QSize(1920, 1040) << QSize(2, 30) << QSize(1280, 720);
        QTest::newRow("exactly enough") << QSize(1282, 750) << QSize(2, 30) << QSize(1280, 720);
        QTest::newRow("1024 x 600 screen") << QSize(1024, 600) << QSize(2, 30) << QSize(1022, 570);
        QTest::newRow("1366 x 768 at scale 2") << QSize(683, 360) << QSize(0, 0) << QSize(683, 360);
        QTest::newRow("only the height is short") << QSize(1600, 700) << QSize(0, 24) << QSize(1280, 676);
    }
    void cappedMinimumSize()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, frame);
        QFETCH(QSize, minimum);
        QCOMPARE(AppWindow::cappedMinimumSize(available, frame), minimum);
    }

    // The offscreen platform's screen is 800 x 600, smaller than the usual minimum.
    void fitToScreen_smallScreen_windowFitsOnIt()
    {
        AppWindow window;
        window.fitToScreen();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.fitToScreen();
        const QSize available = window.screen()->availableGeometry().size();
        QVERIFY(available.width() < AppWindow::minimumWidth);
        QVERIFY(window.minimumSize().width() <= available.width());
        QVERIFY(window.minimumSize().height() <= available.height());
        QVERIFY(window.frameGeometry().width() <= available.width());
        QVERIFY(window.frameGeometry().height() <= available.height());
        // No smaller than the screen allows once the window's frame is counted: the one the
        // platform reports, or room for a title bar while it reports none.
        const QSize frame = window.frameGeometry().size() - window.geometry().size();
        QCOMPARE(window.frameExtra(), frame.isEmpty() ? AppWindow::assumedFrame : frame);
        QCOMPARE(window.minimumSize(), AppWindow::cappedMinimumSize(available, window.frameExtra()));
    }
};

QTEST_MAIN(TestAppWindow)
#include "tst_app_window.moc"
