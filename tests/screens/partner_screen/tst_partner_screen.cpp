/*
 * Tests drive the partner screen through its real list state holder and PartnerRepositoryImpl,
 * with fake data providers (PartnerServices) or the REST backend fixture (BackendPartnerServices)
 * as sources. Each test registers those services in the ServiceLocator first and builds the screen
 * afterwards, through ShownScreen or directly. The screen is declared after the services, so it is
 * destroyed first, before the services' destructor resets the locator. Fake providers expose a
 * call log, a failNext switch and a Gate that holds page answers, so tests can see loading, error
 * and refreshing states and count requests. Row texts are compared after the directional isolate
 * marks are removed.
 */
#include "data/data_provider/impl/backend_data_provider_impl.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/sample_series.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/floating_action_button.h"
#include "screens/partner_screen/blocs/partner_list_bloc/partner_list_bloc.h"
#include "screens/partner_screen/cubits/add_partner_cubit.h"
#include "screens/partner_screen/cubits/edit_partner_cubit.h"
#include "screens/partner_screen/partner_screen.h"
#include "screens/partner_screen/partner_test_support.h"
#include "screens/partner_screen/widgets/add_partner_dialog.h"
#include "screens/partner_screen/widgets/edit_partner_dialog.h"
#include "screens/partner_screen/widgets/partner_form.h"
#include "screens/partner_screen/widgets/partner_list_tile.h"
#include "screens/partner_screen/widgets/partner_list_view.h"
#include "support/backend_bridge_support.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/form/form_fields.h"
#include "widgets/global_snackbar.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <nlohmann/json.hpp>

namespace {

// Builds a partner with the fixed id "x", setting each optional field as given so rows can leave
// any field absent; the layout test gives each one a distinct id afterwards.
Partner partner(std::optional<QString> number, std::optional<QString> name, std::optional<PartnerType> type,
                std::optional<QString> street, std::optional<QString> zip, std::optional<QString> city)
{
    Partner p;
    p.id = QStringLiteral("x");
    p.number = number;
    p.name = name;
    p.type = type;
    p.street = street;
    p.zip = zip;
    p.city = city;
    return p;
}

// The screen in a window of its own, shown.
struct ShownScreen
{
    // The screen is a child of this window, so it goes when the window does.
    QWidget window;
    PartnerScreen *screen;
    explicit ShownScreen(int width = 1024, int height = 700)
    {
        window.resize(width, height);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new PartnerScreen(nullptr, &window);
        layout->addWidget(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    PartnerListView *list() const { return screen->listView(); }
    // The body stack's current page: the list, or the loading, empty or error page.
    QWidget *page() const { return screen->body()->currentWidget(); }
    // True only if the current page has a label with that object name and it is visible relative
    // to the window, which requires its ancestors up to the window to be shown too.
    bool shows(const char *objectName) const
    {
        const QLabel *label = page()->findChild<QLabel *>(QString::fromLatin1(objectName));
        return label && label->isVisibleTo(&window);
    }
};

// Returns nullopt already typed as optional<QString>, for use inside brace lists and calls where a
// bare nullopt would not deduce.
std::optional<QString> none()
{
    return std::nullopt;
}

// The partner screen's services over the real backend stack: the REST client with a token of
// `user` minted by the fixture, the backend bridge over it and the real repository (its local
// source a preference file of its own); the session is signed in as `user`.
struct BackendPartnerServices
{
    // Declared first, so the directory exists before the preference file path is taken from it and
    // is removed last, after the repository has released its provider.
    QTemporaryDir dir;
    std::shared_ptr<FakeAuthRepository> auth = std::make_shared<FakeAuthRepository>();
    std::shared_ptr<PartnerRepositoryImpl> repository;

    BackendPartnerServices(testsupport::BackendFixture &fixture,
                           const testsupport::BackendFixture::SeededLogin &user)
    {
        ServiceLocator &services = ServiceLocator::instance();
        // Clears services left by earlier tests before the registration.
        services.reset();
        auto local = std::make_shared<SharedPreferencesStorageDataProvider>(
            std::make_shared<FakeCredentialStore>(), dir.filePath(QStringLiteral("preferences.json")));
        // The backend provider talks to the fixture with a token minted for the user's login, so
        // every request carries that user's authorization.
        auto backend = std::make_shared<BackendDataProviderImpl>(
            testsupport::fixtureApi(fixture, QString::fromLatin1(user.login)));
        repository = std::make_shared<PartnerRepositoryImpl>(local, backend);
        // A profile with id, login and tenant, but blank names, counts as signed in, so the
        // repository pages from the backend rather than the preference file.
        auth->profile
            = testsupport::userProfile(QString::fromLatin1(user.id), QString::fromLatin1(user.login), {}, {},
                                       QString::fromLatin1(user.tenantId));
        services.registerSingleton<AuthRepository>(auth);
        services.registerSingleton<PartnerRepository>(repository);
    }
    ~BackendPartnerServices() { ServiceLocator::instance().reset(); }
    BackendPartnerServices(const BackendPartnerServices &) = delete;
    BackendPartnerServices &operator=(const BackendPartnerServices &) = delete;
};

// Turns the mouse wheel over the list by `notches` (negative: towards the end).
void wheel(PartnerListView *list, int notches)
{
    QWidget *viewport = list->viewport();
    const QPointF at = QRectF(viewport->rect()).center();
    // One notch is 120 angle-delta units, so notches = -1 sends -120 and scrolls towards the end.
    // The event is sent synchronously to the viewport's centre.
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

bool lastRowShown(PartnerListView *list)
{
    // A null rectangle for the last loaded row is taken to mean the row is out of view.
    return !list->rowRect(list->partners().size() - 1).isNull();
}

// What a row line reads (the invisible marks that isolate each field left out).
QString visible(QString line)
{
    // U+2068 and U+2069 are removed, leaving the text a reader sees, such as "7 - Oak Ltd".
    return line.remove(QChar(0x2068)).remove(QChar(0x2069));
}

} // namespace

class TestPartnerScreen : public QObject
{
    Q_OBJECT

private slots:
    // Snackbar messages clear after 200 ms, so one step's message does not linger into the next.
    void initTestCase() { SnackBarHost::setDisplayDuration(std::chrono::milliseconds(200)); }

    void rowTexts_data()
    {
        QTest::addColumn<Partner>("partner");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // Shadows the helper none() in this function; std::nullopt converts to any of the optional
        // fields.
        const auto none = std::nullopt;
        // Each row states the expected texts: "Customer  " for no address; "Supplier | Graz" for a
        // city only; "Customer | Main St 1, 8010 Graz" for a full address; a street alone keeps ",
        // "; a zip alone gives "8010 "; empty strings count as absent; a missing type reads "-";
        // without a number the title is the name; without both, the title is "-".
        QTest::newRow("type, no address: the type and two blanks")
            << partner(u"7"_qs, u"Oak Ltd"_qs, PartnerType::customer, none, none, none) << "7 - Oak Ltd"
            << "Customer  ";
        QTest::newRow("only a city") << partner(u"7"_qs, u"Oak Ltd"_qs, PartnerType::supplier, none, none,
                                                u"Graz"_qs)
                                     << "7 - Oak Ltd"
                                     << "Supplier | Graz";
        QTest::newRow("full address")
            << partner(u"12"_qs, u"Pine"_qs, PartnerType::customer, u"Main St 1"_qs, u"8010"_qs, u"Graz"_qs)
            << "12 - Pine"
            << "Customer | Main St 1, 8010 Graz";
        QTest::newRow("street only keeps its comma")
            << partner(u"1"_qs, u"A"_qs, PartnerType::customer, u"Main St 1"_qs, none, none) << "1 - A"
            << "Customer | Main St 1, ";
        QTest::newRow("zip only") << partner(u"1"_qs, u"A"_qs, PartnerType::customer, none, u"8010"_qs, none)
                                  << "1 - A"
                                  << "Customer | 8010 ";
        QTest::newRow("no type: a dash; empty texts count as absent")
            << partner(u"1"_qs, u"A"_qs, none, u""_qs, u""_qs, u""_qs) << "1 - A"
            << "-  ";
        QTest::newRow("backend partner without number")
            << partner(none, u"Birch"_qs, PartnerType::supplier, none, none, none) << "Birch"
            << "Supplier  ";
        QTest::newRow("backend partner without number and name")
            << partner(none, none, PartnerType::supplier, none, none, none) << "-"
            << "Supplier  ";
    }
    void rowTexts()
    {
        QFETCH(Partner, partner);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QCOMPARE(visible(PartnerListTile::title(partner)), title);
        QCOMPARE(visible(PartnerListTile::subtitle(partner)), subtitle);
    }

    // Loading, then the list; the title is the plural "Partners"; a source without partners
    // shows "No partners available.".
    void states_loadingListAndEmpty()
    {
        // No local partners and the local gate closed: the first page stays in flight, so the
        // loading page can be seen before the empty one.
        PartnerServices services(0, 45);
        services.local->pageGate = Gate(false);
        ShownScreen shown;
        QCOMPARE(shown.screen->titleLabel()->text(), QStringLiteral("Partners"));
        QTRY_VERIFY(shown.shows("loadingPartners"));
        QCOMPARE(shown.page()->findChild<QLabel *>(QStringLiteral("loadingPartners"))->text(),
                 QStringLiteral("Loading partners..."));
        services.local->pageGate.setOpen(true);
        QTRY_VERIFY(shown.shows("noPartners"));
        QCOMPARE(shown.page()->findChild<QLabel *>(QStringLiteral("noPartners"))->text(),
                 QStringLiteral("No partners available."));

        // Signing in switches the list to the backend, whose first page holds 20 of its 45
        // partners.
        services.auth->publish(PartnerServices::user());
        QTRY_COMPARE(shown.screen->body()->currentWidget(), static_cast<QWidget *>(shown.list()));
        QCOMPARE(shown.list()->partners().size(), 20);
    }

    // A failed first page: the error text and Retry, which loads again.
    void firstPageFails_errorWithRetry()
    {
        PartnerServices services;
        // Only the first local read fails; Retry makes a second read, which returns the 3
        // partners.
        services.local->failNext = true;
        ShownScreen shown;
        QTRY_VERIFY(shown.shows("failedToLoadPartners"));
        QCOMPARE(shown.page()->findChild<QLabel *>(QStringLiteral("failedToLoadPartners"))->text(),
                 QStringLiteral("Failed to load partners due to an unexpected error."));
        QCOMPARE(shown.screen->retryButton()->text(), QStringLiteral("Retry"));
        QTest::mouseClick(shown.screen->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(shown.list()->partners().size(), 3);
        QCOMPARE(shown.screen->body()->currentWidget(), static_cast<QWidget *>(shown.list()));
    }

    // Signed in with 45: scrolling to the end loads 20 more, then 5, then nothing; the footer
    // shows the progress while a page loads.
    void scrollingToTheEnd_loadsNextPages()
    {
        PartnerServices services;
        // The user signs in before the screen exists, so even the first page comes from the
        // backend.
        services.auth->profile = PartnerServices::user();
        ShownScreen shown;
        QTRY_COMPARE(shown.list()->partners().size(), 20);
        QScrollBar *bar = shown.list()->verticalScrollBar();
        // The list must scroll further than the near-end distance, or the positions below would
        // not be distinct.
        QVERIFY(bar->maximum() > PartnerListView::nearEndDistance);
        // Not yet within 100 px of the end: nothing is asked for.
        bar->setValue(bar->maximum() - PartnerListView::nearEndDistance - 1);
        QTest::qWait(20);
        QCOMPARE(services.backend->calls.size(), 1);

        services.backend->pageGate = Gate(false);
        // Exactly at the distance, the next page is asked for. With a maximum of 1000 and a
        // distance of 100, a value of 899 asks nothing and 900 asks for page 1.
        bar->setValue(bar->maximum() - PartnerListView::nearEndDistance);
        QTRY_COMPARE(shown.list()->footer(), PartnerListView::Footer::loading);
        services.backend->pageGate.setOpen(true);
        QTRY_COMPARE(shown.list()->partners().size(), 40);
        QCOMPARE(shown.list()->footer(), PartnerListView::Footer::none);
        bar->setValue(bar->maximum());
        QTRY_COMPARE(shown.list()->partners().size(), 45);
        QTRY_VERIFY(shown.screen->bloc()->state().pageInfo.last);
        // Scrolling back to the top and down again after the last page makes no new request: the
        // calls stay at three.
        bar->setValue(0);
        bar->setValue(bar->maximum());
        QTest::qWait(30);
        QCOMPARE(services.backend->calls, (QStringList {"page 0/20", "page 1/20", "page 2/20"}));
    }

    // Over real HTTP, signed in to a tenant with 45 partners: while the end of the loaded rows
    // is out of view the wheel asks for nothing; scrolling on to the end loads pages of 20, 20
    // and 5 in order, and once the last page is in, scrolling asks the backend for nothing more.
    void wheelToTheEndOverBackend_pagesOf20_20_5_thenNoRequest()
    {
        testsupport::BackendFixture fixture;
        TROVIX_START_BACKEND_FIXTURE(fixture);
        // A tenant without partners of its own, so that the 45 are all there are.
        const auto &user = testsupport::BackendFixture::globexAdmin;
        // Seeds 45 generated partners into the user's tenant; the totals the fixture returns
        // confirm the count before anything is shown.
        const QJsonObject totals
            = fixture.seed({{QStringLiteral("tenant"), QString::fromLatin1(user.tenantId)},
                            {QStringLiteral("partners"), 45}});
        QCOMPARE(totals.value(QLatin1String("partners")).toInt(), 45);
        BackendPartnerServices services(fixture, user);
        // Reads what the fixture recorded of GET requests to the partner list endpoint.
        const auto pageRequests = [&fixture]() {
            return testsupport::requestsTo(fixture, QStringLiteral("GET"),
                                           QStringLiteral("/api/v1/partners"));
        };

        ShownScreen shown;
        PartnerListView *list = shown.list();
        QTRY_COMPARE(list->partners().size(), 20);
        QVERIFY(!lastRowShown(list));
        // Wheels one notch at a time until the last loaded row enters view, at most 200 notches.
        // Before it does, each notch must leave the list loaded with only the first request made.
        // The loop breaks before checking the notch that reveals the row, and a count above zero
        // shows at least one notch was spent with the end hidden.
        int hiddenNotches = 0;
        for (; hiddenNotches < 200; ++hiddenNotches) {
            wheel(list, -1);
            if (lastRowShown(list)) {
                break;
            }
            QTest::qWait(10);
            QCOMPARE(shown.screen->bloc()->state().status, PartnerListStatus::loaded);
            QCOMPARE(pageRequests().size(), 1);
        }
        QVERIFY(hiddenNotches > 0);

        // Keeps wheeling until the last page is in, for at most 500 notches, waiting 5 ms each
        // time so answers can arrive.
        for (int notch = 0; notch < 500 && !shown.screen->bloc()->state().pageInfo.last; ++notch) {
            wheel(list, -1);
            QTest::qWait(5);
        }
        QTRY_COMPARE(list->partners().size(), 45);
        QTRY_COMPARE(shown.screen->bloc()->state().status, PartnerListStatus::loaded);
        QVERIFY(shown.screen->bloc()->state().pageInfo.last);
        // Rows keep the backend's order with no gap or repeat across pages: row 0 reads "1 -
        // Generated partner 1" and row 44 reads "45 - Generated partner 45".
        for (int i = 0; i < 45; ++i) {
            QCOMPARE(visible(PartnerListTile::title(list->partners().at(i))),
                     QStringLiteral("%1 - Generated partner %1").arg(i + 1));
        }

        // At the end, up a little and down again, then far past the end.
        wheel(list, 3);
        wheel(list, -3);
        for (int notch = 0; notch < 10; ++notch) {
            wheel(list, -1);
        }
        QVERIFY(lastRowShown(list));
        QTest::qWait(100);
        const QJsonArray requests = pageRequests();
        QCOMPARE(requests.size(), 3);
        // Page n was requested with the query "search=&page=n&size=20", in order, and with a
        // Bearer authorization header.
        for (int page = 0; page < 3; ++page) {
            const QJsonObject request = requests.at(page).toObject();
            QCOMPARE(request.value(QLatin1String("path")).toString(), QStringLiteral("/api/v1/partners"));
            QCOMPARE(request.value(QLatin1String("query")).toString(),
                     QStringLiteral("search=&page=%1&size=20").arg(page));
            QVERIFY(request.value(QLatin1String("headers"))
                        .toObject()
                        .value(QLatin1String("authorization"))
                        .toString()
                        .startsWith(QLatin1String("Bearer ")));
        }
        // The fixture recorded no request besides the three page reads.
        QCOMPARE(fixture.requests().size(), 3);
    }

    // A failed next page keeps the list; the footer offers "Load again", which retries.
    // The partners the backend fixture starts with pass the partner form as they are: each one
    // opened and saved unchanged with Enter reaches the backend.
    void seededPartnersOverBackend_saveUnchanged()
    {
        testsupport::BackendFixture fixture;
        TROVIX_START_BACKEND_FIXTURE(fixture);
        // Returns the fixture to its starting data, in which the user's tenant has two partners.
        QVERIFY(fixture.reset());
        BackendPartnerServices services(fixture, testsupport::BackendFixture::acmeAdmin);
        ShownScreen shown;
        PartnerListView *list = shown.list();
        QTRY_COMPARE(list->partners().size(), 2);
        for (qsizetype row = 0; row < 2; ++row) {
            const Partner seeded = list->partners().at(row);
            // Recorded requests are cleared for each row, so the PATCH count below belongs to that
            // row alone.
            QVERIFY(fixture.clearRequests());
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
            auto *edit = waitForDialog<EditPartnerDialog>();
            QVERIFY(edit);
            QLineEdit *number = edit->partnerForm()->textField(PartnerForm::numberField)->lineEdit();
            QCOMPARE(number->text(), seeded.number);
            FormTextField *numberField = edit->partnerForm()->textField(PartnerForm::numberField);
            // Return in the number field submits the unchanged form; an empty error text shows the
            // seeded number passed validation.
            QTest::keyClick(number, Qt::Key_Return);
            QCOMPARE(numberField->errorText(), QString());
            QTRY_VERIFY(noDialogOpen<EditPartnerDialog>());
            QTRY_COMPARE(testsupport::requestsTo(fixture, QStringLiteral("PATCH"),
                                                 QStringLiteral("/api/v1/partners/") + seeded.id)
                             .size(),
                         1);
        }
    }

    void nextPageFails_footerLoadAgain()
    {
        PartnerServices services;
        services.auth->profile = PartnerServices::user();
        ShownScreen shown;
        QTRY_COMPARE(shown.list()->partners().size(), 20);
        // Only the request for page 1 fails. The 20 loaded rows stay, and the footer offers "Load
        // again", which asks again and brings the list to 40.
        services.backend->failNext = true;
        shown.list()->verticalScrollBar()->setValue(shown.list()->verticalScrollBar()->maximum());
        QTRY_COMPARE(shown.list()->footer(), PartnerListView::Footer::error);
        QCOMPARE(shown.list()->partners().size(), 20);
        QPushButton *again = shown.list()->loadAgainButton();
        QCOMPARE(again->text(), QStringLiteral("Load again"));
        QTRY_VERIFY(again->isVisible());
        QTest::mouseClick(again, Qt::LeftButton);
        QTRY_COMPARE(shown.list()->partners().size(), 40);
    }

    // Signing out while the tab is shown lists the local partners.
    void signOutWhileShown_showsLocalPartners()
    {
        PartnerServices services;
        services.auth->profile = PartnerServices::user();
        ShownScreen shown;
        QTRY_COMPARE(shown.list()->partners().size(), 20);
        services.auth->publish(std::nullopt);
        // The local provider's partners carry the prefix "l", so the first row after signing out
        // is "l1".
        QTRY_COMPARE(shown.list()->partners().size(), 3);
        QCOMPARE(shown.list()->partners().first().id, QStringLiteral("l1"));
    }

    // F5 reloads as soon as the partner tab is shown, with the focus still where the tab change
    // left it (the navigation); while another tab is shown it does nothing here.
    void f5_reloadsOnceTheTabIsShown_whereverTheFocusIs()
    {
        PartnerServices services;
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *navigation = new QPushButton(QStringLiteral("Partners"), &window);
        auto *tabs = new QStackedWidget(&window);
        // A blank page comes first in the stack, so the partner screen starts hidden, yet its
        // first local read still happens, as the call count of 1 shows.
        tabs->addWidget(new QWidget);
        auto *screen = new PartnerScreen;
        tabs->addWidget(screen);
        layout->addWidget(navigation);
        layout->addWidget(tabs, 1);
        window.resize(1024, 700);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The focus stays on the navigation button, outside the partner screen, for both key
        // presses.
        navigation->setFocus();
        QTRY_COMPARE(services.local->calls.size(), 1);
        auto *f5 = screen->findChild<QShortcut *>();
        QVERIFY(f5);
        QSignalSpy activated(f5, &QShortcut::activated);

        QTest::keyClick(navigation, Qt::Key_F5);
        // While the blank page is shown, F5 does not activate the screen's shortcut.
        QCOMPARE(activated.count(), 0);

        // Changing the page leaves the focus on the navigation button; F5 now activates once and
        // causes a second local read.
        tabs->setCurrentWidget(screen);
        QVERIFY(navigation->hasFocus());
        QTest::keyClick(navigation, Qt::Key_F5);
        QCOMPARE(activated.count(), 1);
        QTRY_COMPARE(services.local->calls.size(), 2);
    }

    // The refresh button, F5 and a pull past the threshold each reload the first page; the pull
    // indicator ends with the next state while the list stays.
    void refresh_buttonF5AndPull()
    {
        PartnerServices services;
        ShownScreen shown;
        QTRY_COMPARE(shown.list()->partners().size(), 3);
        // The button makes the second read, and F5 on the list the third.
        QTest::mouseClick(shown.screen->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE(services.local->calls.size(), 2);
        shown.list()->setFocus();
        QTest::keyClick(shown.list(), Qt::Key_F5);
        QTRY_COMPARE(services.local->calls.size(), 3);

        // The gate holds the pulled refresh in flight, so the refreshing state and the kept list
        // can be seen.
        services.local->pageGate = Gate(false);
        QWidget *viewport = shown.list()->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(100, 10));
        // Presses at y = 10 and moves in 10 px steps with the left button held, ending 20 px past
        // the pull threshold, so the drag counts as a pull.
        for (int y = 20; y <= 10 + PartnerListView::pullThreshold + 20; y += 10) {
            QMouseEvent move(QEvent::MouseMove, QPointF(100, y), viewport->mapToGlobal(QPointF(100, y)),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        }
        QTest::mouseRelease(viewport, Qt::LeftButton, {},
                            QPoint(100, 10 + PartnerListView::pullThreshold + 20));
        // The indicator shows as soon as the button is released and hides when the refreshing
        // state arrives, while the list page stays in front; this is the fourth read.
        QVERIFY(shown.list()->isRefreshIndicatorShown());
        QTRY_COMPARE(shown.screen->bloc()->state().status, PartnerListStatus::refreshing);
        QTRY_VERIFY(!shown.list()->isRefreshIndicatorShown());
        QCOMPARE(shown.screen->body()->currentWidget(), static_cast<QWidget *>(shown.list()));
        QCOMPARE(services.local->calls.size(), 4);
        services.local->pageGate.setOpen(true);
        QTRY_COMPARE(shown.screen->bloc()->state().status, PartnerListStatus::loaded);
    }

    // Add, then edit, then delete through the screen: the list follows the repository and each
    // answer shows its confirmation.
    void addEditDelete_listFollowsAndConfirms()
    {
        // No partners anywhere and no user signed in, so every change goes to the local provider.
        PartnerServices services(0, 0);
        ShownScreen shown;
        QTRY_VERIFY(shown.shows("noPartners"));
        SnackBarHost *host = nullptr;

        QTest::mouseClick(shown.screen->addButton(), Qt::LeftButton);
        auto *add = waitForDialog<AddPartnerDialog>();
        QVERIFY(add);
        add->partnerForm()->textField(PartnerForm::numberField)->lineEdit()->setText(QStringLiteral("7"));
        add->partnerForm()->textField(PartnerForm::nameField)->lineEdit()->setText(QStringLiteral("Oak Ltd"));
        QTest::mouseClick(add->addPartnerButton(), Qt::LeftButton);
        QTRY_COMPARE(shown.list()->partners().size(), 1);
        // Polled with an assignment, so host stays set once the window has a snackbar host; edit
        // and delete reuse it.
        QTRY_VERIFY((host = SnackBarHost::of(&shown.window, false)));
        QTRY_COMPARE(host->currentMessage(), QStringLiteral("Partner was added."));
        QVERIFY(noDialogOpen<AddPartnerDialog>());

        const QRect row = shown.list()->rowRect(0);
        QTest::mouseClick(shown.list()->viewport(), Qt::LeftButton, {}, row.center());
        auto *edit = waitForDialog<EditPartnerDialog>();
        QVERIFY(edit);
        QCOMPARE(edit->partnerForm()->textField(PartnerForm::nameField)->lineEdit()->text(),
                 QStringLiteral("Oak Ltd"));
        edit->partnerForm()
            ->textField(PartnerForm::nameField)
            ->lineEdit()
            ->setText(QStringLiteral("Oak & Sons"));
        QTest::mouseClick(edit->editButton(), Qt::LeftButton);
        QTRY_COMPARE(shown.list()->partners().first().name, QStringLiteral("Oak & Sons"));
        QTRY_COMPARE(host->currentMessage(), QStringLiteral("Partner was edited."));

        QTest::mouseClick(shown.list()->viewport(), Qt::LeftButton, {}, shown.list()->rowRect(0).center());
        edit = waitForDialog<EditPartnerDialog>();
        QVERIFY(edit);
        // Delete asks for confirmation first; only after confirming is the partner removed from
        // the list and from the local provider.
        QTest::mouseClick(edit->deleteButton(), Qt::LeftButton);
        auto *confirm = waitForDialog<ConfirmationDialog>();
        QVERIFY(confirm);
        QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(shown.shows("noPartners"));
        QTRY_COMPARE(host->currentMessage(), QStringLiteral("Partner was deleted."));
        QVERIFY(services.local->partners.isEmpty());
    }

    void layout_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<int>("width");
        QTest::newRow("en 1280") << AppLocale::en << 1280;
        QTest::newRow("en 900") << AppLocale::en << 900;
        QTest::newRow("de 1280") << AppLocale::de << 1280;
        QTest::newRow("de 900") << AppLocale::de << 900;
    }
    // The screen and both dialogs in each language and width: the texts of the language, the
    // add button in the bottom right corner, rows as wide as the list, every form field inside
    // the 300 px column. With TROVIX_SCREENSHOT_DIR set, pictures of each are kept.
    void layout()
    {
        QFETCH(AppLocale, locale);
        QFETCH(int, width);
        // LocaleSettings is shared by every test, so the locale is set here and set back to
        // English at the end.
        LocaleSettings::instance().setLocale(locale);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), locale);
        const bool de = locale == AppLocale::de;
        const QString suffix = QStringLiteral("_%1_%2").arg(languageCode(locale)).arg(width);

        PartnerServices services(0, 45);
        // partner() gives every entry the id "x"; the loop below replaces them with "l0", "l1" and
        // "l2".
        services.local->partners = {
            partner(u"7"_qs, u"Oak Ltd"_qs, PartnerType::customer, u"Main St 1"_qs, u"8010"_qs, u"Graz"_qs),
            partner(u"12"_qs, u"Northern Logs"_qs, PartnerType::supplier, none(), none(), u"Linz"_qs),
            partner(u"31"_qs, u"Forest Builders"_qs, std::nullopt, none(), none(), none())};
        for (qsizetype i = 0; i < services.local->partners.size(); ++i) {
            services.local->partners[i].id = QStringLiteral("l%1").arg(i);
        }
        ShownScreen shown(width, 720);
        QTRY_COMPARE(shown.list()->partners().size(), 3);
        // The English title gets an "s" ("Partners"), while the German one stays "Partner".
        QCOMPARE(shown.screen->titleLabel()->text(), QStringLiteral("Partner").append(de ? "" : "s"));
        const QRect add = shown.screen->addButton()->geometry();
        // right() is the last pixel column, so at a width of 1280 the button ends at 1263, leaving
        // 16 free columns on its right; the same holds for the bottom.
        QCOMPARE(add.right(), shown.screen->width() - 17);
        QCOMPARE(add.bottom(), shown.screen->height() - 17);
        QCOMPARE(shown.list()->rowRect(0).width(), shown.list()->viewport()->width());
        saveScreenshot(&shown.window, QStringLiteral("partner_screen") + suffix);

        // Declared after shown, so it is destroyed first and leaves the window's children before
        // the window is destroyed.
        AddPartnerDialog addDialog(new AddPartnerCubit, new FormState, &shown.window);
        addDialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&addDialog));
        QCOMPARE(addDialog.titleLabel()->text(),
                 de ? QStringLiteral("Partner hinzufügen") : QStringLiteral("Add partner"));
        QCOMPARE(addDialog.partnerForm()->width(), PartnerDialog::contentWidth);
        // Each text field must start at or after 0 and end before the content width, with a line
        // edit wider than 40 px.
        for (FormTextField *field : addDialog.partnerForm()->findChildren<FormTextField *>()) {
            QVERIFY(field->geometry().left() >= 0);
            QVERIFY(field->geometry().right() < PartnerDialog::contentWidth);
            QVERIFY(field->lineEdit()->width() > 40);
        }
        QCOMPARE(addDialog.partnerForm()->typeDropdown()->comboBox()->currentText(),
                 de ? QStringLiteral("Lieferant") : QStringLiteral("Supplier"));
        // The messages stay the form kit's English ones.
        QTest::mouseClick(addDialog.addPartnerButton(), Qt::LeftButton);
        QCOMPARE(addDialog.partnerForm()->textField(PartnerForm::numberField)->errorText(),
                 QStringLiteral("Value must be a positive number."));
        saveScreenshot(&addDialog, QStringLiteral("add_partner_dialog") + suffix);

        EditPartnerDialog editDialog(new EditPartnerCubit, new FormState, services.local->partners.first(),
                                     &shown.window);
        editDialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editDialog));
        QCOMPARE(editDialog.deleteButton()->text(),
                 de ? QStringLiteral("Löschen") : QStringLiteral("Delete"));
        QVERIFY(editDialog.editButton()->geometry().right() <= editDialog.width());
        saveScreenshot(&editDialog, QStringLiteral("edit_partner_dialog") + suffix);
        // Restored and awaited so that later rows and tests start in English.
        LocaleSettings::instance().setLocale(AppLocale::en);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::en);
    }

    // The first visit to the tab once the store is in shows the stored list at once: the list
    // was read with the store, so no loading page waits for a read of it.
    void firstVisitAfterTheStoresLoad_showsTheListAtOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        {
            // Writes 2000 partners as one JSON string under "partners"; saving a series through
            // the store afterwards rewrites the file in the store's own form.
            nlohmann::ordered_json list = nlohmann::ordered_json::array();
            for (int i = 1; i <= 2000; ++i) {
                list.push_back(partner(QString::number(i), QStringLiteral("Sawmill %1").arg(i),
                                       PartnerType::customer, none(), none(), none())
                                   .toMap());
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(nlohmann::ordered_json({{"partners", list.dump()}}).dump()));
        }
        // A series written by the store itself puts the file in the store's own form.
        QCoro::waitFor(SharedPreferencesStorageDataProvider(std::make_shared<FakeCredentialStore>(), path)
                           .saveMeasurementSeries(sampleSeries(5, 1)));

        ServiceLocator &services = ServiceLocator::instance();
        services.reset();
        auto clear = qScopeGuard([] { ServiceLocator::instance().reset(); });
        auto store = std::make_shared<SharedPreferencesStorageDataProvider>(
            std::make_shared<FakeCredentialStore>(), path);
        services.registerSingleton<AuthRepository>(std::make_shared<FakeAuthRepository>());
        // The repository has no backend here; with no user signed in it reads only the local
        // store.
        services.registerSingleton<PartnerRepository>(
            std::make_shared<PartnerRepositoryImpl>(store, nullptr));
        // The store is read before the screen exists, so its partners are already loaded when the
        // screen asks for them.
        QVERIFY(QCoro::waitFor(store->readMeasurementSeries()).series);

        PartnerScreen screen;
        screen.resize(800, 600);
        screen.show();
        // Only what is posted is handled: nothing waits.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
        }
        QCOMPARE(screen.body()->currentWidget(), static_cast<QWidget *>(screen.listView()));
        QCOMPARE(screen.listView()->partners().size(), 2000);
    }

    // Cancel shows nothing.
    void cancel_showsNothing()
    {
        PartnerServices services;
        ShownScreen shown;
        QTRY_COMPARE(shown.list()->partners().size(), 3);
        QTest::mouseClick(shown.screen->addButton(), Qt::LeftButton);
        auto *add = waitForDialog<AddPartnerDialog>();
        QVERIFY(add);
        QTest::mouseClick(add->cancelButton(), Qt::LeftButton);
        QVERIFY(noDialogOpen<AddPartnerDialog>());
        QTest::qWait(30);
        // Nothing was shown, so either no host exists yet or its message is empty; the local
        // provider received no create call.
        SnackBarHost *host = SnackBarHost::of(&shown.window, false);
        QVERIFY(!host || host->currentMessage().isEmpty());
        QCOMPARE(services.local->calls.filter(QStringLiteral("create")).size(), 0);
    }
};

QTEST_MAIN(TestPartnerScreen)
#include "tst_partner_screen.moc"
