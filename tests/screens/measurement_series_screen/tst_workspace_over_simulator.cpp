// ctest: tz-berlin
// ctest: serial-shim
// ctest: timeout=120
//
// The application's own window over the device simulator: choose Serial, pick the simulator's
// port, confirm, load all manual logs; the table shows the simulator's measurements and the
// working series is in the preference file.
#include "data/fakes/fake_credential_store.h"
#include "support/device_simulator_process.h"

#include "app.h"
#include "data/data_provider/impl/shared_preferences_storage_data_provider.h"
#include "data/model/measurement_series.h"
#include "env.h"
#include "fakes/fake_image_picker.h"
#include "i18n/strings.h"
#include "main.h"
#include "screens/measurement_series_screen/measurement_series_screen.h"
#include "screens/measurement_series_screen/widgets/action_suite.h"
#include "screens/measurement_series_screen/widgets/bluetooth_source_dialog.h"
#include "screens/measurement_series_screen/widgets/device_action_suite.h"
#include "screens/measurement_series_screen/widgets/form_baud_rate_autocomplete.h"
#include "screens/measurement_series_screen/widgets/measurement_edit_dialog.h"
#include "screens/measurement_series_screen/widgets/measurement_filter_dialog.h"
#include "screens/measurement_series_screen/widgets/measurement_list.h"
#include "screens/measurement_series_screen/widgets/measurement_series_integration_strategy_dialog.h"
#include "screens/measurement_series_screen/widgets/serial_source_dialog_io.h"
#include "screens/measurement_series_screen/widgets/serial_source_form.h"
#include "screens/measurement_series_screen/widgets/source_selection_dialog.h"
#include "screens/measurement_series_screen/workspace_test_support.h"
#include "service_locator.h"
#include "widgets/date_time_pickers.h"
#include "widgets/form/form_fields.h"
#include "widgets/global_snackbar.h"
#include "widgets/image_pick_field.h"
#include "widgets/qt_image_picker_service.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

#include <nlohmann/json.hpp>

namespace {
// Callers pass the result straight to QVERIFY, so a dialog that never shows up fails the test at
// that point and not at a later dereference.
template<typename T> T *openDialog()
{
    return waitForDialog<T>();
}
} // namespace

// The test functions share one running application and one simulator, and Qt Test runs private
// slots in the order they are declared. Each later test relies on what the earlier ones left
// behind: the three loaded measurements, the stored baud rate and the selected locale. Reordering
// them or running one alone breaks that chain.
class TestWorkspaceOverSimulator : public QObject
{
    Q_OBJECT

    DeviceSimulatorProcess m_simulator;

private Q_SLOTS:
    // Test mode has to be enabled before defaultFilePath() is first called, so that the preference
    // file lives in the test location and removing it does not touch real user data. Removing the
    // file makes every run start with no stored series, which is why the first test expects
    // noSourceSelected.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(SharedPreferencesStorageDataProvider::defaultFilePath());
        // A user who has seen the introduction: the application opens on the workspace.
        SharedPreferencesStorageDataProvider preferences(std::make_shared<FakeCredentialStore>());
        // The onboarded flag is written before runApp(), so the shell reads it on start and opens
        // on the workspace and not on the introduction.
        QCoro::waitFor(preferences.setAnonymousUserOnboarded());
        // The simulator is started first because its port name only exists after start(). The shim
        // variable is set next, and Environment::init comes after that, so everything is in place
        // before the application starts in the first test.
        QVERIFY(m_simulator.start());
        // The shim lists the simulator's terminal among the serial ports.
        qputenv("TROVIX_SHIM_PORTS", m_simulator.portName().toLocal8Bit());
        Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                          OnboardingConfig::production());
    }
    // The application is shut down while the simulator's port still exists, and only then is the
    // simulator stopped.
    void cleanupTestCase()
    {
        shutdownApp();
        m_simulator.stop();
    }

    // Drives the whole path from an empty workspace to a loaded table. It also leaves the
    // connection, the table and the stored preferences in place for the tests that follow.
    void loadAllManualLogs_fillsTableAndPreferenceFile()
    {
        QCoro::waitFor(runApp());
        AppShell &shell = appShell();
        QVERIFY(shell.window);
        MeasurementSeriesScreen *screen = nullptr;
        // The assignment inside double parentheses is retried until the window has built the
        // screen, and it leaves the pointer set for the lines below.
        QTRY_VERIFY((screen = shell.window->findChild<MeasurementSeriesScreen *>()));
        QTRY_VERIFY(screen->isVisible());
        QCOMPARE(screen->bodyCase(), MeasurementSeriesScreen::BodyCase::noSourceSelected);
        saveScreenshot(shell.window, QStringLiteral("workspace_empty_en"));

        // Serial, the simulator's port, the defaults.
        QTest::mouseClick(screen->bodyButton(), Qt::LeftButton);
        SourceSelectionDialog *sources = openDialog<SourceSelectionDialog>();
        QVERIFY(sources);
        saveScreenshot(sources, QStringLiteral("dialog_source_selection_en"));
        // The row is picked by looking up the position of Source::serial in sources(), so the
        // click still lands on Serial if the dialog lists its sources in another order.
        QTest::mouseClick(sources->rows().at(sources->sources().indexOf(Source::serial)), Qt::LeftButton);
        SerialSourceDialog *serial = openDialog<SerialSourceDialog>();
        QVERIFY(serial);
        QComboBox *ports = serial->sourceForm()->serialLineInput()->comboBox();
        // findText returns -1 when the shim did not list the simulator's port, and QVERIFY2 then
        // reports the port name that was expected.
        const int port = ports->findText(m_simulator.portName());
        QVERIFY2(port >= 0, qPrintable(m_simulator.portName()));
        ports->setCurrentIndex(port);
        saveScreenshot(serial, QStringLiteral("dialog_serial_source_en"));
        QTest::mouseClick(serial->applyButton(), Qt::LeftButton);

        // Connected: the device panel replaces the default one.
        QTRY_COMPARE_WITH_TIMEOUT(screen->panelKind(), MeasurementSeriesScreen::PanelKind::deviceSuite,
                                  15000);
        // After connecting, the body moves from noSourceSelected to noMeasurementsLoaded; the
        // table appears only once logs have been loaded.
        QCOMPARE(screen->bodyCase(), MeasurementSeriesScreen::BodyCase::noMeasurementsLoaded);
        saveScreenshot(shell.window, QStringLiteral("workspace_connected_en"));
        // Buttons of the action suite are looked up by key, so a missing key gives null, and
        // QVERIFY stops the test before the click.
        FloatingActionButton *loadAll = screen->actionSuite()->button(QStringLiteral("loadAllManualLogs"));
        QVERIFY(loadAll);
        QTest::mouseClick(loadAll, Qt::LeftButton);

        // Reading every manual log over the serial line can take a long time, hence the 30-second
        // limit before the body has to switch to the table.
        QTRY_COMPARE_WITH_TIMEOUT(screen->bodyCase(), MeasurementSeriesScreen::BodyCase::table, 30000);
        const QList<Measurement> shown = screen->measurementList()->measurements();
        QCOMPARE(shown.size(), 3);
        QStringList additional;
        for (const Measurement &m : shown) {
            // value_or turns a missing note into an empty string, so a missing value shows up as a
            // mismatch in the list comparison below and does not stop the loop.
            additional << m.additionalData.value_or(QString());
            QCOMPARE(m.serialNumber, QStringLiteral("40213377"));
        }
        QCOMPARE(additional, (QStringList {"Roof beam north", "Kitchen screed", "Door lintel"}));
        QCOMPARE(shown.at(0).logs.size(), 3);
        // The start time is compared in UTC, so the result does not depend on the time zone the
        // test runs in.
        QCOMPARE(shown.at(0).startDateTime, QDateTime(QDate(2024, 3, 11), QTime(9, 15), Qt::UTC));

        // The working series was stored, and so was the baud rate used.
        saveScreenshot(shell.window, QStringLiteral("workspace_loaded_en"));

        QFile file(SharedPreferencesStorageDataProvider::defaultFilePath());
        // The preference file is written without the test waiting for it, so both its existence
        // and a non-empty size are polled before anything is parsed.
        QTRY_VERIFY_WITH_TIMEOUT(file.exists() && file.size() > 0, 5000);
        nlohmann::ordered_json stored;
        // The lambda is invoked again on every retry, and it reopens and closes the file each
        // time. With exceptions switched off, parse returns a discarded value for partial or
        // invalid JSON, so is_object() is false and the check simply repeats until the write is
        // complete.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]() {
                if (!file.open(QIODevice::ReadOnly)) {
                    return false;
                }
                const QByteArray bytes = file.readAll();
                file.close();
                stored = nlohmann::ordered_json::parse(bytes.toStdString(), nullptr, false);
                return stored.is_object() && stored.contains("measurement_series");
            }(),
            5000);
        // The test reads the value of the measurement_series key.
        const auto &series = stored["measurement_series"];
        const MeasurementSeries restored = MeasurementSeries::fromJson(
            QString::fromStdString(series.is_string() ? series.get<std::string>() : series.dump()));
        QCOMPARE(restored.measurements.size(), 3);
        // Checking the third entry confirms that the stored series keeps the device's order as
        // well as the count.
        QCOMPARE(restored.measurements.at(2).additionalData,
                 std::optional<QString>(QStringLiteral("Door lintel")));
    }

    // This test runs on the window, the connection and the three measurements left by the previous
    // test, so it finds the screen without waiting for it.
    void german_loadedWorkspaceAndDialogs()
    {
        MeasurementSeriesScreen *screen = appShell().window->findChild<MeasurementSeriesScreen *>();
        QVERIFY(screen);
        LocaleSettings::instance().setLocale(AppLocale::de);
        // The locale is polled until it reports German, and only then are the texts read.
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::de);
        // The expected texts come from the same i18n table as the screen, so a change in wording
        // does not break the test, only a missing or untranslated key does.
        QCOMPARE(screen->titleLabel()->text(), i18n::t(AppLocale::de, u"common.measurements"));
        QCOMPARE(screen->actionSuite()->button(QStringLiteral("loadAllManualLogs"))->toolTip(),
                 i18n::t(AppLocale::de, u"screens.measurementSeriesScreen.loadAllManualLogs"));
        saveScreenshot(appShell().window, QStringLiteral("workspace_loaded_de"));

        // The main button of the device panel opens the source question again.
        QTest::mouseClick(screen->actionSuite()->button(QStringLiteral("main")), Qt::LeftButton);
        SourceSelectionDialog *sources = openDialog<SourceSelectionDialog>();
        QVERIFY(sources);
        saveScreenshot(sources, QStringLiteral("dialog_source_selection_de"));
        QTest::mouseClick(sources->rows().at(sources->sources().indexOf(Source::serial)), Qt::LeftButton);
        SerialSourceDialog *serial = openDialog<SerialSourceDialog>();
        QVERIFY(serial);
        // Applying with an empty port leaves the dialog open and sets the field's error text. The
        // expected error is the English literal.
        serial->applyButton()->click(); // no port chosen: the messages show
        QCOMPARE(serial->sourceForm()->serialLineInput()->errorText(),
                 QStringLiteral("This field cannot be empty."));
        // The rate stored by the first connection is preselected.
        QTRY_COMPARE(serial->sourceForm()->baudRateInput()->lineEdit()->text(), QStringLiteral("9600"));
        saveScreenshot(serial, QStringLiteral("dialog_serial_source_invalid_de"));
        // reject() closes without applying, so the connection and the table from the first test
        // stay as they were.
        serial->reject();
        QTRY_VERIFY(noDialogOpen<SerialSourceDialog>());
        // The table is unchanged.
        QCOMPARE(screen->measurementList()->measurements().size(), 3);
    }

    // Two selected measurements get a partner and a picture through the edit dialog; the filter
    // then narrows the table by date and partner and shows its badge.
    void editAndFilter_twoSelectedMeasurements()
    {
        // LocaleSettings is a shared singleton, so the German set by the previous test would
        // otherwise still apply, and the English texts used below would not match.
        LocaleSettings::instance().setLocale(AppLocale::en);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::en);
        MeasurementSeriesScreen *screen = appShell().window->findChild<MeasurementSeriesScreen *>();
        QVERIFY(screen);
        MeasurementList *list = screen->measurementList();
        QCOMPARE(list->measurements().size(), 3);

        // Partners of the local store (nobody is signed in).
        auto storage = locator<StorageDataProvider>();
        // Nobody is signed in, so the partners go into the local store. The edit dialog later
        // lists three entries for these two partners, and Key_Down from the starting entry reaches
        // "Holzbau Meier".
        QCoro::waitFor(storage->createPartner(PartnerCreateValues {.name = QStringLiteral("Holzbau Meier")}));
        QCoro::waitFor(
            storage->createPartner(PartnerCreateValues {.name = QStringLiteral("Dachdecker Roth")}));
        // The picture library answers a photo, read and scaled like the desktop picker does.
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("beam.jpg"));
        {
            // A 1600 by 1000 image scaled into an 800 by 500 box keeps its 16:10 ratio. Filling it
            // with a solid colour lets the JPEG save work without any real photo.
            QImage image(1600, 1000, QImage::Format_RGB32);
            image.fill(QColor(0x8D, 0x6E, 0x63));
            QVERIFY(image.save(photo, "JPEG"));
        }
        auto picker = std::make_shared<FakeImagePicker>();
        const PickedImage picked = QtImagePickerService::readScaled(photo, 800, 500);
        picker->answer(photo, picked.bytes);
        // The fake picker has to be registered before the edit dialog opens, so that the image
        // field's pick button reaches it and gets the prepared path and bytes.
        ServiceLocator::instance().registerSingleton<ImagePickerService>(picker);

        // Select the first and the third row with a right click on their titles.
        const QString first = list->shownMeasurement(0).id;
        const QString second = list->shownMeasurement(1).id;
        const QString third = list->shownMeasurement(2).id;
        // The click is aimed at the centre of each title, in viewport coordinates, and a right
        // click adds the row to the selection. Two selected rows switch the panel to the edit
        // suite.
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->titleRect(first).center().toPoint());
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->titleRect(third).center().toPoint());
        QTRY_COMPARE(screen->panelKind(), MeasurementSeriesScreen::PanelKind::editSuite);

        QTest::mouseClick(screen->actionSuite()->button(QStringLiteral("edit")), Qt::LeftButton);
        MeasurementEditDialog *edit = openDialog<MeasurementEditDialog>();
        QVERIFY(edit);
        QTRY_COMPARE(edit->partnerBox()->count(), 3);
        // With more than one measurement selected, no shared value is preset, so the text stays
        // empty.
        QCOMPARE(edit->additionalDataEdit()->text(), QString()); // several: nothing preset
        edit->partnerBox()->setFocus();
        QTest::keyClick(edit->partnerBox(), Qt::Key_Down);
        QCOMPARE(edit->partnerBox()->currentText(), QStringLiteral("Holzbau Meier"));
        // The spy is attached before the click, so a pickFinished signal emitted during the click
        // is still counted.
        QSignalSpy pickDone(edit->imageField(), &ImagePickField::pickFinished);
        QTest::mouseClick(edit->imageField()->pickButton(), Qt::LeftButton);
        QTRY_COMPARE(pickDone.count(), 1);
        QCOMPARE(edit->imageController()->value(), std::optional<QByteArray>(picked.bytes));
        saveScreenshot(edit, QStringLiteral("dialog_measurement_edit_workspace_en"));
        QTest::mouseClick(edit->applyButton(), Qt::LeftButton);

        // Both get the partner and a picture file of their own; the other stays as it was.
        const auto byId = [list](const QString &id) {
            for (const Measurement &m : list->measurements()) {
                if (m.id == id) {
                    return m;
                }
            }
            return Measurement {};
        };
        // Applying the dialog updates the measurements after the click, so the test waits until
        // both have an image path.
        QTRY_VERIFY(byId(first).imagePath && byId(third).imagePath);
        for (const QString &id : {first, third}) {
            const Measurement m = byId(id);
            QCOMPARE(m.partnerName, std::optional<QString>(QStringLiteral("Holzbau Meier")));
            QVERIFY(m.partnerId);
            QCOMPARE(m.imageInfo.value().mimeType, QStringLiteral("image/jpeg"));
            QCOMPARE(m.imageInfo.value().name, QStringLiteral("beam.jpg"));
            QVERIFY(QFileInfo::exists(*m.imagePath));
        }
        // Each measurement gets its own picture file and does not share one path with the other.
        QVERIFY(*byId(first).imagePath != *byId(third).imagePath);
        QCOMPARE(byId(second).partnerName, std::nullopt);
        QCOMPARE(byId(second).imageInfo.has_value(), false);
        saveScreenshot(appShell().window, QStringLiteral("workspace_edited_en"));
        // The main button ends the selection, and the panel goes back to the device suite.
        QTest::mouseClick(screen->actionSuite()->button(QStringLiteral("main")), Qt::LeftButton);
        QTRY_COMPARE(screen->panelKind(), MeasurementSeriesScreen::PanelKind::deviceSuite);

        // Filter: from the third measurement's start (to the minute) and partner "holz".
        const QDateTime start = byId(third).startDateTime;
        // The seconds are dropped because the time picker works to the minute, so the filter
        // starts at the whole minute of the third measurement's start.
        const QTime fromTime(start.time().hour(), start.time().minute());
        QTest::mouseClick(screen->filterButton(), Qt::LeftButton);
        MeasurementFilterDialog *filter = openDialog<MeasurementFilterDialog>();
        QVERIFY(filter);
        // Clicking into the from field opens a date picker. Confirming it opens a time picker, and
        // the field gets a value only after both are confirmed.
        QTest::mouseClick(filter->fromField()->lineEdit(), Qt::LeftButton);
        DatePickerDialog *calendar = openDialog<DatePickerDialog>();
        QVERIFY(calendar);
        calendar->calendar()->setSelectedDate(start.date());
        QTest::mouseClick(calendar->okButton(), Qt::LeftButton);
        TimePickerDialog *clock = openDialog<TimePickerDialog>();
        QVERIFY(clock);
        clock->timeEdit()->setTime(fromTime);
        QTest::mouseClick(clock->okButton(), Qt::LeftButton);
        QTRY_VERIFY(filter->fromField()->value().has_value());
        QTest::keyClicks(filter->partnerNameEdit(), QStringLiteral("holz"));
        saveScreenshot(filter, QStringLiteral("dialog_measurement_filter_workspace_en"));
        QTest::mouseClick(filter->applyButton(), Qt::LeftButton);

        // The expected result is worked out with the same matches() the screen uses, not
        // hard-coded, and the asserts below pin down the cases that have to hold.
        const MeasurementFilter expected {QDateTime(start.date(), fromTime, Qt::UTC), std::nullopt,
                                          QStringLiteral("holz")};
        QStringList expectedIds;
        for (const QString &id : {first, second, third}) {
            if (expected.matches(byId(id))) {
                expectedIds << id;
            }
        }
        // The partner removes the second, the date at least the first.
        QVERIFY(expectedIds.contains(third));
        QVERIFY(!expectedIds.contains(second));
        QVERIFY(!expectedIds.contains(first));
        QTRY_COMPARE(list->measurements().size(), expectedIds.size());
        QCOMPARE(list->measurements().first().id, third);
        // The badge counts the active criteria: a from date and a partner name give 2.
        QTRY_COMPARE(screen->filterButton()->badgeCount(), 2);
        saveScreenshot(appShell().window, QStringLiteral("workspace_filtered_en"));
    }

    // A meter that is switched off answers a load like an empty one: the table and the stored
    // series stay, and the user is told that the device is empty.
    void silentMeter_keepsTheTableAndSaysTheDeviceIsEmpty()
    {
        MeasurementSeriesScreen *screen = appShell().window->findChild<MeasurementSeriesScreen *>();
        QVERIFY(screen);
        // The series held by the bloc before the load is kept, to be compared with the state after
        // the load.
        const auto loaded = screen->bloc()->state().measurementSeries;
        QVERIFY(loaded);
        QCOMPARE(loaded->measurements.size(), 3);
        QStringList messages;
        connect(SnackBarHost::of(appShell().window), &SnackBarHost::messageShown, this,
                [&messages](const QString &message) { messages << message; });
        // The simulator is switched to answer as if empty. It is switched back at the end of the
        // test.
        QVERIFY(m_simulator.control("set silent on"));

        QTest::mouseClick(screen->actionSuite()->button(QStringLiteral("loadAllManualLogs")), Qt::LeftButton);
        // Because a series is already loaded, the load first asks how to integrate the new logs.
        // Choosing replace, the option that would discard the table, shows that an empty answer
        // does not clear it.
        auto *strategy = openDialog<MeasurementSeriesIntegrationStrategyDialog>();
        QVERIFY(strategy);
        const auto replace = std::find(strategy->strategies().begin(), strategy->strategies().end(),
                                       MeasurementSeriesIntegrationStrategy::replace);
        QVERIFY(replace != strategy->strategies().end());
        // The row index is the distance of the replace entry from the start of strategies(),
        // because rows() follows the same order.
        QTest::mouseClick(strategy->rows().at(int(replace - strategy->strategies().begin())), Qt::LeftButton);

        QTRY_VERIFY_WITH_TIMEOUT(
            messages.contains(QStringLiteral("The device does not contain any measurements.")), 10000);
        saveScreenshot(appShell().window, QStringLiteral("workspace_device_silent_en"));
        // After the empty answer, the bloc still holds the earlier series and the body still shows
        // the table.
        QCOMPARE(screen->bloc()->state().measurementSeries, loaded);
        QCOMPARE(screen->bodyCase(), MeasurementSeriesScreen::BodyCase::table);
        // The store still holds the three.
        QFile file(SharedPreferencesStorageDataProvider::defaultFilePath());
        // The file is read only once here, not polled: the series on disk is expected to still
        // hold the three earlier measurements.
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto stored = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
        QVERIFY(stored.is_object() && stored.contains("measurement_series"));
        const auto &series = stored["measurement_series"];
        QCOMPARE(MeasurementSeries::fromJson(
                     QString::fromStdString(series.is_string() ? series.get<std::string>() : series.dump()))
                     .measurements.size(),
                 3);
        QVERIFY(m_simulator.control("set silent off"));
    }
};

// The application object is created before the test object and before qExec, so the widgets the
// tests create have an application to run in.
TROVIX_SUITE_MAIN
{
    TrovixApplication app(argc, argv);
    TestWorkspaceOverSimulator test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_workspace_over_simulator.moc"
