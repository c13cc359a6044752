// The real window, signed out: the partner tab adds, edits and deletes a partner in the local
// store, and the list follows each change.
#include "app.h"
#include "config/routing/router.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/data_provider/storage_data_provider.h"
#include "data/fakes/fake_credential_store.h"
#include "env.h"
#include "main.h"
#include "screens/measurement_series_screen/widgets/floating_action_button.h"
#include "screens/measurement_series_screen/workspace_test_support.h"
#include "screens/partner_screen/partner_screen.h"
#include "screens/partner_screen/widgets/add_partner_dialog.h"
#include "screens/partner_screen/widgets/edit_partner_dialog.h"
#include "screens/partner_screen/widgets/partner_form.h"
#include "screens/partner_screen/widgets/partner_list_view.h"
#include "service_locator.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/form/form_fields.h"
#include "widgets/global_snackbar.h"

#include <QComboBox>
#include <QFile>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>

namespace {

QList<Partner> storedPartners()
{
    return QCoro::waitFor(locator<StorageDataProvider>()->getPartners(0, 20)).first;
}

void clickRow(PartnerListView *list, qsizetype row)
{
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
}

} // namespace

class TestPartnerTabEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(SharedPreferencesStorageDataProvider::defaultFilePath());
        {
            // A user who has seen the introduction: the application opens on the main screen.
            SharedPreferencesStorageDataProvider preferences(std::make_shared<FakeCredentialStore>());
            QCoro::waitFor(preferences.setAnonymousUserOnboarded());
        }
        Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                          OnboardingConfig::production());
        QCoro::waitFor(runApp());
        QVERIFY(appShell().started);
        QCoro::waitFor(locator<StorageDataProvider>()->clearPartners());
    }
    void cleanupTestCase() { shutdownApp(); }

    void signedOut_addEditDeleteLocalPartner()
    {
        AppShell &shell = appShell();
        QTRY_VERIFY(shell.window && shell.window->isVisible());
        // The rail in a desktop-size window, the bottom bar in a narrower one (the offscreen
        // screen is 800 wide).
        auto *railButton = shell.window->findChild<QToolButton *>(QStringLiteral("railDestination1"));
        auto *barButton = shell.window->findChild<QToolButton *>(QStringLiteral("barDestination1"));
        QVERIFY(railButton && barButton);
        QTRY_VERIFY(railButton->isVisible() || barButton->isVisible());
        QTest::mouseClick(railButton->isVisible() ? railButton : barButton, Qt::LeftButton);
        QTRY_COMPARE(shell.router->activeTab(), 1);
        PartnerScreen *screen = nullptr;
        QTRY_VERIFY((screen = shell.window->findChild<PartnerScreen *>()));
        QTRY_VERIFY(screen->isVisible());
        PartnerListView *list = screen->listView();
        QLabel *empty = screen->findChild<QLabel *>(QStringLiteral("noPartners"));
        QVERIFY(empty);
        QTRY_VERIFY(empty->isVisible());

        // Add.
        QTest::mouseClick(screen->addButton(), Qt::LeftButton);
        auto *add = waitForDialog<AddPartnerDialog>();
        QVERIFY(add);
        QTest::keyClicks(add->partnerForm()->textField(PartnerForm::numberField)->lineEdit(),
                         QStringLiteral("7"));
        QTest::keyClicks(add->partnerForm()->textField(PartnerForm::nameField)->lineEdit(),
                         QStringLiteral("Oak Ltd"));
        QTest::keyClicks(add->partnerForm()->textField(PartnerForm::cityField)->lineEdit(),
                         QStringLiteral("Graz"));
        QTest::mouseClick(add->addPartnerButton(), Qt::LeftButton);
        QTRY_COMPARE(list->partners().size(), 1);
        QTRY_COMPARE(screen->body()->currentWidget(), static_cast<QWidget *>(list));
        SnackBarHost *host = nullptr;
        QTRY_VERIFY((host = SnackBarHost::of(shell.window, false)));
        QTRY_COMPARE(host->currentMessage(), QStringLiteral("Partner was added."));
        QList<Partner> stored = storedPartners();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().name, QStringLiteral("Oak Ltd"));
        QCOMPARE(stored.first().type, PartnerType::supplier);
        QCOMPARE(stored.first().city, QStringLiteral("Graz"));
        QVERIFY(!stored.first().street);

        // Edit.
        clickRow(list, 0);
        auto *edit = waitForDialog<EditPartnerDialog>();
        QVERIFY(edit);
        QLineEdit *name = edit->partnerForm()->textField(PartnerForm::nameField)->lineEdit();
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Oak & Sons"));
        edit->partnerForm()->typeDropdown()->comboBox()->setCurrentIndex(0);
        QTest::mouseClick(edit->editButton(), Qt::LeftButton);
        QTRY_COMPARE(list->partners().first().name, QStringLiteral("Oak & Sons"));
        QTRY_COMPARE(host->currentMessage(), QStringLiteral("Partner was edited."));
        stored = storedPartners();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().name, QStringLiteral("Oak & Sons"));
        QCOMPARE(stored.first().type, PartnerType::customer);

        // Delete.
        clickRow(list, 0);
        edit = waitForDialog<EditPartnerDialog>();
        QVERIFY(edit);
        QTest::mouseClick(edit->deleteButton(), Qt::LeftButton);
        auto *confirm = waitForDialog<ConfirmationDialog>();
        QVERIFY(confirm);
        QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(list->partners().isEmpty());
        QTRY_VERIFY(empty->isVisible());
        QTRY_COMPARE(host->currentMessage(), QStringLiteral("Partner was deleted."));
        QVERIFY(storedPartners().isEmpty());
    }
};

int main(int argc, char **argv)
{
    TrovixApplication app(argc, argv);
    TestPartnerTabEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_partner_tab_end_to_end.moc"
