// ctest: keyring
// ctest: lock=port4200
// ctest: timeout=300
//
// The real window on a fresh machine, driven the way a user drives it: the first start shows
// the introduction; the settings tab signs in to the local backend through its identity
// provider's login form; the introduction comes once for the newly signed-in administrator;
// the administrator adds, edits and deletes a user of the tenant; the settings sign out again.
//
// The application is built with the backend and provider on fixed local ports; the fixture
// runs on ports of its own, so the REST client and the session are pointed at it. Everything
// else is the application's own registration (the real credential store in a keyring of its
// own); the system browser is replaced by a test browser that fills in the provider's form.
//
// With TROVIX_SCREENSHOT_DIR set, the introduction, the settings signed in and out and the
// user management are saved at 1280 and 900 wide in English and German along the way (run under
// xvfb-run with QT_QPA_PLATFORM=xcb to see the real window).
#include "app.h"
#include "auth/loopback_redirect_listener.h"
#include "auth/openid_io_auth_manager.h"
#include "config/routing/page_stack_view.h"
#include "config/routing/router.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/data_provider/storage_data_provider.h"
#include "data/repository/impl/auth_repository_impl.h"
#include "env.h"
#include "i18n/strings.h"
#include "main.h"
#include "screens/admin_test_support.h"
#include "screens/main_screen/main_screen.h"
#include "screens/measurement_series_screen/widgets/floating_action_button.h"
#include "screens/onboarding_screen/onboarding_screen.h"
#include "screens/setting_screen/setting_screen.h"
#include "screens/setting_screen/widgets/setting_popup_menu.h"
#include "screens/user_management_screen/cubits/users_list_cubit.h"
#include "screens/user_management_screen/user_management_screen.h"
#include "screens/user_management_screen/widgets/user_dialogs.h"
#include "screens/user_management_screen/widgets/user_form.h"
#include "screens/user_management_screen/widgets/user_list_tile.h"
#include "service_locator.h"
#include "support/backend_bridge_support.h"
#include "support/test_browser.h"
#include "trovix_api/trovix_api.h"
#include "widgets/form/form_fields.h"
#include "widgets/global_snackbar.h"
#include "widgets/paged_list_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using testsupport::BackendFixture;
using testsupport::TestBrowser;

namespace {

const QString newUser = QStringLiteral("new.colleague@acme.test");
constexpr int signInWaitMs = 60000;

// A user as the fixture stores it.
struct StoredUser
{
    QString role;
    bool active = false;
    friend bool operator==(const StoredUser &, const StoredUser &) = default;
};

} // namespace

class TestFirstStartToAdministrationEndToEnd : public QObject
{
    Q_OBJECT

    BackendFixture m_fixture;
    std::shared_ptr<TestBrowser> m_browser;
    QString m_shotDir;

    static AppShell &shell() { return appShell(); }

    // The tenant's users as the fixture holds them, asked with an administrator's token of its
    // own (not through the application).
    QMap<QString, StoredUser> storedUsers()
    {
        QNetworkRequest request(QUrl(m_fixture.apiUrl() + QStringLiteral("/api/v1/app-users?size=100")));
        request.setRawHeader(
            "Authorization",
            "Bearer " + m_fixture.mintToken(QString::fromLatin1(BackendFixture::acmeAdmin.login)).toUtf8());
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply->isFinished()) {
            loop.exec();
        }
        QMap<QString, StoredUser> users;
        const QJsonArray content
            = QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("content")).toArray();
        for (const QJsonValue &value : content) {
            const QJsonObject user = value.toObject();
            users.insert(user.value(QLatin1String("email")).toString(),
                         StoredUser {user.value(QLatin1String("role")).toString(),
                                     user.value(QLatin1String("active")).toBool()});
        }
        return users;
    }

    // The requests the application sent to the tenant's users, each with the session's token.
    int signedUserRequests(const QString &method)
    {
        int count = 0;
        for (const QJsonValue &value :
             testsupport::requestsTo(m_fixture, method, QStringLiteral("/api/v1/app-users"))) {
            const QString authorization = value.toObject()
                                              .value(QLatin1String("headers"))
                                              .toObject()
                                              .value(QLatin1String("authorization"))
                                              .toString();
            if (authorization.startsWith(QLatin1String("Bearer ey"))) {
                ++count;
            }
        }
        return count;
    }

    static QStringList listedEmails(UserManagementScreen *screen)
    {
        QStringList emails;
        for (const trovix::api::User &user : screen->cubit()->state().users) {
            emails.append(user.email());
        }
        return emails;
    }

    static qsizetype rowOf(UserManagementScreen *screen, const QString &email)
    {
        return listedEmails(screen).indexOf(email);
    }

    static void clickRow(UserManagementScreen *screen, qsizetype row)
    {
        PagedListView *list = screen->listView();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
    }

    static QString snackBarText()
    {
        SnackBarHost *host = SnackBarHost::of(shell().window, false);
        return host ? host->currentMessage() : QString();
    }

    // The page the window shows on top of its root stack.
    template<typename T> static T *rootPage()
    {
        return shell().root ? qobject_cast<T *>(shell().root->rootView()->currentPage()) : nullptr;
    }

    // Saves the window as it is now at both widths in both languages (only with
    // TROVIX_SCREENSHOT_DIR), then brings it back.
    void shoot(const QString &name)
    {
        if (m_shotDir.isEmpty()) {
            return;
        }
        AppWindow *window = shell().window;
        const QSize size = window->size();
        const QSize minimum = window->minimumSize();
        // The width of a smaller screen, on which the window may be narrower.
        window->setMinimumSize(0, 0);
        for (AppLocale locale : {AppLocale::en, AppLocale::de}) {
            LocaleSettings::instance().setLocale(locale);
            QTRY_COMPARE(LocaleSettings::instance().currentLocale(), locale);
            for (int width : {1280, 900}) {
                window->resize(width, 720);
                QTest::qWait(400);
                const QString file = QStringLiteral("%1_%2_%3.png")
                                         .arg(name, locale == AppLocale::en ? "en" : "de")
                                         .arg(width);
                QVERIFY(window->grab().save(QDir(m_shotDir).filePath(file)));
            }
        }
        LocaleSettings::instance().setLocale(AppLocale::en);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::en);
        window->setMinimumSize(minimum);
        window->resize(size);
        QTest::qWait(100);
    }

    // Saves an open dialog as it is now (only with TROVIX_SCREENSHOT_DIR).
    void shootDialog(const QString &name, QWidget *dialog)
    {
        if (!m_shotDir.isEmpty()) {
            QTest::qWait(200);
            QVERIFY(dialog->grab().save(QDir(m_shotDir).filePath(name + QStringLiteral(".png"))));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_shotDir = qEnvironmentVariable("TROVIX_SCREENSHOT_DIR");
        if (!m_shotDir.isEmpty()) {
            QDir().mkpath(m_shotDir);
        }
        QStandardPaths::setTestModeEnabled(true);
        // A fresh machine: no preferences of an earlier run.
        QFile::remove(SharedPreferencesStorageDataProvider::defaultFilePath());
        TROVIX_START_BACKEND_FIXTURE(m_fixture);
        Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                          OnboardingConfig::production());

        // The application's services, then the backend and provider of the fixture in place of
        // the build's addresses, and the test browser in place of the system's.
        QCoro::waitFor(ServiceLocator::initialize());
        ServiceLocator &services = ServiceLocator::instance();
        locator<trovix::api::TrovixApi>()->httpClient()->options().baseUrl = m_fixture.apiUrl();
        const OAuthConfig provider {env().oAuthConfig.clientId, QUrl(m_fixture.issuer()),
                                    env().oAuthConfig.redirectPort};
        AuthRepositoryImpl::Options session;
        session.storage = locator<StorageDataProvider>();
        session.authManager
            = std::make_shared<OpenIdIOAuthManager>(OpenIdIOAuthManager::Options {provider, env().logoAsset});
        session.oAuthConfig = provider;
        session.apiBaseUrl = m_fixture.apiUrl();
        services.registerSingleton<AuthRepository>(std::make_shared<AuthRepositoryImpl>(session));
        m_browser = std::make_shared<TestBrowser>(QString::fromLatin1(BackendFixture::acmeAdmin.login),
                                                  QString::fromLatin1(BackendFixture::acmeAdmin.password));
        services.registerSingleton<UrlLauncher>(m_browser);

        QCoro::waitFor(runApp());
        QVERIFY(shell().started);
    }
    void cleanupTestCase() { shutdownApp(); }

    void firstStart_signIn_administerUsers_signOut()
    {
        AppShell &app = shell();
        QTRY_VERIFY(app.window && app.window->isVisible());
        std::shared_ptr<StorageDataProvider> store = locator<StorageDataProvider>();

        // 1. The first start opens on the introduction; going through its pages to "Try now"
        // opens the main screen and records the mark of the signed-out user.
        QTRY_COMPARE(app.router->rootStack().routeNames(), QStringList {RouteNames::onboarding});
        OnboardingScreen *introduction = nullptr;
        QTRY_VERIFY((introduction = rootPage<OnboardingScreen>()));
        QCOMPARE(introduction->currentIndex(), 0);
        shoot(QStringLiteral("introduction"));
        for (int page = 1; page < introduction->pageCount(); ++page) {
            QTest::mouseClick(introduction->nextButton(), Qt::LeftButton);
            QCOMPARE(introduction->currentIndex(), page);
        }
        QCOMPARE(introduction->nextButton()->text(), QStringLiteral("Try now"));
        QVERIFY(!introduction->skipButton()->isVisible());
        QTest::mouseClick(introduction->nextButton(), Qt::LeftButton);
        QTRY_COMPARE(app.router->rootStack().routeNames(), QStringList {RouteNames::main});
        QTRY_VERIFY(rootPage<MainScreen>());
        QVERIFY(QCoro::waitFor(store->isAnonymousUserOnboarded()));

        // 2. The settings tab, signed out.
        auto *railButton = app.window->findChild<QToolButton *>(QStringLiteral("railDestination2"));
        auto *barButton = app.window->findChild<QToolButton *>(QStringLiteral("barDestination2"));
        QVERIFY(railButton && barButton);
        QTRY_VERIFY(railButton->isVisible() || barButton->isVisible());
        QTest::mouseClick(railButton->isVisible() ? railButton : barButton, Qt::LeftButton);
        QTRY_COMPARE(app.router->activeTab(), 2);
        SettingScreen *settings = nullptr;
        QTRY_VERIFY((settings = app.window->findChild<SettingScreen *>()));
        QTRY_VERIFY(settings->isVisible());
        QTRY_VERIFY(settings->loginButton()->isVisible());
        QCOMPARE(settings->accountEntry()->text(), QStringLiteral("Not logged in"));
        QVERIFY(!settings->userManagementEntry()->isEnabled());
        QVERIFY(!settings->popupMenu()->isVisible());

        // 3. Sign in: the browser fills in the provider's form as the administrator.
        QTest::mouseClick(settings->loginButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(settings->accountEntry()->text(),
                                  QString::fromLatin1(BackendFixture::acmeAdmin.login), signInWaitMs);
        QVERIFY2(m_browser->failure.isEmpty(), qPrintable(m_browser->failure));
        QCOMPARE(m_browser->launched.size(), 1);
        QCOMPARE(m_browser->answeredStatus, 200);
        QVERIFY(QCoro::waitFor(store->getAuthToken()).has_value());

        // 4. The administrator has not seen the introduction: it is pushed once over the
        // settings; skipping it (confirmed) leaves it and records the administrator's mark.
        QTRY_COMPARE(app.router->rootStack().routeNames(),
                     (QStringList {RouteNames::main, RouteNames::onboarding}));
        QTRY_VERIFY((introduction = rootPage<OnboardingScreen>()));
        QTRY_VERIFY(introduction->skipButton()->isVisible());
        QTest::mouseClick(introduction->skipButton(), Qt::LeftButton);
        QPointer<ConfirmationDialog> confirm = admintest::waitForDialog<ConfirmationDialog>();
        QVERIFY(confirm);
        QCOMPARE(confirm->confirmButton()->text(), QStringLiteral("Yes"));
        QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(app.router->rootStack().routeNames(), QStringList {RouteNames::main});
        QTRY_VERIFY(settings->isVisible());
        QVERIFY(QCoro::waitFor(store->getOnboardedUserIds())
                    .contains(QString::fromLatin1(BackendFixture::acmeAdmin.id)));
        QTest::qWait(200);
        QCOMPARE(app.router->rootStack().routeNames(), QStringList {RouteNames::main});

        QVERIFY(settings->popupMenu()->isVisible());
        QVERIFY(!settings->loginButton()->isVisible());
        QVERIFY(settings->userManagementEntry()->isEnabled());
        QVERIFY(settings->apiKeyEntry()->isEnabled());
        shoot(QStringLiteral("settings_signed_in"));

        // 5. The user management lists the tenant's other user, not the administrator.
        QTest::mouseClick(settings->userManagementEntry(), Qt::LeftButton);
        UserManagementScreen *users = nullptr;
        QTRY_VERIFY((users = app.window->findChild<UserManagementScreen *>()));
        QTRY_VERIFY(users->isVisible());
        QTRY_COMPARE(users->cubit()->state().status, UsersListStatus::loaded);
        QCOMPARE(listedEmails(users), QStringList {QStringLiteral("user@acme.test")});
        QCOMPARE(users->body()->currentWidget(), static_cast<QWidget *>(users->listView()));
        QCOMPARE(signedUserRequests(QStringLiteral("GET")), 1);

        // 6. Add a user by e-mail address and role.
        QTest::mouseClick(users->addButton(), Qt::LeftButton);
        QPointer<AddUserDialog> add = admintest::waitForDialog<AddUserDialog>();
        QVERIFY(add);
        QTest::keyClicks(add->userForm()->emailView()->lineEdit(), newUser);
        QComboBox *role = add->userForm()->roleView()->comboBox();
        QCOMPARE(role->currentText(), QStringLiteral("User"));
        shootDialog(QStringLiteral("add_user_dialog"), add);
        QTest::mouseClick(add->userForm()->submitButton(), Qt::LeftButton);
        QTRY_VERIFY(!add || !add->isVisible());
        QTRY_COMPARE(listedEmails(users), (QStringList {QStringLiteral("user@acme.test"), newUser}));
        QTRY_COMPARE(snackBarText(), QStringLiteral("User was added."));
        // The message floats above the bottom navigation bar of a narrow window.
        if (QWidget *bar = app.window->findChild<QWidget *>(QStringLiteral("navigationBar"));
            bar->isVisible()) {
            const QRect barArea(bar->mapTo(app.window, QPoint(0, 0)), bar->size());
            QVERIFY(!SnackBarHost::of(app.window, false)->geometry().intersects(barArea));
        }
        QCOMPARE(UserListTile::subtitle(users->cubit()->state().users.at(rowOf(users, newUser))),
                 QStringLiteral("User | Active"));
        QCOMPARE(storedUsers().value(newUser), (StoredUser {QStringLiteral("ROLE_TENANT_USER"), true}));
        QCOMPARE(signedUserRequests(QStringLiteral("POST")), 1);
        shoot(QStringLiteral("user_management"));

        // 7. Edit it: administrator, no longer active. The e-mail address cannot be changed.
        clickRow(users, rowOf(users, newUser));
        QPointer<EditUserDialog> edit = admintest::waitForDialog<EditUserDialog>();
        QVERIFY(edit);
        UserForm *form = edit->userForm();
        QVERIFY(!form->emailView()->isEnabled());
        QCOMPARE(form->emailView()->lineEdit()->text(), newUser);
        role = form->roleView()->comboBox();
        QCOMPARE(role->currentText(), QStringLiteral("User"));
        QTest::keyClick(role, Qt::Key_Up);
        QCOMPARE(role->currentText(), QStringLiteral("Admin"));
        QVERIFY(form->statusSwitch()->isChecked());
        QTest::keyClick(form->statusSwitch(), Qt::Key_Space);
        QVERIFY(!form->statusSwitch()->isChecked());
        shootDialog(QStringLiteral("edit_user_dialog"), edit);
        QTest::mouseClick(form->submitButton(), Qt::LeftButton);
        QTRY_VERIFY(!edit || !edit->isVisible());
        QTRY_COMPARE(snackBarText(), QStringLiteral("User was edited."));
        QTRY_COMPARE(UserListTile::subtitle(users->cubit()->state().users.at(rowOf(users, newUser))),
                     QStringLiteral("Admin | Inactive"));
        QCOMPARE(storedUsers().value(newUser), (StoredUser {QStringLiteral("ROLE_TENANT_ADMIN"), false}));
        QCOMPARE(signedUserRequests(QStringLiteral("PATCH")), 1);

        // 8. Delete it, after the confirmation.
        clickRow(users, rowOf(users, newUser));
        edit = admintest::waitForDialog<EditUserDialog>();
        QVERIFY(edit);
        QTest::mouseClick(edit->userForm()->deleteButton(), Qt::LeftButton);
        confirm = admintest::waitForDialog<ConfirmationDialog>();
        QVERIFY(confirm);
        QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(!edit || !edit->isVisible());
        QTRY_COMPARE(listedEmails(users), QStringList {QStringLiteral("user@acme.test")});
        QTRY_COMPARE(snackBarText(), QStringLiteral("User was deleted."));
        QVERIFY(!storedUsers().contains(newUser));
        QCOMPARE(storedUsers().size(), 2);
        QCOMPARE(signedUserRequests(QStringLiteral("DELETE")), 1);

        // 9. The back arrow leaves the user management for the settings.
        QTest::mouseClick(users->backButton(), Qt::LeftButton);
        QTRY_COMPARE(app.router->nestedStack(RouteNames::settingRouter)->routeNames(),
                     QStringList {RouteNames::setting});
        QTRY_VERIFY(settings->isVisible());

        // 10. Sign out through the menu: the signed-out entries again, the session gone.
        QPointer<QMenu> menu = settings->popupMenu()->popup();
        QAction *logout = settings->popupMenu()->entry(SettingScreenPopupMenuAction::logout);
        QVERIFY(logout);
        QCOMPARE(logout->text(), QStringLiteral("Logout"));
        QTimer::singleShot(0, menu, [menu, logout]() {
            QTRY_VERIFY(menu->isVisible() && logout->isVisible());
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(logout).center());
        });
        QTest::mouseClick(settings->popupMenu(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(settings->accountEntry()->text(), QStringLiteral("Not logged in"),
                                  signInWaitMs);
        QVERIFY(!menu->isVisible());
        QTRY_VERIFY(settings->loginButton()->isVisible());
        QVERIFY(!settings->popupMenu()->isVisible());
        QVERIFY(!settings->userManagementEntry()->isEnabled());
        QVERIFY(!settings->apiKeyEntry()->isEnabled());
        QVERIFY(!QCoro::waitFor(store->getAuthToken()).has_value());
        // The browser was sent to end the provider's session too, and came back.
        QTRY_VERIFY(m_browser->isIdle());
        QCOMPARE(m_browser->signOutsConfirmed, 1);
        QTRY_VERIFY(!LoopbackRedirectListener::running(4200));
        shoot(QStringLiteral("settings_signed_out"));
        QCOMPARE(app.router->rootStack().routeNames(), QStringList {RouteNames::main});
    }
};

TROVIX_SUITE_MAIN
{
    TrovixApplication app(argc, argv);
    TestFirstStartToAdministrationEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_first_start_to_administration_end_to_end.moc"
