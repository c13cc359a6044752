// ctest: timeout=240
// The user management against the local backend fixture: paging while scrolling, the signed-in
// administrator left out, the 403 of a tenant user, the add dialog's e-mail checks, the edit
// request's body and a failed change.
#include "auth/provider_test_support.h"
#include "data/data_provider/impl/backend_data_provider_impl.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "data/fakes/wait_for.h"
#include "data/repository/impl/auth_repository_impl.h"
#include "data/repository/impl/user_management_repository_impl.h"
#include "env.h"
#include "screens/admin_test_support.h"
#include "screens/user_management_screen/cubits/user_form_cubit.h"
#include "screens/user_management_screen/cubits/users_list_cubit.h"
#include "screens/user_management_screen/user_management_screen.h"
#include "screens/user_management_screen/widgets/user_dialogs.h"
#include "screens/user_management_screen/widgets/user_form.h"
#include "screens/user_management_screen/widgets/user_list_tile.h"
#include "support/backend_bridge_support.h"
#include "widgets/form/form_fields.h"
#include "widgets/global_snackbar.h"
#include "widgets/paged_list_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

using testsupport::BackendFixture;
namespace api = trovix::api;

// Before each test, init resets the fixture and signs in as acmeAdmin. Cleanup drops the
// repository and the session. The fixture itself is started only once for the whole suite.
class TestUserManagement : public QObject
{
    Q_OBJECT

    BackendFixture m_fixture;
    // The session whose profile the cubits read. It is replaced on each signIn.
    std::shared_ptr<admintest::Session> m_session;
    // Talks to the fixture's HTTP API as the signed-in login. Screens and dialogs share it, so its
    // users() reflects what they loaded or changed.
    std::shared_ptr<UserManagementRepositoryImpl> m_repository;

    // Signs in as `login` (a token minted by the fixture) with the matching profile.
    void signIn(const BackendFixture::SeededLogin &login)
    {
        // The role string picks the admin or the user profile, and that profile's e-mail is then
        // set to the login. The backend is authenticated as the same login, so the profile and the
        // requests match.
        m_session = std::make_shared<admintest::Session>();
        const bool admin = QString::fromLatin1(login.role) == QStringLiteral("ROLE_TENANT_ADMIN");
        UserProfile profile = admin ? admintest::tenantAdmin(QString::fromLatin1(login.id))
                                    : admintest::tenantUser(QString::fromLatin1(login.id));
        trovix::api::UserProfileBuilder builder = profile.toBuilder();
        builder.email(QString::fromLatin1(login.login));
        m_session->profile = builder.build();
        auto backend = std::make_shared<BackendDataProviderImpl>(
            testsupport::fixtureApi(m_fixture, QString::fromLatin1(login.login)));
        m_repository = std::make_shared<UserManagementRepositoryImpl>(backend);
    }

    std::unique_ptr<UserManagementScreen> makeScreen()
    {
        // Built without a router and shown at 1280 × 720.
        auto screen
            = std::make_unique<UserManagementScreen>(nullptr, new UsersListCubit(m_repository, m_session));
        screen->resize(1280, 720);
        screen->show();
        return screen;
    }

    // Collects the page parameter of every recorded GET to /api/v1/app-users. A query
    // "page=1&size=20" yields "1", because mid(5) drops "page=". A request without a page
    // parameter adds nothing.
    QStringList userPagesAsked()
    {
        QStringList pages;
        for (const QJsonValue &request :
             testsupport::requestsTo(m_fixture, QStringLiteral("GET"), QStringLiteral("/api/v1/app-users"))) {
            const QString query = request.toObject().value(QLatin1String("query")).toString();
            for (const QString &part : query.split(QLatin1Char('&'))) {
                if (part.startsWith(QStringLiteral("page="))) {
                    pages.append(part.mid(5));
                }
            }
        }
        return pages;
    }

    // Reads the cubit's state rather than the widgets, so every loaded user counts whether or not
    // its row is laid out.
    static QStringList shownEmails(const UserManagementScreen &screen)
    {
        QStringList emails;
        for (const api::User &user : screen.cubit()->state().users) {
            emails.append(user.email());
        }
        return emails;
    }

    static void scrollToEnd(PagedListView *list)
    {
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    }

private Q_SLOTS:
    void initTestCase()
    {
        Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                          OnboardingConfig::production());
        // The fixture is started once here; init only resets it between tests.
        TROVIX_START_BACKEND_FIXTURE(m_fixture);
    }

    void init()
    {
        // The reset clears seeded users and recorded requests, so counts such as userPagesAsked
        // start from zero in each test.
        QVERIFY(m_fixture.reset());
        signIn(BackendFixture::acmeAdmin);
    }

    void cleanup()
    {
        m_repository.reset();
        m_session.reset();
    }

    void scrolling_loadsEachNextPageOnceAndStopsAtTheLast()
    {
        // The seed's two users of the tenant and 30 more: pages of 20, 12.
        QCOMPARE(m_fixture.seed({{"tenant", "acme"}, {"users", 30}}).value(QLatin1String("users")).toInt(),
                 32);
        auto screen = makeScreen();
        QTRY_COMPARE(screen->cubit()->state().status, UsersListStatus::loaded);
        QCOMPARE(screen->body()->currentWidget(), screen->listView());
        QCOMPARE(shownEmails(*screen).size(), 19);
        QVERIFY(!shownEmails(*screen).contains(QStringLiteral("admin@acme.test")));
        QCOMPARE(userPagesAsked(), QStringList {"0"});

        // Many scroll events near the end while the next page loads ask for it once.
        PagedListView *list = screen->listView();
        for (int i = 0; i < 5; ++i) {
            // Five scroll events land near the bottom, one pixel apart, while page 1 is still
            // loading. The later userPagesAsked check shows that only one request went out.
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() - i);
        }
        // Checked without waiting: loading the next page has already begun when setValue returns.
        QCOMPARE(screen->cubit()->state().status, UsersListStatus::loadingNext);
        QCOMPARE(list->footer(), PagedListView::Footer::loading);
        QTRY_COMPARE(screen->cubit()->state().status, UsersListStatus::loaded);
        // The 19 users of the first page plus the 12 of the second give 31.
        QCOMPARE(shownEmails(*screen).size(), 31);
        QCOMPARE(list->rowCount(), 31);
        QVERIFY(screen->cubit()->state().pageInfo.last);

        // The last page is in: scrolling to the end asks for nothing more.
        scrollToEnd(list);
        // Scrolling away, back to the end again, then waiting 100 ms, gives any stray request time
        // to be recorded.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() - 10);
        scrollToEnd(list);
        QTest::qWait(100);
        QCOMPARE(userPagesAsked(), (QStringList {"0", "1"}));
        QCOMPARE(list->footer(), PagedListView::Footer::none);
    }

    void refresh_keepsTheAdministratorOut()
    {
        auto screen = makeScreen();
        QTRY_COMPARE(screen->cubit()->state().status, UsersListStatus::loaded);
        QCOMPARE(shownEmails(*screen), QStringList {"user@acme.test"});
        // fetchAndSet(true) reloads from page 0, so the pages asked are "0" and "0". The admin
        // stays out after the refresh as well.
        QCoro::waitFor(screen->cubit()->fetchAndSet(true));
        QTRY_COMPARE(screen->cubit()->state().status, UsersListStatus::loaded);
        QCOMPARE(shownEmails(*screen), QStringList {"user@acme.test"});
        QCOMPARE(userPagesAsked(), (QStringList {"0", "0"}));
    }

    void rows_showRoleAndState()
    {
        auto screen = makeScreen();
        QTRY_COMPARE(screen->cubit()->state().status, UsersListStatus::loaded);
        QCOMPARE(UserListTile::subtitle(screen->cubit()->state().users.at(0)),
                 QStringLiteral("User | Active"));
    }

    void tenantUser_getsTheErrorStateWithRetry()
    {
        signIn(BackendFixture::acmeUser);
        // ignoreMessage has to be in place before the message is logged, so it comes before
        // makeScreen.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^Error while fetching users, error: ")));
        auto screen = makeScreen();
        QTRY_COMPARE(screen->cubit()->state().status, UsersListStatus::error);
        // Index 1 of the body stack is the error page with the retry button.
        QCOMPARE(screen->body()->currentIndex(), 1);
        QVERIFY(screen->retryButton()->isVisible());
        QCOMPARE(screen->retryButton()->text(), QStringLiteral("Retry"));
        const QJsonArray asked
            = testsupport::requestsTo(m_fixture, QStringLiteral("GET"), QStringLiteral("/api/v1/app-users"));
        // Exactly one request was made: the error does not start a second attempt by itself.
        QCOMPARE(asked.size(), 1);
    }

    // An administrator demoted while signed in: the backend refuses the list (403), the session
    // reads the profile again and publishes it without the role (which takes the settings'
    // entry away), and the screen says so instead of "Failed to load users ...".
    void demotedAdministrator_isToldAndLosesTheEntry()
    {
        // A real auth repository is built. A token minted for the admin is stored, and
        // tryAutoLogin loads the admin profile from the fixture.
        authtest::Storage storage;
        TokenData token;
        token.accessToken = m_fixture.mintToken(QString::fromLatin1(BackendFixture::acmeAdmin.login));
        token.refreshToken = QStringLiteral("refresh");
        token.tokenType = QStringLiteral("Bearer");
        token.tokenId = QStringLiteral("id");
        waitOrThrow(storage.provider->saveAuthToken(token));
        auto session = authtest::ProviderSession {&m_fixture, &storage}.repository();
        waitOrThrow(session->tryAutoLogin());
        QVERIFY(session->userProfile() && isAdmin(*session->userProfile()));
        // The admin is demoted on the backend only. The session still holds the admin profile at
        // this point.
        QVERIFY(
            m_fixture.changeUser({{"login", BackendFixture::acmeAdmin.login}, {"role", "ROLE_TENANT_USER"}}));
        QList<std::optional<UserProfile>> profiles;
        // Records every profile the session publishes from here on.
        connect(session.get(), &AuthRepository::userStream, this,
                [&profiles](std::optional<UserProfile> profile) { profiles.append(std::move(profile)); });

        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^Error while fetching users, error: ")));
        // The list uses m_repository, signed in as acmeAdmin, whose request the backend now
        // refuses. The cubit reads the auth session instead of m_session.
        auto screen
            = std::make_unique<UserManagementScreen>(nullptr, new UsersListCubit(m_repository, session));
        screen->resize(1280, 720);
        screen->show();
        QTRY_COMPARE(screen->cubit()->state().status, UsersListStatus::roleLost);
        // Exactly one publication: the profile read again, without the admin role.
        QCOMPARE(profiles.size(), 1);
        QVERIFY(profiles.first() && !isAdmin(*profiles.first()));
        QVERIFY(session->userProfile() && !isAdmin(*session->userProfile()));
        // The message is looked up on the snack-bar host of the screen's window.
        SnackBarHost *host = SnackBarHost::of(screen->window(), false);
        QVERIFY(host);
        QCOMPARE(host->currentMessage(),
                 QStringLiteral("You are no longer an administrator, so user management is closed."));
    }

    void failedNextPage_showsTheFooterAndLoadsAgain()
    {
        m_fixture.seed({{"tenant", "acme"}, {"users", 30}});
        auto screen = makeScreen();
        QTRY_COMPARE(screen->cubit()->state().status, UsersListStatus::loaded);
        // The switch answers 500 to the next GET only ("times" is 1), so the attempt after it
        // reaches the real list.
        QVERIFY(m_fixture.setSwitch(
            {{"method", "GET"}, {"path", "/api/v1/app-users"}, {"status", 500}, {"times", 1}}));
        QTest::ignoreMessage(
            QtCriticalMsg,
            QRegularExpression(QStringLiteral("^Error while fetching next page of users, error: ")));
        scrollToEnd(screen->listView());
        QTRY_COMPARE(screen->cubit()->state().status, UsersListStatus::nextError);
        QCOMPARE(screen->body()->currentWidget(), screen->listView());
        QCOMPARE(screen->listView()->footer(), PagedListView::Footer::error);
        QCOMPARE(screen->listView()->nextPageErrorLabel()->text(),
                 QStringLiteral("An error occurred while loading more users."));
        // The first page stays on screen, still 19 users.
        QCOMPARE(shownEmails(*screen).size(), 19);
        screen->listView()->loadAgainButton()->click();
        QTRY_COMPARE(screen->cubit()->state().status, UsersListStatus::loaded);
        // After "load again" the second page arrives, giving 19 + 12 = 31.
        QCOMPARE(shownEmails(*screen).size(), 31);
    }

    void addDialog_checksTheEmailBeforeSending_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        // Blanks alone count as an empty address, while an address with blanks around it is
        // reported as not valid, so the input is not trimmed before the format check.
        QTest::newRow("empty") << ""
                               << "Email must be provided";
        QTest::newRow("only blanks") << "   "
                                     << "Email must be provided";
        QTest::newRow("no at sign") << "new.acme.test"
                                    << "Email not valid";
        QTest::newRow("no local part") << "@acme.test"
                                       << "Email not valid";
        QTest::newRow("domain without dot") << "new@acme"
                                            << "Email not valid";
        QTest::newRow("empty domain label") << "new@acme..test"
                                            << "Email not valid";
        QTest::newRow("blanks around it") << " new@acme.test "
                                          << "Email not valid";
        QTest::newRow("blank inside") << "new user@acme.test"
                                      << "Email not valid";
    }
    void addDialog_checksTheEmailBeforeSending()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        // Created without a parent and deleted at the end of the test.
        auto *dialog = new AddUserDialog(new UserFormCubit(m_repository, m_session));
        dialog->open();
        UserForm *form = dialog->userForm();
        form->emailView()->lineEdit()->setText(typed);
        form->submitButton()->click();
        QCOMPARE(form->emailView()->errorText(), message);
        // The pause gives a request sent by mistake time to reach the fixture before the check
        // that none did.
        QTest::qWait(50);
        QVERIFY(dialog->isVisible());
        QVERIFY(
            testsupport::requestsTo(m_fixture, QStringLiteral("POST"), QStringLiteral("/api/v1/app-users"))
                .isEmpty());
        delete dialog;
    }

    void addDialog_createsWithEmailAndRole()
    {
        auto *dialog = new AddUserDialog(new UserFormCubit(m_repository, m_session));
        dialog->open();
        UserForm *form = dialog->userForm();
        // A new user defaults to the role User, with no status switch and no delete button.
        QCOMPARE(form->roleView()->comboBox()->currentText(), QStringLiteral("User"));
        QVERIFY(!form->statusSwitch());
        QVERIFY(!form->deleteButton());
        QCOMPARE(form->submitButton()->text(), QStringLiteral("Create"));
        form->emailView()->lineEdit()->setText(QStringLiteral("new@acme.test"));
        // Index 0 is the admin role, as the ROLE_TENANT_ADMIN in the request body shows.
        form->roleView()->comboBox()->setCurrentIndex(0);
        form->submitButton()->click();
        // A second press while the first request runs sends nothing more.
        form->submitButton()->click();
        QTRY_VERIFY(!dialog->isVisible());
        QVERIFY(dialog->result());
        QCOMPARE(dialog->result()->email(), QStringLiteral("new@acme.test"));
        const QJsonArray posts
            = testsupport::requestsTo(m_fixture, QStringLiteral("POST"), QStringLiteral("/api/v1/app-users"));
        // Only one POST went out despite the two clicks.
        QCOMPARE(posts.size(), 1);
        // The body is compared as exact text, so key order and spacing matter.
        QCOMPARE(posts[0].toObject().value(QLatin1String("body")).toString(),
                 QStringLiteral(R"({"tenantId":"acme","email":"new@acme.test","role":"ROLE_TENANT_ADMIN"})"));
        QTRY_VERIFY(m_repository->users().size() == 1);
        delete dialog;
    }

    // An address the backend knows already (it answers 409): the dialog says so and stays open.
    // It grows with that line, and again with a validation message below the field, instead of
    // hiding the fields and buttons behind a scroll bar.
    void addDialog_knownEmail_saysSoAndGrows()
    {
        auto *dialog = new AddUserDialog(new UserFormCubit(m_repository, m_session));
        dialog->open();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        UserForm *form = dialog->userForm();
        auto *scroll = dialog->findChild<QScrollArea *>();
        QVERIFY(scroll);
        // True when no vertical scroll bar is showing and the submit button's rectangle, mapped
        // into viewport coordinates, lies wholly inside the viewport.
        const auto wholeFormShown = [&]() {
            const QRect buttons(form->submitButton()->mapTo(scroll->viewport(), QPoint(0, 0)),
                                form->submitButton()->size());
            return !scroll->verticalScrollBar()->isVisible() && scroll->viewport()->rect().contains(buttons);
        };
        QVERIFY(wholeFormShown());
        const int heightBefore = dialog->height();

        form->emailView()->lineEdit()->setText(QStringLiteral("user@acme.test"));
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^Error while creating user, error: ")));
        form->submitButton()->click();
        QTRY_VERIFY(form->errorLabel()->isVisible());
        QCOMPARE(form->errorLabel()->text(),
                 QStringLiteral("A user with this email address already exists."));
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->result());
        // QTRY waits because the dialog resizes only after the error line appears.
        QTRY_VERIFY(dialog->height() > heightBefore);
        QTRY_VERIFY(wholeFormShown());

        const int heightWithError = dialog->height();
        form->emailView()->lineEdit()->setText(QStringLiteral("not an address"));
        form->submitButton()->click();
        // The validation message appears at once, without any request being sent.
        QCOMPARE(form->emailView()->errorText(), QStringLiteral("Email not valid"));
        QTRY_VERIFY(dialog->height() > heightWithError);
        QTRY_VERIFY(wholeFormShown());
        // Only the first submit reached the backend; the invalid address was stopped before
        // sending.
        QCOMPARE(
            testsupport::requestsTo(m_fixture, QStringLiteral("POST"), QStringLiteral("/api/v1/app-users"))
                .size(),
            1);
        delete dialog;
    }

    void editDialog_sendsRoleActiveFlagAndTenant()
    {
        // Loads page 0 into the repository so userWithEmail can find the user.
        waitOrThrowUsers();
        const api::User user = userWithEmail(QStringLiteral("user@acme.test"));
        auto *dialog = new EditUserDialog(user, new UserFormCubit(m_repository, m_session));
        dialog->open();
        UserForm *form = dialog->userForm();
        QVERIFY(!form->emailView()->isEnabled());
        QCOMPARE(form->emailView()->lineEdit()->text(), QStringLiteral("user@acme.test"));
        QCOMPARE(form->roleView()->comboBox()->currentText(), QStringLiteral("User"));
        QVERIFY(form->statusSwitch()->isChecked());
        QCOMPARE(form->submitButton()->text(), QStringLiteral("Save"));
        // Index 0 and an unchecked switch become role ROLE_TENANT_ADMIN and active false in the
        // PATCH body. The path carries the user's id, acme-user.
        form->roleView()->comboBox()->setCurrentIndex(0);
        form->statusSwitch()->setChecked(false);
        form->submitButton()->click();
        QTRY_VERIFY(!dialog->isVisible());
        QVERIFY(dialog->result() && dialog->result()->editedUser);
        QCOMPARE(dialog->result()->editedUser->active(), false);
        const QJsonArray patches = testsupport::requestsTo(m_fixture, QStringLiteral("PATCH"),
                                                           QStringLiteral("/api/v1/app-users/acme-user"));
        QCOMPARE(patches.size(), 1);
        QCOMPARE(patches[0].toObject().value(QLatin1String("body")).toString(),
                 QStringLiteral(R"({"tenantId":"acme","role":"ROLE_TENANT_ADMIN","active":false})"));
        delete dialog;
    }

    // In the application's themed window, "Delete" is drawn in the error colour.
    void editDialog_deleteIsInTheErrorColour()
    {
        waitOrThrowUsers();
        // The dialog is parented into the application's themed window, so the theme's colours
        // apply to it.
        auto window = admintest::themedWindow(new QWidget, {1280, 720});
        auto *dialog = new EditUserDialog(userWithEmail(QStringLiteral("user@acme.test")),
                                          new UserFormCubit(m_repository, m_session), window.get());
        dialog->open();
        QTRY_VERIFY(dialog->isVisible());
        // The Delete button's pixels must include red and no blue; the submit button's must show
        // the reverse.
        const auto [deleteRed, deleteBlue] = admintest::redAndBluePixels(dialog->userForm()->deleteButton());
        QVERIFY(deleteRed > 0);
        QCOMPARE(deleteBlue, 0);
        // The other text buttons keep the theme's primary colour.
        const auto [saveRed, saveBlue] = admintest::redAndBluePixels(dialog->userForm()->submitButton());
        QCOMPARE(saveRed, 0);
        QVERIFY(saveBlue > 0);
    }

    void failedEdit_keepsTheDialogOpenWithItsMessage()
    {
        waitOrThrowUsers();
        const api::User user = userWithEmail(QStringLiteral("user@acme.test"));
        // No "times" is given, so every PATCH to this user answers 500 for the rest of the test.
        QVERIFY(m_fixture.setSwitch(
            {{"method", "PATCH"}, {"path", "/api/v1/app-users/acme-user"}, {"status", 500}}));
        auto *dialog = new EditUserDialog(user, new UserFormCubit(m_repository, m_session));
        dialog->open();
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^Error while updating user, error: ")));
        dialog->userForm()->submitButton()->click();
        QTRY_VERIFY(dialog->userForm()->errorLabel()->isVisible());
        QCOMPARE(dialog->userForm()->errorLabel()->text(), QStringLiteral("An error occurred."));
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->result());
        // One attempt was made, and the dialog has no result until it is cancelled.
        QCOMPARE(
            testsupport::requestsTo(m_fixture, QStringLiteral("PATCH"), QStringLiteral("/api/v1/app-users"))
                .size(),
            1);
        dialog->userForm()->cancelButton()->click();
        QTRY_VERIFY(!dialog->isVisible());
        QVERIFY(!dialog->result());
        delete dialog;
    }

    void editDialog_deletesAfterConfirmation()
    {
        waitOrThrowUsers();
        const api::User user = userWithEmail(QStringLiteral("user@acme.test"));
        auto *dialog = new EditUserDialog(user, new UserFormCubit(m_repository, m_session));
        dialog->open();
        // Enter in the question deletes nothing: its default button is Cancel.
        dialog->userForm()->deleteButton()->click();
        // Enter goes to Cancel in the confirmation. The question closes, the edit dialog stays
        // open, and no DELETE is sent until the second question is answered with yes.
        QVERIFY(admintest::pressEnterInConfirmation());
        QTRY_VERIFY(!admintest::waitForDialog<ConfirmationDialog>(50));
        QVERIFY(dialog->isVisible());
        dialog->userForm()->deleteButton()->click();
        QVERIFY(admintest::answerConfirmation(true));
        QTRY_VERIFY(!dialog->isVisible());
        QVERIFY(dialog->result() && dialog->result()->deletedUser);
        QCOMPARE(dialog->result()->deletedUser->id(), QStringLiteral("acme-user"));
        QCOMPARE(testsupport::requestsTo(m_fixture, QStringLiteral("DELETE"),
                                         QStringLiteral("/api/v1/app-users/acme-user"))
                     .size(),
                 1);
        // Of the two users loaded from page 0, only the administrator remains after the deletion.
        QTRY_VERIFY(m_repository->users().size() == 1);
        delete dialog;
    }

private:
    // Loads the first page of 20 with reset, so the repository's list holds exactly that page.
    void waitOrThrowUsers() { QCoro::waitFor(m_repository->getUsers(0, 20, true)); }
    api::User userWithEmail(const QString &email) const
    {
        // Searches only what the repository has loaded. A missing user throws, which stops the
        // test instead of letting it carry on with a default user.
        for (const api::User &user : m_repository->users()) {
            if (user.email() == email) {
                return user;
            }
        }
        throw std::logic_error("no such user");
    }
};

QTEST_MAIN(TestUserManagement)
#include "tst_user_management.moc"
