/*
 * Tests the Bluetooth device picker and its discovery cubit over a GatedBleCentral, where the test
 * holds discovery start, sets the adapter state, sends adapter events and feeds in discovered
 * devices. init creates a new central and a shown parent for each test; openDialog pairs a new
 * cubit, with a 5 ms restart pause, with a dialog opened without blocking. The ask tests run the
 * static ask coroutine detached, store its answer through collect and find the dialog with
 * waitForDialog. The checks cover content for each adapter state, row text, the show-all switch,
 * the pairing question, every way of closing, and German texts, saving screenshots along the way.
 */
#include "i18n/strings.h"
#include "screens/measurement_series_screen/bluetooth_test_support.h"
#include "screens/measurement_series_screen/widgets/bluetooth_source_dialog.h"
#include "screens/measurement_series_screen/workspace_test_support.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

using namespace std::chrono_literals;
using Content = BluetoothSourceDialog::Content;

namespace {
// The outer optional stays empty until ask finishes; the inner one is empty when no device was
// chosen. Sharing it lets the detached coroutine write the answer while the test polls it.
QCoro::Task<> collect(QCoro::Task<std::optional<BleDiscovery>> task,
                      std::shared_ptr<std::optional<std::optional<BleDiscovery>>> answer)
{
    *answer = co_await std::move(task);
}

// What a device row reads (the invisible marks that isolate the name left out).
QString rowTextOf(const QListWidget *list, int row)
{
    return list->item(row)->text().remove(QChar(0x2068)).remove(QChar(0x2069));
}

void clickRow(QListWidget *list, int row)
{
    // Clicks the centre of the row's rectangle in viewport coordinates, which only hits the row if
    // it is visible.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}
} // namespace

class TestBluetoothSourceDialog : public QObject
{
    Q_OBJECT

    std::shared_ptr<GatedBleCentral> m_central;
    // Resetting it destroys the parent together with its child dialog, which is the "parent
    // destroyed" way of closing; cleanup does the same after each test.
    std::unique_ptr<QWidget> m_parent;

    BluetoothDiscoverCubit *newCubit()
    {
        auto *cubit = new BluetoothDiscoverCubit(m_central, meterService());
        // A short pause keeps automatic discovery restarts within the QTRY timeouts.
        cubit->setRestartPause(5ms);
        return cubit;
    }
    std::unique_ptr<BluetoothSourceDialog> openDialog()
    {
        auto dialog = std::make_unique<BluetoothSourceDialog>(newCubit(), m_parent.get());
        dialog->open();
        return dialog;
    }

private Q_SLOTS:
    void init()
    {
        m_central = std::make_shared<GatedBleCentral>();
        m_parent = std::make_unique<QWidget>();
        m_parent->show();
    }
    void cleanup() { m_parent.reset(); }

    void open_spinnerUntilStartedThenEmptyList()
    {
        // While discovery start is held, the dialog shows progress; after release it shows the
        // list with "Found 0 devices".
        m_central->startGate.setOpen(false);
        auto dialog = openDialog();
        QCOMPARE(dialog->content(), Content::progress);
        m_central->startGate.release();
        QTRY_COMPARE(dialog->content(), Content::list);
        QVERIFY(dialog->foundLabel()->isVisible());
        QCOMPARE(dialog->foundLabel()->text(), QStringLiteral("Found 0 devices"));
        QCOMPARE(dialog->deviceList()->count(), 0);
    }

    // atOpen is the adapter state when the dialog opens, and event an optional state reported
    // afterwards. Unknown at open waits with progress, whereas unknown reported later, or
    // unsupported at open, shows the error content.
    void content_followsAdapterState_data()
    {
        QTest::addColumn<BleAdapterState>("atOpen");
        QTest::addColumn<std::optional<BleAdapterState>>("event");
        QTest::addColumn<Content>("content");
        QTest::addColumn<QString>("text");
        const QString notEnabled = QStringLiteral("Bluetooth is not enabled.");
        const QString permission = QStringLiteral(
            "Missing permission: The app requires access to nearby devices and location in order to find "
            "Bluetooth devices.");
        using S = BleAdapterState;
        QTest::newRow("off at open") << S::poweredOff << std::optional<S>() << Content::message << notEnabled;
        QTest::newRow("no permission at open")
            << S::unauthorized << std::optional<S>() << Content::message << permission;
        QTest::newRow("unknown at open: waits")
            << S::unknown << std::optional<S>() << Content::progress << QString();
        QTest::newRow("no adapter: error at once")
            << S::unsupported << std::optional<S>() << Content::error << QString();
        QTest::newRow("turned off") << S::poweredOn << std::optional(S::poweredOff) << Content::message
                                    << notEnabled;
        QTest::newRow("permission withdrawn")
            << S::poweredOn << std::optional(S::unauthorized) << Content::message << permission;
        QTest::newRow("unknown state reported")
            << S::poweredOn << std::optional(S::unknown) << Content::error << QString();
    }
    void content_followsAdapterState()
    {
        QFETCH(BleAdapterState, atOpen);
        QFETCH(std::optional<BleAdapterState>, event);
        QFETCH(Content, content);
        QFETCH(QString, text);
        m_central->state = atOpen;
        auto dialog = openDialog();
        if (event) {
            m_central->setAdapterState(*event);
        }
        QCOMPARE(dialog->content(), content);
        QCOMPARE(dialog->messageText(), text);
        // The file name is derived from the data tag, e.g. "unknown at open: waits" becomes
        // dialog_bluetooth_unknown_at_open_waits_en.
        saveScreenshot(dialog.get(),
                       QStringLiteral("dialog_bluetooth_%1_en")
                           .arg(QString::fromLatin1(QTest::currentDataTag())
                                    .replace(QLatin1Char(' '), QLatin1Char('_'))
                                    .remove(QLatin1Char(':'))));
        if (content == Content::error) {
            QCOMPARE(dialog->searchButton()->text(), QStringLiteral("Search for devices"));
        }
    }

    void adapterOffThenOn_listEmptiedAndDiscoveryRestartsByItself()
    {
        auto dialog = openDialog();
        m_central->discover(discovery(QStringLiteral("Meter"), 0xaa, 0xbb, 0xcc));
        QCOMPARE(dialog->deviceList()->count(), 1);
        // Turning the adapter off empties the list at once; turning it on restarts discovery
        // without any click, so start has been called twice.
        m_central->setAdapterState(BleAdapterState::poweredOff);
        QCOMPARE(dialog->messageText(), QStringLiteral("Bluetooth is not enabled."));
        QCOMPARE(dialog->deviceList()->count(), 0);
        m_central->setAdapterState(BleAdapterState::poweredOn);
        QTRY_COMPARE(dialog->content(), Content::list);
        QCOMPARE(m_central->startCalls, 2);
    }

    void searchButton_restartsOnceAdapterIsOn()
    {
        auto dialog = openDialog();
        m_central->setAdapterState(BleAdapterState::unknown);
        QCOMPARE(dialog->content(), Content::error);
        // The central now reports on, but no event has told the cubit, so the search click must
        // not start discovery again.
        m_central->state = BleAdapterState::poweredOn;
        // Still known as unknown: the search does nothing until the adapter reports on.
        dialog->searchButton()->click();
        QTest::qWait(20);
        QCOMPARE(m_central->startCalls, 1);
        m_central->setAdapterState(BleAdapterState::poweredOn);
        QTRY_COMPARE(dialog->content(), Content::list);
    }

    void rows_nameAndShortAddressInUpperCase()
    {
        auto dialog = openDialog();
        // The three address bytes are shown in reverse order as upper-case hex (aa bb cc becomes
        // CCBBAA); the same address found again under a new name updates row 0 instead of adding a
        // row.
        m_central->discover(discovery(QStringLiteral("Meter"), 0xaa, 0xbb, 0xcc));
        m_central->discover(discovery(QStringLiteral("Other"), 0x01, 0x02, 0x0f));
        QCOMPARE(rowTextOf(dialog->deviceList(), 0), QStringLiteral("Meter (CCBBAA)"));
        QCOMPARE(rowTextOf(dialog->deviceList(), 1), QStringLiteral("Other (0F0201)"));
        QCOMPARE(dialog->foundLabel()->text(), QStringLiteral("Found 2 devices"));
        saveScreenshot(dialog.get(), QStringLiteral("dialog_bluetooth_devices_en"));
        m_central->discover(discovery(QStringLiteral("Meter 2"), 0xaa, 0xbb, 0xcc));
        QCOMPARE(rowTextOf(dialog->deviceList(), 0), QStringLiteral("Meter 2 (CCBBAA)"));
    }

    void showAllSwitch_revealsOtherDevicesAfterRestart()
    {
        auto dialog = openDialog();
        // A discovery whose last argument is false is not listed until the switch is on; turning
        // it on restarts discovery, and the same device then shows up.
        m_central->discover(discovery(QStringLiteral("Headset"), 4, 5, 6, false));
        QCOMPARE(dialog->deviceList()->count(), 0);
        QTest::mouseClick(dialog->showAllSwitch(), Qt::LeftButton);
        QVERIFY(dialog->showAllSwitch()->isChecked());
        QTRY_COMPARE(m_central->startCalls, 2);
        m_central->discover(discovery(QStringLiteral("Headset"), 4, 5, 6, false));
        QCOMPARE(dialog->deviceList()->count(), 1);
    }

    void deny_staysOpenStopped_accept_answersDevice()
    {
        auto answer = std::make_shared<std::optional<std::optional<BleDiscovery>>>();
        runDetached(collect(BluetoothSourceDialog::ask(m_parent.get(), newCubit()), answer));
        BluetoothSourceDialog *dialog = waitForDialog<BluetoothSourceDialog>();
        QVERIFY(dialog);
        const BleDiscovery meter = discovery(QStringLiteral("Meter"), 0xaa, 0xbb, 0xcc);
        m_central->discover(meter);
        // Choosing a row stops discovery once and asks for pairing; Deny keeps the picker open and
        // stopped, with the row kept and the found count hidden.
        clickRow(dialog->deviceList(), 0);
        BluetoothConfirmationDialog *confirm = waitForDialog<BluetoothConfirmationDialog>();
        QVERIFY(confirm);
        QCOMPARE(confirm->textLabel()->text(), QStringLiteral("Device Meter wants to pair."));
        saveScreenshot(confirm, QStringLiteral("dialog_bluetooth_confirmation_en"));
        QCOMPARE(m_central->stopCalls, 1);
        // Escape does not dismiss the question.
        QTest::keyClick(confirm, Qt::Key_Escape);
        QVERIFY(confirm->isVisible());
        QTest::mouseClick(confirm->denyButton(), Qt::LeftButton);
        QTRY_VERIFY(noDialogOpen<BluetoothConfirmationDialog>());
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->cubit()->state().status, BluetoothDiscoverStatus::stopped);
        QVERIFY(!dialog->foundLabel()->isVisible());
        QCOMPARE(dialog->deviceList()->count(), 1);

        // The refresh button starts a new discovery; the device is chosen again and accepted.
        QTest::mouseClick(dialog->refreshButton(), Qt::LeftButton);
        QTRY_COMPARE(dialog->cubit()->state().status, BluetoothDiscoverStatus::discovering);
        m_central->discover(meter);
        clickRow(dialog->deviceList(), 0);
        confirm = waitForDialog<BluetoothConfirmationDialog>();
        QVERIFY(confirm);
        // Accepting finishes ask with exactly the chosen discovery.
        QTest::mouseClick(confirm->acceptButton(), Qt::LeftButton);
        QTRY_VERIFY(answer->has_value());
        QCOMPARE(answer->value(), std::optional(meter));
    }

    void confirmation_withoutNameShowsDash()
    {
        // A discovery without a name is shown as "-" in the question.
        BluetoothConfirmationDialog dialog(discovery(std::nullopt, 1, 2, 3));
        QCOMPARE(dialog.textLabel()->text(), QStringLiteral("Device - wants to pair."));
        QCOMPARE(dialog.denyButton()->text(), QStringLiteral("Deny"));
        QCOMPARE(dialog.acceptButton()->text(), QStringLiteral("Accept"));
    }

    void anyClose_stopsDiscovery_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel") << QStringLiteral("cancel");
        QTest::newRow("escape") << QStringLiteral("escape");
        QTest::newRow("window closed") << QStringLiteral("close");
        QTest::newRow("parent destroyed") << QStringLiteral("parent");
    }
    // All four ways of closing must end ask with no device, stop discovery exactly once and
    // destroy the cubit, which the QPointer shows by becoming null.
    void anyClose_stopsDiscovery()
    {
        QFETCH(QString, how);
        auto answer = std::make_shared<std::optional<std::optional<BleDiscovery>>>();
        runDetached(collect(BluetoothSourceDialog::ask(m_parent.get(), newCubit()), answer));
        BluetoothSourceDialog *dialog = waitForDialog<BluetoothSourceDialog>();
        QVERIFY(dialog);
        QTRY_COMPARE(dialog->cubit()->state().status, BluetoothDiscoverStatus::discovering);
        QPointer<BluetoothDiscoverCubit> cubit(dialog->cubit());
        if (how == QLatin1String("cancel")) {
            QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        } else if (how == QLatin1String("escape")) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (how == QLatin1String("close")) {
            dialog->close();
        } else {
            m_parent.reset();
        }
        QTRY_VERIFY(answer->has_value());
        QVERIFY(!answer->value());
        QCOMPARE(m_central->stopCalls, 1);
        QTRY_VERIFY(!cubit);
        // Nothing is listened to any more.
        m_central->setAdapterState(BleAdapterState::poweredOff);
    }

    void germanTexts()
    {
        // Compares against the German lookup instead of a literal, and also checks that it differs
        // from the English text; English is set again at the end so the English literals in other
        // tests still hold.
        LocaleSettings::instance().setLocale(AppLocale::de);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::de);
        m_central->state = BleAdapterState::poweredOff;
        auto dialog = openDialog();
        QCOMPARE(dialog->messageText(),
                 i18n::t(AppLocale::de, u"dialogs.bluetoothSourceDialog.bluetoothNotEnabled"));
        QVERIFY(dialog->messageText() != QStringLiteral("Bluetooth is not enabled."));
        saveScreenshot(dialog.get(), QStringLiteral("dialog_bluetooth_off_de"));
        m_central->setAdapterState(BleAdapterState::poweredOn);
        m_central->discover(discovery(QStringLiteral("Meter"), 0xaa, 0xbb, 0xcc));
        QTRY_COMPARE(dialog->deviceList()->count(), 1);
        QCOMPARE(dialog->foundLabel()->text(),
                 i18n::t(AppLocale::de, u"dialogs.bluetoothSourceDialog.nrDiscoveredDevices",
                         {{QStringLiteral("nrDiscoveredDevices"), 1}}));
        saveScreenshot(dialog.get(), QStringLiteral("dialog_bluetooth_devices_de"));
        BluetoothConfirmationDialog confirm(discovery(QStringLiteral("Meter"), 0xaa, 0xbb, 0xcc));
        saveScreenshot(&confirm, QStringLiteral("dialog_bluetooth_confirmation_de"));
        LocaleSettings::instance().setLocale(AppLocale::en);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::en);
    }
};

// The moc include is needed because the Q_OBJECT test class is declared inside this .cpp file.
QTEST_MAIN(TestBluetoothSourceDialog)
#include "tst_bluetooth_source_dialog.moc"
