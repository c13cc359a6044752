// With TROVIX_SCREENSHOT_DIR set: pictures of the introduction, the settings screen and the
// user management at 1280 and 900 wide, in English and German (run under xvfb-run with
// QT_QPA_PLATFORM=xcb to see real windows). Without it the suite has nothing to do.
#include "config/routing/router.h"
#include "data/repository/user_management_repository.h"
#include "env.h"
#include "i18n/strings.h"
#include "screens/admin_test_support.h"
#include "screens/onboarding_screen/cubits/onboarding_cubit.h"
#include "screens/onboarding_screen/onboarding_screen.h"
#include "screens/setting_screen/cubits/setting_cubit.h"
#include "screens/setting_screen/setting_screen.h"
#include "screens/user_management_screen/cubits/user_form_cubit.h"
#include "screens/user_management_screen/cubits/users_list_cubit.h"
#include "screens/user_management_screen/user_management_screen.h"
#include "screens/user_management_screen/widgets/user_dialogs.h"
#include "screens/user_management_screen/widgets/user_form.h"
#include "widgets/form/form_fields.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace api = trovix::api;

namespace {

// Thirty users in memory, answered at once.
class ListedUsers : public UserManagementRepository
{
public:
    // `all` holds the thirty generated users. `kept` collects the pages handed out so far, and it
    // is what users() and userListStream report.
    QList<api::User> all;
    QList<api::User> kept;

    ListedUsers()
    {
        for (int i = 1; i <= 30; ++i) {
            all.append(api::User([i](auto &b) {
                b.id(QStringLiteral("u%1").arg(i)).active(i % 4 != 0);
                b.email(QStringLiteral("person-%1@acme.test").arg(i, 2, 10, QLatin1Char('0')));
                b.role(i % 5 == 1 ? api::UserRoleEnum::ADMIN : api::UserRoleEnum::USER);
                b.tenantId(QStringLiteral("acme")).tenantName(QStringLiteral("Acme Timber Ltd."));
            }));
        }
    }
    // Answers at once from memory. A reset first drops the earlier pages. The slice starting at
    // page*size is then appended and the whole collected list is emitted. With size 20, page 0
    // gives users 1–20 and PageInfo{1, false}. Page 1 gives the remaining 10, because mid stops at
    // the end, and since 40 >= 30 it returns PageInfo{0, true}.
    QCoro::Task<PageInfo> getUsers(int page, int size, bool reset) override
    {
        if (reset) {
            kept.clear();
        }
        kept.append(all.mid(page * size, size));
        const bool last = (page + 1) * size >= all.size();
        Q_EMIT userListStream(kept);
        co_return PageInfo {last ? 0 : page + 1, last};
    }
    // Create and update ignore their arguments and return a copy of user u1.
    QCoro::Task<api::User> createUser(QString, QString, QString) override
    {
        co_return api::User(all.first());
    }
    QCoro::Task<api::User> updateUser(bool, QString, QString, QString) override
    {
        co_return api::User(all.first());
    }
    QCoro::Task<> deleteUser(QString) override { co_return; }
    QList<api::User> users() const override { return kept; }
};

} // namespace

class TestAdminScreenshots : public QObject
{
    Q_OBJECT

    QString m_dir;

    // The 150 ms wait lets queued layout and paint events run before the grab. The PNG is written
    // to m_dir as <name>.png, and a failed write fails the row.
    void save(QWidget *widget, const QString &name)
    {
        QTest::qWait(150);
        QVERIFY(widget->grab().save(QDir(m_dir).filePath(name + QStringLiteral(".png"))));
    }

private Q_SLOTS:
    // Without the variable every test is skipped, so no file is written. mkpath also creates any
    // missing parent directories.
    void initTestCase()
    {
        m_dir = qEnvironmentVariable("TROVIX_SCREENSHOT_DIR");
        if (m_dir.isEmpty()) {
            QSKIP("TROVIX_SCREENSHOT_DIR is not set");
        }
        QDir().mkpath(m_dir);
        Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                          OnboardingConfig::production());
        Environment::setVersionInfo(QStringLiteral("1.0.0"), QStringLiteral("1"));
    }

    void screens_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<int>("width");
        // Four rows, tagged en_1280, en_900, de_1280 and de_900. The tag ends each picture's file
        // name.
        for (AppLocale locale : {AppLocale::en, AppLocale::de}) {
            for (int width : {1280, 900}) {
                const QString tag
                    = QStringLiteral("%1_%2").arg(locale == AppLocale::en ? "en" : "de").arg(width);
                QTest::newRow(qPrintable(tag)) << locale << width;
            }
        }
    }
    void screens()
    {
        QFETCH(AppLocale, locale);
        QFETCH(int, width);
        LocaleSettings::instance().setLocale(locale);
        // Waits until the locale reads back as requested, so every screen below is built in that
        // language.
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), locale);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());

        admintest::Store store;
        auto session = std::make_shared<admintest::Session>(store.storage);
        session->profile = admintest::tenantAdmin();
        // The admin's id is stored as onboarded, and the write is awaited before any screen is
        // built.
        QCoro::waitFor(store.storage->saveOnboardedUserId(session->profile->id()));
        AppRouter router;

        {
            // Each screen lives in its own block, so it is destroyed before the next one is built.
            OnboardingScreen screen(&router, new OnboardingCubit(nullptr, session));
            screen.resize(width, 720);
            screen.show();
            save(&screen, QStringLiteral("onboarding_first_") + tag);
            screen.nextButton()->click();
            // The pause lets the switch to the second page finish before it is captured.
            QTest::qWait(400);
            save(&screen, QStringLiteral("onboarding_second_") + tag);
        }
        {
            SettingScreen screen(&router, new SettingCubit(session));
            screen.resize(width, 720);
            screen.show();
            save(&screen, QStringLiteral("settings_admin_") + tag);
            // Publishing no profile shows the signed-out settings. The admin profile is put back
            // afterwards for the user management block.
            session->publish(std::nullopt);
            save(&screen, QStringLiteral("settings_signed_out_") + tag);
            session->profile = admintest::tenantAdmin();
        }
        {
            auto users = std::make_shared<ListedUsers>();
            UserManagementScreen screen(&router, new UsersListCubit(users, session));
            screen.resize(width, 720);
            screen.show();
            // Waits until the first page from ListedUsers is loaded before the list is captured.
            QTRY_COMPARE(screen.cubit()->state().status, UsersListStatus::loaded);
            save(&screen, QStringLiteral("users_") + tag);

            auto *add = new AddUserDialog(new UserFormCubit(users, session), &screen);
            add->open();
            // An address without an @ is submitted, so the add dialog is captured showing its
            // validation message.
            add->userForm()->emailView()->lineEdit()->setText(QStringLiteral("not an address"));
            add->userForm()->submitButton()->click();
            save(add, QStringLiteral("users_add_dialog_") + tag);
            delete add;
            // all.at(3) is user u4, which is inactive (4 % 4 == 0) and a plain USER. So the edit
            // dialog is captured for an inactive ordinary user.
            auto *edit = new EditUserDialog(users->all.at(3), new UserFormCubit(users, session), &screen);
            edit->open();
            save(edit, QStringLiteral("users_edit_dialog_") + tag);
            delete edit;
        }
    }
};

QTEST_MAIN(TestAdminScreenshots)
#include "tst_admin_screenshots.moc"
