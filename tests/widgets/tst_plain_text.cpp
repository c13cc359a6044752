// Texts from outside (device and port names, cloud series names, error texts) are shown as they
// are: a name that looks like markup is never read as markup, in any label, dialog or message
// that shows it.
#include "screens/measurement_series_screen/blocs/fake_workspace_services.h"
#include "screens/measurement_series_screen/cloud_series_test_support.h"
#include "screens/measurement_series_screen/measurement_series_screen.h"
#include "screens/measurement_series_screen/widgets/backend_source_dialog.h"
#include "screens/measurement_series_screen/widgets/bluetooth_source_dialog.h"
#include "screens/measurement_series_screen/workspace_test_support.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/global_snackbar.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Checks that outside text reaches every label as plain text. Each data row names a place, and the
// test builds a window and puts a snack bar, dialog or workspace screen into it, with the markup
// string as the device name, port name, series name or message text. It then collects every
// visible label in any top-level window whose text contains that string. Each such label must use
// the plain text format and, unless it wraps words, must ask for at least the width of the
// string's raw characters.
const QString markup = QStringLiteral("<h1>Meter</h1><img src=x>");

enum class Place {
    snackBar,
    confirmationDialog,
    pairingQuestion,
    bodyConnectingBluetooth,
    bodyConnectionFailedSerial,
    connectedMessageSerial,
    cloudSeriesRow,
};

// Every label of every window that shows `text`.
QList<QLabel *> labelsShowing(const QString &text)
{
    // Searching all top-level widgets also finds dialogs and bars that are separate windows;
    // hidden labels are skipped, and a label that escaped the characters would not match the raw
    // string.
    QList<QLabel *> found;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        for (QLabel *label : top->findChildren<QLabel *>()) {
            if (label->isVisible() && label->text().contains(text)) {
                found << label;
            }
        }
    }
    return found;
}

// The serial case gives the markup as the port name and the Bluetooth case as the advertised
// device name, so it ends up in whichever device text the screen shows for that status.
MeasurementSeriesState deviceState(Source source, MeasurementSeriesDataProviderStatus status)
{
    MeasurementSeriesState state;
    state.source = source;
    state.dataProviderStatus = status;
    if (source == Source::serial) {
        state.serialConnectionConfiguration = SerialConnectionConfiguration {markup};
    } else {
        BleDiscovery device;
        device.advertisement.name = markup;
        state.bluetoothConnectionConfiguration = BluetoothConnectionConfiguration {device};
    }
    return state;
}

} // namespace

Q_DECLARE_METATYPE(Place)

class TestPlainText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { initEnvironment(); }

    void outsideText_isShownAsPlainText_data()
    {
        QTest::addColumn<Place>("place");
        QTest::newRow("message bar") << Place::snackBar;
        QTest::newRow("confirmation dialog") << Place::confirmationDialog;
        QTest::newRow("Bluetooth pairing question") << Place::pairingQuestion;
        QTest::newRow("workspace body: connecting to a Bluetooth device") << Place::bodyConnectingBluetooth;
        QTest::newRow("workspace body: serial connection failed") << Place::bodyConnectionFailedSerial;
        QTest::newRow("workspace message: serial port connected") << Place::connectedMessageSerial;
        QTest::newRow("cloud source dialog: series name") << Place::cloudSeriesRow;
    }
    void outsideText_isShownAsPlainText()
    {
        QFETCH(Place, place);
        auto window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Declared after the window, so it is destroyed first; deleting a child takes it out of
        // its parent, so the window never deletes it a second time.
        std::unique_ptr<QDialog> dialog;

        switch (place) {
        case Place::snackBar:
            GlobalSnackBar::show(window.get(), QStringLiteral("Error: ") + markup);
            break;
        case Place::confirmationDialog:
            dialog = std::make_unique<ConfirmationDialog>(
                markup, QStringLiteral("Delete ") + markup + QStringLiteral("?"), std::nullopt, window.get());
            dialog->show();
            break;
        case Place::cloudSeriesRow: {
            // A series named with a heading, bold text and a local picture.
            auto repository = std::make_shared<FakeMeasurementSeriesRepository>();
            repository->seriesPage = seriesPageNamed({markup});
            dialog = std::make_unique<BackendSourceDialog>(new BackendSourceCubit(repository), window.get());
            dialog->show();
            break;
        }
        case Place::pairingQuestion: {
            BleDiscovery device;
            device.advertisement.name = markup;
            dialog = std::make_unique<BluetoothConfirmationDialog>(device, window.get());
            dialog->show();
            break;
        }
        case Place::bodyConnectingBluetooth:
        case Place::bodyConnectionFailedSerial:
        case Place::connectedMessageSerial: {
            // The screen is parented to the window and goes with it at the end of the test.
            auto *bloc = new RecordingBloc;
            auto *screen = new MeasurementSeriesScreen(nullptr, bloc, window.get());
            layout->addWidget(screen);
            if (place == Place::bodyConnectingBluetooth) {
                bloc->setState(
                    deviceState(Source::bluetooth, MeasurementSeriesDataProviderStatus::connecting));
            } else if (place == Place::bodyConnectionFailedSerial) {
                bloc->setState(
                    deviceState(Source::serial, MeasurementSeriesDataProviderStatus::connectionFailed));
            } else {
                bloc->setState(deviceState(Source::serial, MeasurementSeriesDataProviderStatus::connected));
            }
            break;
        }
        }

        QList<QLabel *> labels;
        // Retried because list rows and state changes may reach their labels only after events are
        // processed; the assignment keeps the last non-empty result for the checks below.
        QTRY_VERIFY(!(labels = labelsShowing(markup)).isEmpty());
        for (QLabel *label : labels) {
            // The object name in the failure message tells which label broke the rule.
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName()));
            // Drawn as it reads: as wide as its characters, not as a heading.
            const int plainWidth = label->fontMetrics().horizontalAdvance(markup);
            // A word-wrapping label may size itself narrower than the one-line advance, so only
            // non-wrapping labels must reach the width of the raw characters.
            QVERIFY2(label->wordWrap() || label->sizeHint().width() >= plainWidth,
                     qPrintable(label->objectName()));
        }
    }
};

// Creates the application needed for widgets and runs every slot of the class, each data row
// separately.
QTEST_MAIN(TestPlainText)
#include "tst_plain_text.moc"
