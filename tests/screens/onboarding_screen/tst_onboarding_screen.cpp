// The introduction: which controls each page shows, the mark it records for the signed-in or
// the anonymous user, how it leaves, and the guard that opens it at start-up.
#include "config/routing/onboarding_route_guard.h"
#include "config/routing/router.h"
#include "data/repository/impl/onboarding_repository_impl.h"
#include "env.h"
#include "i18n/strings.h"
#include "screens/admin_test_support.h"
#include "screens/onboarding_screen/cubits/onboarding_cubit.h"
#include "screens/onboarding_screen/onboarding_screen.h"
#include "screens/onboarding_screen/widgets/onboarding_page.h"
#include "service_locator.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using admintest::Session;

namespace {

// A store that cannot record the mark.
class FailingOnboardingRepository : public OnboardingRepository
{
public:
    // Counts every attempt to record a mark, of either kind; the store-failure test expects
    // exactly one attempt for one finish.
    int calls = 0;
    // The unreachable co_return is what makes this a coroutine, so the throw is stored in the
    // returned task and comes out where the task is awaited, not at the call.
    QCoro::Task<> setAnonymousUserOnboarded() override
    {
        ++calls;
        throw std::runtime_error("disk full");
        co_return;
    }
    // Fails in the same way for the signed-in path; the id it is given is ignored.
    QCoro::Task<> saveOnboardedUserId(QString) override
    {
        ++calls;
        throw std::runtime_error("disk full");
        co_return;
    }
};

// Keeps only the first `pages` pages of the production configuration, in their order; for example,
// configOf(3) keeps pages 0 to 2, so page 2 is the last and its button reads "Try now".
OnboardingConfig configOf(int pages)
{
    OnboardingConfig config = OnboardingConfig::production();
    config.pages.resize(std::size_t(pages));
    return config;
}

} // namespace

class TestOnboardingScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<admintest::Store> m_store;
    // Shared by every cubit the helpers build and registered as the AuthRepository in init; a test
    // signs in by setting its profile before it builds the screen.
    std::shared_ptr<Session> m_session;

    // A shown screen over the test's store and session, in a window `width` wide.
    std::unique_ptr<OnboardingScreen> makeScreen(AppRouter *router, int pages = 12, int width = 1280,
                                                 std::shared_ptr<OnboardingRepository> repository = nullptr)
    {
        // By default the screen records into the test's own store, which is where storedIds and
        // anonymousFlag read; passing a repository replaces that store, as the store-failure test
        // does.
        if (!repository) {
            repository = std::make_shared<OnboardingRepositoryImpl>(m_store->storage);
        }
        auto screen = std::make_unique<OnboardingScreen>(router, new OnboardingCubit(repository, m_session),
                                                         configOf(pages));
        // Only the width varies between tests; the description-margin test depends on it, and the
        // height stays at 800.
        screen->resize(width, 800);
        screen->show();
        return screen;
    }

    // A screen of twelve pages over the test's store and session, for a window to hold.
    OnboardingScreen *newScreen(AppRouter *router)
    {
        // Unlike makeScreen, this neither sizes nor shows the screen; the themed-window tests
        // place it in a window of their own size.
        return new OnboardingScreen(
            router,
            new OnboardingCubit(std::make_shared<OnboardingRepositoryImpl>(m_store->storage), m_session),
            configOf(12));
    }

    // QCoro::waitFor runs an event loop until the store's read completes, so the test compares the
    // stored value directly.
    QList<QString> storedIds() { return QCoro::waitFor(m_store->storage->getOnboardedUserIds()); }
    bool anonymousFlag() { return QCoro::waitFor(m_store->storage->isAnonymousUserOnboarded()); }

private Q_SLOTS:
    // Runs once for the whole run, so every test sees the production environment.
    void initTestCase()
    {
        Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                          OnboardingConfig::production());
    }

    // Runs before each test function and before each data row; the guard's per-run state, the
    // store and the session are all new for every case.
    void init()
    {
        OnboardingRouteGuard::forgetFinishedThisRun();
        m_store = std::make_unique<admintest::Store>();
        m_session = std::make_shared<Session>(m_store->storage);
        // Code that looks up AuthRepository through the locator now gets this test's session.
        ServiceLocator::instance().registerSingleton<AuthRepository>(m_session);
    }

    // The locator is reset first, so it drops its reference to the session before the session and
    // the store are released.
    void cleanup()
    {
        ServiceLocator::instance().reset();
        m_session.reset();
        m_store.reset();
    }

    void controls_followThePage_data()
    {
        QTest::addColumn<int>("pages");
        QTest::newRow("the build's twelve pages") << 12;
        QTest::newRow("two pages") << 2;
        QTest::newRow("a single page") << 1;
    }
    void controls_followThePage()
    {
        QFETCH(int, pages);
        AppRouter router;
        auto screen = makeScreen(&router, pages);
        QCOMPARE(screen->pageCount(), pages);
        // The dots appear only with more than one page; with a single page they stay hidden.
        QCOMPARE(screen->dots()->isVisible(), pages > 1);
        for (int index = 0; index < pages; ++index) {
            QCOMPARE(screen->currentIndex(), index);
            // On the last page "Skip" disappears and "Next" reads "Try now"; the loop never clicks
            // there, because that would finish the introduction. With pages = 2: on index 0, Back
            // is hidden, Skip is shown and the button reads Next; after one click, on index 1,
            // Back is shown, Skip is hidden and the button reads Try now.
            const bool last = index == pages - 1;
            QCOMPARE(screen->backButton()->isVisible(), index > 0);
            QCOMPARE(screen->skipButton()->isVisible(), !last);
            QCOMPARE(screen->nextButton()->text(), last ? QStringLiteral("Try now") : QStringLiteral("Next"));
            QCOMPARE(screen->dots()->current(), index);
            if (!last) {
                screen->nextButton()->click();
            }
        }
        // With a single page there is no Back button to press, so this step is skipped.
        if (pages > 1) {
            screen->backButton()->click();
            QCOMPARE(screen->currentIndex(), pages - 2);
            QCOMPARE(screen->nextButton()->text(), QStringLiteral("Next"));
        }
        // Nothing is recorded before the end.
        QVERIFY(storedIds().isEmpty());
        QVERIFY(!anonymousFlag());
    }

    void pages_showTheirTextsAndPictures()
    {
        AppRouter router;
        auto screen = makeScreen(&router);
        // Pages 0 and 11 have titles only; pages 1 to 10 each need a picture, either animated or
        // still, at the fixed image height.
        QCOMPARE(screen->page(0)->titleLabel()->text(), QStringLiteral("Welcome to Trovix"));
        QCOMPARE(screen->page(11)->titleLabel()->text(), QStringLiteral("Ready to go!"));
        QVERIFY(!screen->page(0)->imageLabel());
        QVERIFY(!screen->page(11)->imageLabel());
        for (int i = 1; i < 11; ++i) {
            QLabel *image = screen->page(i)->imageLabel();
            QVERIFY(image);
            // If no picture is loaded, the failure message names the page's image asset.
            QVERIFY2(image->movie() || !image->pixmap().isNull(),
                     qPrintable(*screen->page(i)->config().imageAsset));
            QCOMPARE(image->height(), OnboardingPage::imageHeight);
        }
    }

    // In the application's themed window: the pages show the window's background (no grey
    // panel), and "Next" is the theme's filled button with a white arrow.
    void inThemedWindow_pagesAreTransparent_nextIsFilled()
    {
        AppRouter router;
        auto *screen = newScreen(&router);
        auto window = admintest::themedWindow(screen, {1280, 720});
        // The short wait lets the window polish and paint before pixels are read.
        QTest::qWait(50);
        const Theme &theme = ThemeConfig::lightTheme();
        OnboardingPage *page = screen->page(0);
        // A point 20 px in from the page's bottom-left corner, where the page draws nothing;
        // finding the theme background there shows the page paints no panel of its own.
        const QPoint empty(20, page->height() - 20);
        QCOMPARE(admintest::paintedColour(window.get(), page->mapTo(window.get(), empty)), theme.background);

        QPushButton *next = screen->nextButton();
        // Samples near the top edge in the middle, away from the label, where only the button's
        // fill is drawn.
        QCOMPARE(admintest::paintedColour(next, {next->width() / 2, 3}), theme.primary);
        // Renders the icon at 24×24. Every fully opaque pixel must have the onPrimary colour;
        // semi-transparent edge pixels are skipped. The opaque count proves the arrow is not
        // empty.
        const QImage arrow = next->icon().pixmap(24, 24).toImage();
        int opaque = 0;
        for (int y = 0; y < arrow.height(); ++y) {
            for (int x = 0; x < arrow.width(); ++x) {
                const QColor colour = arrow.pixelColor(x, y);
                if (colour.alpha() == 255) {
                    ++opaque;
                    QCOMPARE(colour.rgb(), theme.onPrimary.rgb());
                }
            }
        }
        QVERIFY(opaque > 0);
    }

    // The buttons keep their places from page to page: "Try now" stands where "Next" stood,
    // "Back" where it stood on the pages before, though "Skip" is gone on the last page.
    void buttonRow_staysInPlaceOnEveryPage()
    {
        AppRouter router;
        auto *screen = newScreen(&router);
        auto window = admintest::themedWindow(screen, {1280, 720});
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const auto placeOf = [&window](QWidget *widget) {
            return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
        };
        // Layouts settle on posted layout requests.
        const auto settle = []() {
            // Sending the posted layout requests can post further requests for nested layouts, so
            // three passes are made before geometry is read.
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            }
        };
        settle();
        // The position of "Next" on page 0 is the reference. Later pages compare top, bottom and
        // right but not left, so a wider or narrower "Try now" still passes.
        const QRect next = placeOf(screen->nextButton());
        std::optional<QRect> back;
        for (int index = 1; index < 12; ++index) {
            screen->nextButton()->click();
            QCOMPARE(screen->currentIndex(), index);
            settle();
            const QRect shown = placeOf(screen->nextButton());
            QCOMPARE(shown.top(), next.top());
            QCOMPARE(shown.bottom(), next.bottom());
            QCOMPARE(shown.right(), next.right());
            // "Back" first appears on page 1; its position there is the reference for pages 2 to
            // 11.
            if (!back) {
                back = placeOf(screen->backButton());
            }
            QCOMPARE(placeOf(screen->backButton()), *back);
        }
        QCOMPARE(screen->nextButton()->text(), QStringLiteral("Try now"));
        // What the window shows there is the button itself.
        const QPoint inside = next.topLeft() + QPoint(next.width() / 2, 3);
        QCOMPARE(admintest::paintedColour(window.get(), inside), ThemeConfig::lightTheme().primary);
    }

    // Tab visits what the window shows, in reading order: on the first page "Next" and "Skip",
    // further on "Back", "Next" and "Skip"; never a page out of sight.
    void tab_visitsOnlyTheShownButtonsInReadingOrder()
    {
        AppRouter router;
        auto *screen = newScreen(&router);
        auto window = admintest::themedWindow(screen, {1280, 720});
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Puts the focus on "Next" and follows Tab until the focus is lost or returns to a widget
        // already seen. The cap of 30 ends a cycle that never closes. The result is the cycle in
        // order, starting from "Next".
        const auto stops = [&]() {
            screen->nextButton()->setFocus(Qt::TabFocusReason);
            QList<QWidget *> seen;
            for (int i = 0; i < 30; ++i) {
                QWidget *focused = QApplication::focusWidget();
                if (!focused || seen.contains(focused)) {
                    break;
                }
                seen << focused;
                QTest::keyClick(focused, Qt::Key_Tab);
            }
            return seen;
        };
        QCOMPARE(stops(), (QList<QWidget *> {screen->nextButton(), screen->skipButton()}));
        screen->nextButton()->click();
        // The cycle "Back, Next, Skip" read from "Next" gives Next, Skip, Back.
        QCOMPARE(stops(), (QList<QWidget *> {screen->nextButton(), screen->skipButton(), screen->backButton()}));
    }

    void description_sideMarginsByWindowWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("margin");
        // The margin switches at 950 px, not in proportion: 950 and 1280 both give 256, while 949
        // and 900 give 0.
        QTest::newRow("1280") << 1280 << 256;
        QTest::newRow("950") << 950 << 256;
        QTest::newRow("949") << 949 << 0;
        QTest::newRow("900") << 900 << 0;
    }
    void description_sideMarginsByWindowWidth()
    {
        QFETCH(int, width);
        QFETCH(int, margin);
        AppRouter router;
        auto screen = makeScreen(&router, 12, width);
        // Polled, because the margin follows the window's resize and layout events rather than the
        // constructor.
        QTRY_COMPARE(screen->page(0)->descriptionSideMargin(), margin);
        QCOMPARE(screen->page(0)->descriptionLabel()->contentsMargins().right(), margin);
    }

    void finishing_recordsTheMarkOfWhoIsSignedIn_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("viaSkip");
        QTest::newRow("signed in, Try now") << true << false;
        QTest::newRow("signed in, Skip") << true << true;
        QTest::newRow("signed out, Try now") << false << false;
        QTest::newRow("signed out, Skip") << false << true;
    }
    void finishing_recordsTheMarkOfWhoIsSignedIn()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, viaSkip);
        // Signed in as "u-7", finishing must store that id; signed out, it must set the anonymous
        // flag only.
        if (signedIn) {
            m_session->profile = admintest::tenantUser(QStringLiteral("u-7"));
        }
        AppRouter router;
        // The main screen sits under the introduction, as when it was pushed from elsewhere, so
        // leaving has a route to return to.
        router.rootStack().push(PageRoute {RouteNames::main, {}, {}});
        router.rootStack().push(PageRoute {RouteNames::onboarding, {}, {}});
        // Three pages: Try now takes three clicks (Next, Next, Try now), while Skip finishes from
        // page 0 once confirmed.
        auto screen = makeScreen(&router, 3);
        QSignalSpy finished(screen.get(), &OnboardingScreen::finished);
        if (viaSkip) {
            screen->skipButton()->click();
            QVERIFY(admintest::answerConfirmation(true));
        } else {
            screen->nextButton()->click();
            screen->nextButton()->click();
            screen->nextButton()->click();
        }
        QTRY_COMPARE(finished.count(), 1);
        // Each case records exactly one kind of mark, never both.
        QCOMPARE(storedIds(), signedIn ? QList<QString> {QStringLiteral("u-7")} : QList<QString> {});
        QCOMPARE(anonymousFlag(), !signedIn);
    }

    void finishingAgain_storesTheIdOnce()
    {
        m_session->profile = admintest::tenantUser(QStringLiteral("u-7"));
        // The same user finishes twice, each time on a new one-page screen; the stored list must
        // still hold "u-7" once, not twice.
        for (int round = 0; round < 2; ++round) {
            AppRouter router;
            router.rootStack().push(PageRoute {RouteNames::main, {}, {}});
            router.rootStack().push(PageRoute {RouteNames::onboarding, {}, {}});
            auto screen = makeScreen(&router, 1);
            QSignalSpy finished(screen.get(), &OnboardingScreen::finished);
            screen->nextButton()->click();
            QTRY_COMPARE(finished.count(), 1);
        }
        QCOMPARE(storedIds(), QList<QString> {QStringLiteral("u-7")});
    }

    void skipCancelled_staysAndRecordsNothing()
    {
        AppRouter router;
        // Only the introduction is on the stack, so any leaving would be visible as a change to
        // it.
        router.rootStack().push(PageRoute {RouteNames::onboarding, {}, {}});
        auto screen = makeScreen(&router);
        screen->nextButton()->click();
        screen->skipButton()->click();
        QVERIFY(admintest::answerConfirmation(false));
        // Polls until no confirmation dialog can be found, so the checks below run after the
        // dialog has closed.
        QTRY_VERIFY(!admintest::waitForDialog<ConfirmationDialog>(50));
        QCOMPARE(screen->currentIndex(), 1);
        QCOMPARE(router.rootStack().routeNames(), QStringList {RouteNames::onboarding});
        QVERIFY(!anonymousFlag());
    }

    void leaving_dependsOnHowItWasOpened_data()
    {
        QTest::addColumn<QStringList>("stackBefore");
        QTest::addColumn<QStringList>("stackAfter");
        QTest::newRow("opened by the guard: replaced by the main screen")
            << QStringList {RouteNames::onboarding} << QStringList {RouteNames::main};
        QTest::newRow("pushed from settings or the workspace: popped")
            << QStringList {RouteNames::main, RouteNames::onboarding} << QStringList {RouteNames::main};
    }
    void leaving_dependsOnHowItWasOpened()
    {
        QFETCH(QStringList, stackBefore);
        QFETCH(QStringList, stackAfter);
        AppRouter router;
        router.setGuard(QStringLiteral("OnboardingRouteGuard"), std::make_shared<OnboardingRouteGuard>());
        for (const QString &name : stackBefore) {
            router.rootStack().push(PageRoute {name, {}, {}});
        }
        // Two pages: one click moves to the last page, the second is Try now.
        auto screen = makeScreen(&router, 2);
        screen->nextButton()->click();
        screen->nextButton()->click();
        // Opened alone, it is replaced by the main screen; opened over the main screen, it is
        // popped, and the main screen remains.
        QTRY_COMPARE(router.rootStack().routeNames(), stackAfter);
    }

    void guardAtStartup_showsTheIntroductionUntilFinished()
    {
        AppRouter router;
        router.setGuard(QStringLiteral("OnboardingRouteGuard"), std::make_shared<OnboardingRouteGuard>());
        // With no mark stored, the guard sends "/" to the introduction.
        QCoro::waitFor(router.navigateAsync(QStringLiteral("/")));
        QCOMPARE(router.rootStack().routeNames(), QStringList {RouteNames::onboarding});

        auto screen = makeScreen(&router, 1);
        screen->nextButton()->click();
        QTRY_COMPARE(router.rootStack().routeNames(), QStringList {RouteNames::main});
        QVERIFY(anonymousFlag());

        // The next start goes straight to the main screen.
        AppRouter nextStart;
        nextStart.setGuard(QStringLiteral("OnboardingRouteGuard"), std::make_shared<OnboardingRouteGuard>());
        QCoro::waitFor(nextStart.navigateAsync(QStringLiteral("/")));
        QCOMPARE(nextStart.rootStack().routeNames(), QStringList {RouteNames::main});
    }

    void guardAtStartup_signedInUserNeedsOwnMark()
    {
        // The anonymous mark is stored, but the session is signed in as a tenant admin with no id
        // stored, so the guard still opens the introduction.
        QCoro::waitFor(m_store->storage->setAnonymousUserOnboarded());
        m_session->profile = admintest::tenantAdmin();
        AppRouter router;
        router.setGuard(QStringLiteral("OnboardingRouteGuard"), std::make_shared<OnboardingRouteGuard>());
        QCoro::waitFor(router.navigateAsync(QStringLiteral("/")));
        QCOMPARE(router.rootStack().routeNames(), QStringList {RouteNames::onboarding});
    }

    void storeFails_finishingStillLeavesAndLogs()
    {
        auto failing = std::make_shared<FailingOnboardingRepository>();
        AppRouter router;
        router.setGuard(QStringLiteral("OnboardingRouteGuard"), std::make_shared<OnboardingRouteGuard>());
        QCoro::waitFor(router.navigateAsync(QStringLiteral("/")));
        QCOMPARE(router.rootStack().routeNames(), QStringList {RouteNames::onboarding});
        auto screen = makeScreen(&router, 1, 1280, failing);
        // Registered before the click, because the error is logged while finishing. QTest also
        // fails the test if this message never appears, so the line checks that the failure was
        // logged.
        QTest::ignoreMessage(
            QtCriticalMsg, QRegularExpression(QStringLiteral("introduction was finished, error: disk full")));
        screen->nextButton()->click();
        QTRY_COMPARE(router.rootStack().routeNames(), QStringList {RouteNames::main});
        // One finish makes exactly one attempt, with no retry. The real store never receives the
        // flag, because only the failing repository was asked to write it.
        QCOMPARE(failing->calls, 1);
        QVERIFY(!anonymousFlag());
    }
};

// QTEST_MAIN creates the application the widgets need and runs each private slot as a test, with
// init and cleanup around each one.
QTEST_MAIN(TestOnboardingScreen)
#include "tst_onboarding_screen.moc"
