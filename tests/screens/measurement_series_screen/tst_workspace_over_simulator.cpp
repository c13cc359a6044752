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
#include "i18n/strings.h"
#include "main.h"
#include "screens/measurement_series_screen/measurement_series_screen.h"
#include "screens/measurement_series_screen/widgets/action_suite.h"
#include "screens/measurement_series_screen/widgets/bluetooth_source_dialog.h"
#include "screens/measurement_series_screen/widgets/device_action_suite.h"
#include "screens/measurement_series_screen/widgets/form_baud_rate_autocomplete.h"
#include "screens/measurement_series_screen/widgets/measurement_list.h"
#include "screens/measurement_series_screen/widgets/serial_source_dialog_io.h"
#include "screens/measurement_series_screen/widgets/serial_source_form.h"
#include "screens/measurement_series_screen/widgets/source_selection_dialog.h"
#include "screens/measurement_series_screen/workspace_test_support.h"
#include "widgets/form/form_fields.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {
template<typename T> T *openDialog()
{
    return waitForDialog<T>();
}
} // namespace

class TestWorkspaceOverSimulator : public QObject
{
    Q_OBJECT

    DeviceSimulatorProcess m_simulator;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QFile::remove(SharedPreferencesStorageDataProvider::defaultFilePath());
        // A user who has seen the introduction: the application opens on the workspace.
        SharedPreferencesStorageDataProvider preferences(std::make_shared<FakeCredentialStore>());
        QCoro::waitFor(preferences.setAnonymousUserOnboarded());
        QVERIFY(m_simulator.start());
        // The shim lists the simulator's terminal among the serial ports.
        qputenv("TROVIX_SHIM_PORTS", m_simulator.portName().toLocal8Bit());
        Environment::init(DeviceBluetoothConfig::production(), ImagePickerConfig {},
                          OnboardingConfig::production());
    }
    void cleanupTestCase()
    {
        shutdownApp();
        m_simulator.stop();
    }

    void loadAllManualLogs_fillsTableAndPreferenceFile()
    {
        QCoro::waitFor(runApp());
        AppShell &shell = appShell();
        QVERIFY(shell.window);
        MeasurementSeriesScreen *screen = nullptr;
        QTRY_VERIFY((screen = shell.window->findChild<MeasurementSeriesScreen *>()));
        QTRY_VERIFY(screen->isVisible());
        QCOMPARE(screen->bodyCase(), MeasurementSeriesScreen::BodyCase::noSourceSelected);
        saveScreenshot(shell.window, QStringLiteral("workspace_empty_en"));

        // Serial, the simulator's port, the defaults.
        QTest::mouseClick(screen->bodyButton(), Qt::LeftButton);
        SourceSelectionDialog *sources = openDialog<SourceSelectionDialog>();
        QVERIFY(sources);
        saveScreenshot(sources, QStringLiteral("dialog_source_selection_en"));
        QTest::mouseClick(sources->rows().at(sources->sources().indexOf(Source::serial)), Qt::LeftButton);
        SerialSourceDialog *serial = openDialog<SerialSourceDialog>();
        QVERIFY(serial);
        QComboBox *ports = serial->sourceForm()->serialLineInput()->comboBox();
        const int port = ports->findText(m_simulator.portName());
        QVERIFY2(port >= 0, qPrintable(m_simulator.portName()));
        ports->setCurrentIndex(port);
        saveScreenshot(serial, QStringLiteral("dialog_serial_source_en"));
        QTest::mouseClick(serial->applyButton(), Qt::LeftButton);

        // Connected: the device panel replaces the default one.
        QTRY_COMPARE_WITH_TIMEOUT(screen->panelKind(), MeasurementSeriesScreen::PanelKind::deviceSuite,
                                  15000);
        QCOMPARE(screen->bodyCase(), MeasurementSeriesScreen::BodyCase::noMeasurementsLoaded);
        saveScreenshot(shell.window, QStringLiteral("workspace_connected_en"));
        FloatingActionButton *loadAll = screen->actionSuite()->button(QStringLiteral("loadAllManualLogs"));
        QVERIFY(loadAll);
        QTest::mouseClick(loadAll, Qt::LeftButton);

        QTRY_COMPARE_WITH_TIMEOUT(screen->bodyCase(), MeasurementSeriesScreen::BodyCase::table, 30000);
        const QList<Measurement> shown = screen->measurementList()->measurements();
        QCOMPARE(shown.size(), 3);
        QStringList additional;
        for (const Measurement &m : shown) {
            additional << m.additionalData.value_or(QString());
            QCOMPARE(m.serialNumber, QStringLiteral("40213377"));
        }
        QCOMPARE(additional, (QStringList {"Roof beam north", "Kitchen screed", "Door lintel"}));
        QCOMPARE(shown.at(0).logs.size(), 3);
        QCOMPARE(shown.at(0).startDateTime, QDateTime(QDate(2024, 3, 11), QTime(9, 15), Qt::UTC));

        // The working series was stored, and so was the baud rate used.
        saveScreenshot(shell.window, QStringLiteral("workspace_loaded_en"));

        QFile file(SharedPreferencesStorageDataProvider::defaultFilePath());
        QTRY_VERIFY_WITH_TIMEOUT(file.exists() && file.size() > 0, 5000);
        nlohmann::ordered_json stored;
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
        const auto &series = stored["measurement_series"];
        const MeasurementSeries restored = MeasurementSeries::fromJson(
            QString::fromStdString(series.is_string() ? series.get<std::string>() : series.dump()));
        QCOMPARE(restored.measurements.size(), 3);
        QCOMPARE(restored.measurements.at(2).additionalData,
                 std::optional<QString>(QStringLiteral("Door lintel")));
    }

    void german_loadedWorkspaceAndDialogs()
    {
        MeasurementSeriesScreen *screen = appShell().window->findChild<MeasurementSeriesScreen *>();
        QVERIFY(screen);
        LocaleSettings::instance().setLocale(AppLocale::de);
        QTRY_COMPARE(LocaleSettings::instance().currentLocale(), AppLocale::de);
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
        serial->applyButton()->click(); // no port chosen: the messages show
        QCOMPARE(serial->sourceForm()->serialLineInput()->errorText(),
                 QStringLiteral("This field cannot be empty."));
        // The rate stored by the first connection is preselected.
        QTRY_COMPARE(serial->sourceForm()->baudRateInput()->lineEdit()->text(), QStringLiteral("9600"));
        saveScreenshot(serial, QStringLiteral("dialog_serial_source_invalid_de"));
        serial->reject();
        QTRY_VERIFY(noDialogOpen<SerialSourceDialog>());
        // The table is unchanged.
        QCOMPARE(screen->measurementList()->measurements().size(), 3);
    }
};

int main(int argc, char **argv)
{
    TrovixApplication app(argc, argv);
    TestWorkspaceOverSimulator test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_workspace_over_simulator.moc"
