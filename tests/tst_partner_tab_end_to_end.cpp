// ctest: keyring
// ctest: lock=port4200,port8080,port8180
// ctest: timeout=300
//
// The real window on the partner tab. Signed out it adds, edits and deletes a partner in the
// local store. Signed in through the identity provider (the local backend fixture, started on
// the addresses this build talks to) it does the same against the backend, and signing out
// brings back the local partners. The list follows each change.
#include "app.h"
#include "auth/jwt.h"
#include "auth/loopback_redirect_listener.h"
#include "build_config.h"
#include "config/routing/router.h"
#include "data/data_provider/impl/backend_data_provider_impl.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/data_provider/storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/repository/auth_repository.h"
#include "env.h"
#include "main.h"
#include "screens/measurement_series_screen/widgets/floating_action_button.h"
#include "screens/measurement_series_screen/workspace_test_support.h"
#include "screens/partner_screen/partner_screen.h"
#include "screens/partner_screen/widgets/add_partner_dialog.h"
#include "screens/partner_screen/widgets/edit_partner_dialog.h"
#include "screens/partner_screen/widgets/partner_form.h"
#include "screens/partner_screen/widgets/partner_list_view.h"
#include "screens/setting_screen/setting_screen.h"
#include "screens/setting_screen/widgets/setting_popup_menu.h"
#include "service_locator.h"
#include "support/backend_bridge_support.h"
#include "support/test_browser.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/form/form_fields.h"
#include "widgets/global_snackbar.h"

#include <QAction>
#include <QComboBox>
#include <QCoroTask>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <utility>

using testsupport::BackendFixture;

namespace {

constexpr int partnerTab = 1;
constexpr int settingsTab = 2;

// The partners of the local store.
QList<Partner> storedPartners()
{
    return QCoro::waitFor(locator<StorageDataProvider>()->getPartners(0, 20)).first;
}

QStringList namesOf(const QList<Partner> &partners)
{
    QStringList names;
    for (const Partner &partner : partners) {
        names.append(partner.name.value_or(QString()));
    }
    return names;
}

QStringList idsOf(const QList<Partner> &partners)
{
    QStringList ids;
    for (const Partner &partner : partners) {
        ids.append(partner.id);
    }
    return ids;
}

// Clicks the tab's destination (the rail in a desktop-size window, the bottom bar in a
// narrower one; the offscreen screen is 800 wide) and answers the tab's screen once it shows.
template<typename Screen> Screen *openTab(int tab)
{
    AppShell &shell = appShell();
    // The main screen comes once the start has read the store (on a thread of its own).
    QToolButton *railButton = nullptr;
    QToolButton *barButton = nullptr;
    const bool found = QTest::qWaitFor([&]() {
        railButton = shell.window->findChild<QToolButton *>(QStringLiteral("railDestination%1").arg(tab));
        barButton = shell.window->findChild<QToolButton *>(QStringLiteral("barDestination%1").arg(tab));
        return railButton && barButton;
    });
    if (!found || !railButton || !barButton
        || !QTest::qWaitFor([&]() { return railButton->isVisible() || barButton->isVisible(); })) {
        return nullptr;
    }
    QTest::mouseClick(railButton->isVisible() ? railButton : barButton, Qt::LeftButton);
    Screen *screen = nullptr;
    const bool shown = QTest::qWaitFor([&]() {
        screen = shell.window->findChild<Screen *>();
        return shell.router->activeTab() == tab && screen && screen->isVisible();
    });
    return shown ? screen : nullptr;
}

void clickRow(PartnerListView *list, qsizetype row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
}

QLineEdit *field(PartnerDialog *dialog, const QString &which)
{
    return dialog->partnerForm()->textField(which)->lineEdit();
}

// The add button, then number, name and city typed into the dialog (the type left at its
// default), then the dialog's add button.
bool addThroughDialog(PartnerScreen *screen, const QString &number, const QString &name, const QString &city)
{
    QTest::mouseClick(screen->addButton(), Qt::LeftButton);
    auto *add = waitForDialog<AddPartnerDialog>();
    if (!add) {
        return false;
    }
    QTest::keyClicks(field(add, PartnerForm::numberField), number);
    QTest::keyClicks(field(add, PartnerForm::nameField), name);
    QTest::keyClicks(field(add, PartnerForm::cityField), city);
    QTest::mouseClick(add->addPartnerButton(), Qt::LeftButton);
    return true;
}

// A click on the row, then in its dialog the name replaced, the type moved up one entry (from
// supplier to customer) with the keyboard, and the edit button.
bool editThroughDialog(PartnerListView *list, qsizetype row, const QString &name)
{
    clickRow(list, row);
    auto *edit = waitForDialog<EditPartnerDialog>();
    if (!edit) {
        return false;
    }
    QLineEdit *nameEdit = field(edit, PartnerForm::nameField);
    QTest::keyClick(nameEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(nameEdit, name);
    QTest::keyClick(edit->partnerForm()->typeDropdown()->comboBox(), Qt::Key_Up);
    QTest::mouseClick(edit->editButton(), Qt::LeftButton);
    return true;
}

// A click on the row, its dialog's delete button, and yes in the confirmation.
bool deleteThroughDialog(PartnerListView *list, qsizetype row)
{
    clickRow(list, row);
    auto *edit = waitForDialog<EditPartnerDialog>();
    if (!edit) {
        return false;
    }
    QTest::mouseClick(edit->deleteButton(), Qt::LeftButton);
    auto *confirm = waitForDialog<ConfirmationDialog>();
    if (!confirm) {
        return false;
    }
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    return true;
}

// Opens the settings' three-dot menu with a click and clicks `entry` in it. The open menu runs
// an event loop of its own until it closes, so the entry is clicked from within that loop.
bool chooseFromMenu(SettingPopupMenu *menu, QAction *entry)
{
    bool chosen = false;
    QTimer poll;
    poll.setInterval(10);
    int turns = 0;
    QObject::connect(&poll, &QTimer::timeout, menu, [&]() {
        if (menu->popup()->isVisible() && entry->isVisible()) {
            poll.stop();
            QTest::mouseClick(menu->popup(), Qt::LeftButton, {},
                              menu->popup()->actionGeometry(entry).center());
            chosen = true;
        } else if (++turns > 500) {
            poll.stop();
            menu->popup()->close();
        }
    });
    poll.start();
    QTest::mouseClick(menu, Qt::LeftButton);
    return QTest::qWaitFor([&]() { return !poll.isActive(); }, 10000) && chosen;
}

// Whether `url` names this machine.
bool isLocal(const QUrl &url)
{
    return url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback();
}

} // namespace

class TestPartnerTabEndToEnd : public QObject
{
    Q_OBJECT

    BackendFixture m_fixture;
    // The snack bar's messages since the last check.
    QStringList m_messages;

    // Whether exactly `message` was shown since the last check (waiting for it).
    bool confirmed(const QString &message)
    {
        const bool shown = QTest::qWaitFor([&]() { return !m_messages.isEmpty(); }, 10000);
        QTest::qWait(20);
        const QStringList messages = std::exchange(m_messages, {});
        if (!shown || messages != QStringList {message}) {
            qWarning() << "snack bar messages:" << messages;
            return false;
        }
        return true;
    }

    // The partners the backend keeps for the tenant of `login` (through a REST client of its own).
    QList<Partner> backendPartners(const QString &login)
    {
        BackendDataProviderImpl backend(testsupport::fixtureApi(m_fixture, login));
        return QCoro::waitFor(backend.getPartners(0, 100)).first;
    }

    // The one request of the application to the backend since the log was last cleared
    // (an empty object when there was not exactly one).
    QJsonObject onlyRequest(const QString &method, const QString &path)
    {
        const QJsonArray requests = testsupport::requestsTo(m_fixture, method, path);
        return requests.size() == 1 ? requests.first().toObject() : QJsonObject {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(SharedPreferencesStorageDataProvider::defaultFilePath());
        {
            // A user who has seen the introduction, signed out and as the backend's user: the
            // application opens on the main screen and stays there after signing in.
            SharedPreferencesStorageDataProvider preferences(std::make_shared<FakeCredentialStore>());
            QCoro::waitFor(preferences.setAnonymousUserOnboarded());
            QCoro::waitFor(preferences.saveOnboardedUserId(QString::fromLatin1(BackendFixture::acmeUser.id)));
        }
        Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                          OnboardingConfig::production());
        QCoro::waitFor(runApp());
        QVERIFY(appShell().started);
        SnackBarHost::setDisplayDuration(std::chrono::milliseconds(300));
        connect(SnackBarHost::of(appShell().window), &SnackBarHost::messageShown, this,
                [this](const QString &message) { m_messages.append(message); });
        QCoro::waitFor(locator<StorageDataProvider>()->clearPartners());
    }
    void cleanupTestCase()
    {
        shutdownApp();
        m_fixture.stop();
    }

    void signedOut_addEditDeleteLocalPartner()
    {
        AppShell &shell = appShell();
        QTRY_VERIFY(shell.window && shell.window->isVisible());
        auto *screen = openTab<PartnerScreen>(partnerTab);
        QVERIFY(screen);
        PartnerListView *list = screen->listView();
        QLabel *empty = screen->findChild<QLabel *>(QStringLiteral("noPartners"));
        QVERIFY(empty);
        QTRY_VERIFY(empty->isVisible());

        // Add.
        QVERIFY(
            addThroughDialog(screen, QStringLiteral("7"), QStringLiteral("Oak Ltd"), QStringLiteral("Graz")));
        QTRY_COMPARE(list->partners().size(), 1);
        QTRY_COMPARE(screen->body()->currentWidget(), static_cast<QWidget *>(list));
        QVERIFY(confirmed(QStringLiteral("Partner was added.")));
        QList<Partner> stored = storedPartners();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().name, QStringLiteral("Oak Ltd"));
        QCOMPARE(stored.first().type, PartnerType::supplier);
        QCOMPARE(stored.first().city, QStringLiteral("Graz"));
        QVERIFY(!stored.first().street);
        QVERIFY(!stored.first().user);

        // Edit.
        QVERIFY(editThroughDialog(list, 0, QStringLiteral("Oak & Sons")));
        QTRY_COMPARE(list->partners().first().name, QStringLiteral("Oak & Sons"));
        QVERIFY(confirmed(QStringLiteral("Partner was edited.")));
        stored = storedPartners();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().name, QStringLiteral("Oak & Sons"));
        QCOMPARE(stored.first().type, PartnerType::customer);
        QCOMPARE(stored.first().city, QStringLiteral("Graz"));

        // Delete.
        QVERIFY(deleteThroughDialog(list, 0));
        QTRY_VERIFY(list->partners().isEmpty());
        QTRY_VERIFY(empty->isVisible());
        QVERIFY(confirmed(QStringLiteral("Partner was deleted.")));
        QVERIFY(storedPartners().isEmpty());
    }

    void signedIn_addEditDeleteBackendPartner_thenSignOutShowsLocalOnes()
    {
        // The application reaches the backend and the identity provider at the addresses of its
        // build: the fixture takes those places when they are on this machine.
        const QUrl apiUrl(QString::fromUtf8(BuildConfig::apiBaseUrl));
        const QUrl idpUrl(QString::fromUtf8(BuildConfig::identityProviderHost));
        if (!isLocal(apiUrl) || !isLocal(idpUrl) || apiUrl.host() != idpUrl.host() || apiUrl.port() <= 0
            || idpUrl.port() <= 0) {
            QSKIP(qPrintable(QStringLiteral("this build talks to %1 and %2, not to the local backend fixture")
                                 .arg(apiUrl.toString(), idpUrl.toString())));
        }
        TROVIX_START_BACKEND_FIXTURE(m_fixture, apiUrl.port(), idpUrl.port(), apiUrl.host());
        QCOMPARE(QUrl(m_fixture.issuer()), env().oAuthConfig.issuerUrl);
        const auto &user = BackendFixture::acmeUser;
        const QString userId = QString::fromLatin1(user.id);
        AppShell &shell = appShell();
        QTRY_VERIFY(shell.window && shell.window->isVisible());

        // Signed out, a partner of the local store.
        auto *screen = openTab<PartnerScreen>(partnerTab);
        QVERIFY(screen);
        PartnerListView *list = screen->listView();
        QVERIFY(addThroughDialog(screen, QStringLiteral("3"), QStringLiteral("Birch Local"), QString()));
        QTRY_COMPARE(namesOf(list->partners()), QStringList {QStringLiteral("Birch Local")});
        QVERIFY(confirmed(QStringLiteral("Partner was added.")));

        // Sign in on the settings tab; the provider's login page is filled in by the test's
        // browser, which then goes back to the application.
        auto browser = std::make_shared<testsupport::TestBrowser>(QString::fromLatin1(user.login),
                                                                  QString::fromLatin1(user.password));
        ServiceLocator::instance().registerSingleton<UrlLauncher>(browser);
        auto *settings = openTab<SettingScreen>(settingsTab);
        QVERIFY(settings);
        QTRY_VERIFY(settings->loginButton()->isVisible());
        QTest::mouseClick(settings->loginButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(browser->finishedRuns > 0, 30000);
        QVERIFY2(browser->failure.isEmpty(), qPrintable(browser->failure));
        QTRY_VERIFY_WITH_TIMEOUT(locator<AuthRepository>()->userProfile().has_value(), 15000);
        QCOMPARE(locator<AuthRepository>()->userProfile()->id(), userId);
        QTRY_COMPARE(settings->accountEntry()->text(), QString::fromLatin1(user.login));

        // The partner tab lists the backend's partners of the tenant.
        screen = openTab<PartnerScreen>(partnerTab);
        QVERIFY(screen);
        QTRY_COMPARE(idsOf(list->partners()),
                     (QStringList {QStringLiteral("partner-1"), QStringLiteral("partner-2")}));

        // Add: stored at the backend with the signed-in user as its owner, sent with the
        // session's token; the local store does not get it.
        QVERIFY(m_fixture.clearRequests());
        QVERIFY(addThroughDialog(screen, QStringLiteral("77"), QStringLiteral("Spruce Mill"),
                                 QStringLiteral("Linz")));
        QTRY_COMPARE(list->partners().size(), 3);
        QVERIFY(confirmed(QStringLiteral("Partner was added.")));
        saveScreenshot(appShell().window, QStringLiteral("partner_tab_signed_in_en"));
        const Partner created = list->partners().last();
        QCOMPARE(created.name, QStringLiteral("Spruce Mill"));
        QVERIFY(created.user);
        QCOMPARE(created.user->id(), userId);
        const QJsonObject post = onlyRequest(QStringLiteral("POST"), QStringLiteral("/api/v1/partners"));
        QVERIFY(!post.isEmpty());
        const QJsonObject postBody
            = QJsonDocument::fromJson(post.value(QLatin1String("body")).toString().toUtf8()).object();
        QCOMPARE(postBody.value(QLatin1String("userId")).toString(), userId);
        QCOMPARE(postBody.value(QLatin1String("number")).toString(), QStringLiteral("77"));
        QCOMPARE(postBody.value(QLatin1String("type")).toString(), QStringLiteral("SUPPLIER"));
        const QString bearer = post.value(QLatin1String("headers"))
                                   .toObject()
                                   .value(QLatin1String("authorization"))
                                   .toString();
        QVERIFY(bearer.startsWith(QLatin1String("Bearer ")));
        QCOMPARE(Jwt::subject(bearer.mid(7)), std::optional<QString>(userId));
        QList<Partner> atBackend = backendPartners(QString::fromLatin1(user.login));
        QCOMPARE(idsOf(atBackend),
                 (QStringList {QStringLiteral("partner-1"), QStringLiteral("partner-2"), created.id}));
        QCOMPARE(atBackend.last().name, QStringLiteral("Spruce Mill"));
        QCOMPARE(atBackend.last().number, QStringLiteral("77"));
        QCOMPARE(atBackend.last().city, QStringLiteral("Linz"));
        QCOMPARE(atBackend.last().type, PartnerType::supplier);
        QVERIFY(atBackend.last().user);
        QCOMPARE(atBackend.last().user->id(), userId);
        QCOMPARE(namesOf(storedPartners()), QStringList {QStringLiteral("Birch Local")});

        // Edit.
        QVERIFY(m_fixture.clearRequests());
        QVERIFY(editThroughDialog(list, 2, QStringLiteral("Spruce & Sons")));
        QTRY_COMPARE(list->partners().at(2).name, QStringLiteral("Spruce & Sons"));
        QVERIFY(confirmed(QStringLiteral("Partner was edited.")));
        const QJsonObject patch = onlyRequest(QStringLiteral("PATCH"), QStringLiteral("/api/v1/partners/"));
        QCOMPARE(patch.value(QLatin1String("path")).toString(),
                 QStringLiteral("/api/v1/partners/") + created.id);
        atBackend = backendPartners(QString::fromLatin1(user.login));
        QCOMPARE(idsOf(atBackend),
                 (QStringList {QStringLiteral("partner-1"), QStringLiteral("partner-2"), created.id}));
        QCOMPARE(atBackend.last().name, QStringLiteral("Spruce & Sons"));
        QCOMPARE(atBackend.last().type, PartnerType::customer);
        QCOMPARE(atBackend.last().city, QStringLiteral("Linz"));
        QCOMPARE(atBackend.last().user->id(), userId);
        QCOMPARE(list->partners().at(2).type, PartnerType::customer);

        // Delete.
        QVERIFY(m_fixture.clearRequests());
        QVERIFY(deleteThroughDialog(list, 2));
        QTRY_COMPARE(idsOf(list->partners()),
                     (QStringList {QStringLiteral("partner-1"), QStringLiteral("partner-2")}));
        QVERIFY(confirmed(QStringLiteral("Partner was deleted.")));
        const QJsonObject deletion
            = onlyRequest(QStringLiteral("DELETE"), QStringLiteral("/api/v1/partners/"));
        QCOMPARE(deletion.value(QLatin1String("path")).toString(),
                 QStringLiteral("/api/v1/partners/") + created.id);
        QCOMPARE(idsOf(backendPartners(QString::fromLatin1(user.login))),
                 (QStringList {QStringLiteral("partner-1"), QStringLiteral("partner-2")}));
        QCOMPARE(namesOf(storedPartners()), QStringList {QStringLiteral("Birch Local")});

        // Sign out through the settings' menu: the partner tab lists the local partners again,
        // without asking the backend.
        settings = openTab<SettingScreen>(settingsTab);
        QVERIFY(settings);
        QTRY_VERIFY(settings->popupMenu()->isVisible());
        QVERIFY(m_fixture.clearRequests());
        QVERIFY(chooseFromMenu(settings->popupMenu(),
                               settings->popupMenu()->entry(SettingScreenPopupMenuAction::logout)));
        QTRY_VERIFY(!locator<AuthRepository>()->userProfile());
        QTRY_VERIFY(settings->loginButton()->isVisible());
        // The browser was sent to end the provider's session too, and came back.
        QTRY_VERIFY_WITH_TIMEOUT(browser->isIdle(), 30000);
        QCOMPARE(browser->signOutsConfirmed, 1);
        QTRY_VERIFY(!LoopbackRedirectListener::running(4200));
        screen = openTab<PartnerScreen>(partnerTab);
        QVERIFY(screen);
        QTRY_COMPARE(namesOf(list->partners()), QStringList {QStringLiteral("Birch Local")});
        QVERIFY(!list->partners().first().user);
        QTest::qWait(50);
        QCOMPARE(namesOf(list->partners()), QStringList {QStringLiteral("Birch Local")});
        QVERIFY(testsupport::requestsTo(m_fixture, QStringLiteral("GET"), QStringLiteral("/api/v1/partners"))
                    .isEmpty());
    }
};

TROVIX_SUITE_MAIN
{
    TrovixApplication app(argc, argv);
    TestPartnerTabEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_partner_tab_end_to_end.moc"
