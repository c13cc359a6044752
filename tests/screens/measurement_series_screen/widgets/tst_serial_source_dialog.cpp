/*
 * Tests SerialSourceDialog together with its SerialSourceCubit. Before each test, init registers a
 * fresh fake port library in ServiceLocator and creates a fake repository whose stored baud rate
 * seeds the form; cleanup resets the locator afterwards. Most tests build the dialog directly and
 * read result(). Others go through the ask() coroutine, whose answer collect() stores in a shared
 * optional that the test polls. The tests cover defaults, reading each field, rejecting bad
 * numbers, when error messages appear, the baud-rate menu, reading the port list, cancelling, and
 * a cubit closed before its load finishes.
 */
#include "screens/measurement_series_screen/cubits/serial_source_cubit.h"
#include "screens/measurement_series_screen/widgets/form_baud_rate_autocomplete.h"
#include "screens/measurement_series_screen/widgets/serial_source_dialog_io.h"
#include "screens/measurement_series_screen/widgets/serial_source_form.h"
#include "screens/measurement_series_screen/workspace_test_support.h"
#include "service_locator.h"
#include "services/serial_port_library.h"
#include "util/logger.h"
#include "widgets/form/form.h"
#include "widgets/form/form_fields.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>

namespace {
// Returns the configured port list, or throws SerialPortException when fails is set. listCalls
// counts every request, so tests can check how often the dialog reads the list. portByName returns
// nullptr.
class FakeSerialPortLibrary : public SerialPortLibrary
{
public:
    QStringList ports;
    bool fails = false;
    int listCalls = 0;
    QStringList availablePorts() override
    {
        ++listCalls;
        if (fails) {
            throw SerialPortException(QStringLiteral("library missing"), -1);
        }
        return ports;
    }
    std::unique_ptr<SerialPort> portByName(const QString &) override { return nullptr; }
};

// The outer optional records that ask() has finished; the inner one is the dialog's answer, empty
// on cancel. The shared_ptr lets the detached coroutine write to the result after the test
// function has handed it off.
QCoro::Task<> collect(QCoro::Task<std::optional<SerialConnectionConfiguration>> task,
                      std::shared_ptr<std::optional<std::optional<SerialConnectionConfiguration>>> answer)
{
    *answer = co_await std::move(task);
}
} // namespace

class TestSerialSourceDialog : public QObject
{
    Q_OBJECT

    std::shared_ptr<FakeSerialPortLibrary> m_library;
    // Replaced in every init, so a stored baud rate set by one test does not carry over to the
    // next.
    std::shared_ptr<FakeMeasurementSeriesRepository> m_repository;

    // The cubit is created here and given to the dialog. Callers wrap the dialog in a unique_ptr
    // declared after the stack parent, so the dialog is deleted before the parent is.
    SerialSourceDialog *openDialog(QWidget *parent)
    {
        auto *dialog = new SerialSourceDialog(new SerialSourceCubit(m_repository), parent);
        dialog->open();
        return dialog;
    }
    // Maps a field name to its line edit: the baud-rate name goes to the autocomplete box, the
    // data-bits name to the data-bits box, and any other name to the stop-bits box.
    static QLineEdit *edit(SerialSourceDialog *dialog, const QString &field)
    {
        SerialSourceForm *form = dialog->sourceForm();
        if (field == FormBaudRateAutocomplete::fieldName) {
            return form->baudRateInput()->lineEdit();
        }
        return field == SerialSourceForm::dataBitsField ? form->dataBitsInput()->lineEdit()
                                                        : form->stopBitsInput()->lineEdit();
    }
    // Returns an empty string when the field currently has no error.
    static QString errorOf(SerialSourceDialog *dialog, const QString &field)
    {
        return dialog->form()->field(field)->errorText().value_or(QString());
    }

private Q_SLOTS:
    // Two ports are registered before any dialog is built, so the serial-line combo box starts
    // with exactly these two entries.
    void init()
    {
        m_library = std::make_shared<FakeSerialPortLibrary>();
        m_library->ports = {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/pts/7")};
        ServiceLocator::instance().registerSingleton<SerialPortLibrary>(m_library);
        m_repository = std::make_shared<FakeMeasurementSeriesRepository>();
    }
    // Resetting the locator ensures the next test's init registers the only library that will be
    // found.
    void cleanup() { ServiceLocator::instance().reset(); }

    // A stored rate replaces the form's default of 9600; with nothing stored, the default stays.
    void storedBaudRate_replacesDefault_data()
    {
        QTest::addColumn<std::optional<int>>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("115200 used last") << std::optional<int>(115200) << QStringLiteral("115200");
        QTest::newRow("9600 used last") << std::optional<int>(9600) << QStringLiteral("9600");
        QTest::newRow("never used") << std::optional<int>() << QStringLiteral("9600");
    }
    void storedBaudRate_replacesDefault()
    {
        QFETCH(std::optional<int>, stored);
        QFETCH(QString, shown);
        m_repository->storedBaudRate = stored;
        QWidget parent;
        std::unique_ptr<SerialSourceDialog> dialog(openDialog(&parent));
        // The box is polled because the stored rate may arrive only after open() has returned.
        QTRY_COMPARE(edit(dialog.get(), FormBaudRateAutocomplete::fieldName)->text(), shown);
        QCOMPARE(dialog->form()->value(FormBaudRateAutocomplete::fieldName).toString(), shown);
    }

    // Through ask(): the ports keep their listed order, none is preselected (index -1), and the
    // stored 115200 fills the baud rate. Stop bits default to 1 and data bits to 8; parity and
    // flow control default to none.
    void apply_defaultsWithChosenPort()
    {
        m_repository->storedBaudRate = 115200;
        QWidget parent;
        // waitForDialog only finds visible dialogs, so the parent is shown for the dialog opened
        // by ask() to be found.
        parent.show();
        auto answer = std::make_shared<std::optional<std::optional<SerialConnectionConfiguration>>>();
        // runDetached starts the coroutine without awaiting it; ask() opens the dialog on its own,
        // and the test finds it afterwards.
        runDetached(collect(SerialSourceDialog::ask(&parent, new SerialSourceCubit(m_repository)), answer));
        SerialSourceDialog *dialog = waitForDialog<SerialSourceDialog>();
        QVERIFY(dialog);
        QComboBox *ports = dialog->sourceForm()->serialLineInput()->comboBox();
        QCOMPARE(ports->count(), 2);
        QCOMPARE(ports->itemText(1), QStringLiteral("/dev/pts/7"));
        QCOMPARE(ports->currentIndex(), -1);
        QTRY_COMPARE(edit(dialog, FormBaudRateAutocomplete::fieldName)->text(), QStringLiteral("115200"));
        ports->setCurrentIndex(1);
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        QTRY_VERIFY(answer->has_value());
        const SerialConnectionConfiguration expected {
            QStringLiteral("/dev/pts/7"), 115200, 1, 8, SerialPortParity::none, SerialPortFlowControl::none};
        QCOMPARE(answer->value(), std::optional(expected));
    }

    // With no stored rate, the baud rate stays 9600. Parity index 2 is "Even" and flow-control
    // index 3 is "DTR/DSR". The expected struct order is port, baud, stop bits, data bits, parity,
    // flow control.
    void apply_readsEveryField()
    {
        QWidget parent;
        std::unique_ptr<SerialSourceDialog> dialog(openDialog(&parent));
        dialog->sourceForm()->serialLineInput()->comboBox()->setCurrentIndex(0);
        edit(dialog.get(), SerialSourceForm::dataBitsField)->setText(QStringLiteral("7"));
        edit(dialog.get(), SerialSourceForm::stopBitsField)->setText(QStringLiteral("2"));
        dialog->sourceForm()->parityInput()->comboBox()->setCurrentIndex(2);
        dialog->sourceForm()->flowControlInput()->comboBox()->setCurrentIndex(3);
        QCOMPARE(dialog->sourceForm()->parityInput()->comboBox()->currentText(), QStringLiteral("Even"));
        QCOMPARE(dialog->sourceForm()->flowControlInput()->comboBox()->currentText(),
                 QStringLiteral("DTR/DSR"));
        dialog->applyButton()->click();
        const SerialConnectionConfiguration expected {
            QStringLiteral("/dev/ttyUSB0"), 9600, 2, 7, SerialPortParity::even,
            SerialPortFlowControl::dtrDsr};
        QCOMPARE(dialog->result(), std::optional(expected));
        // The qualified call reaches QDialog's integer result code, which the dialog's own
        // result() hides.
        QCOMPARE(dialog->QDialog::result(), int(QDialog::Accepted));
    }

    // Each row breaks exactly one number field while the port is valid, so any error must come
    // from that field.
    void apply_refusesBadNumbers_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        const QString baud = FormBaudRateAutocomplete::fieldName;
        const QString data = SerialSourceForm::dataBitsField;
        const QString stop = SerialSourceForm::stopBitsField;
        QTest::newRow("baud rate cleared") << baud << QString();
        QTest::newRow("baud rate 0") << baud << QStringLiteral("0");
        // This value is larger than an int can hold, so it is refused like 0.
        QTest::newRow("baud rate beyond int") << baud << QStringLiteral("99999999999");
        QTest::newRow("data bits letters") << data << QStringLiteral("eight");
        QTest::newRow("data bits empty") << data << QString();
        QTest::newRow("data bits 0") << data << QStringLiteral("0");
        QTest::newRow("data bits negative") << data << QStringLiteral("-8");
        QTest::newRow("stop bits fraction") << stop << QStringLiteral("1.5");
        QTest::newRow("stop bits letters") << stop << QStringLiteral("x");
    }
    void apply_refusesBadNumbers()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QWidget parent;
        std::unique_ptr<SerialSourceDialog> dialog(openDialog(&parent));
        dialog->sourceForm()->serialLineInput()->comboBox()->setCurrentIndex(0);
        QLineEdit *box = edit(dialog.get(), field);
        box->setText(text);
        dialog->applyButton()->click();
        QVERIFY(!dialog->result());
        // A refused Apply leaves the dialog open with no answer, so the user can correct the
        // field.
        QVERIFY(dialog->isVisible());
        QCOMPARE(errorOf(dialog.get(), field), QStringLiteral("Value must be a positive number."));
        // Only the bad field shows a message.
        QVERIFY(errorOf(dialog.get(), SerialSourceForm::serialLineField).isEmpty());
    }

    // Cursor position 4 is the end of "9600". The letters and the minus sign are rejected, and the
    // following "0" is appended, so both the box and the form value become "96000".
    void baudRateBox_takesDigitsOnly()
    {
        QWidget parent;
        std::unique_ptr<SerialSourceDialog> dialog(openDialog(&parent));
        QLineEdit *box = edit(dialog.get(), FormBaudRateAutocomplete::fieldName);
        box->setCursorPosition(4);
        QTest::keyClicks(box, QStringLiteral("ab-"));
        QCOMPARE(box->text(), QStringLiteral("9600"));
        QTest::keyClicks(box, QStringLiteral("0"));
        QCOMPARE(dialog->form()->value(FormBaudRateAutocomplete::fieldName).toString(),
                 QStringLiteral("96000"));
    }

    // The menu opens on a click and lists both known rates, 9600 and 115200, at the box's width.
    // The default 9600 is an exact match, so row 0 is highlighted.
    void baudRateMenu_allRatesWithExactMatchHighlighted()
    {
        QWidget parent;
        parent.show();
        std::unique_ptr<SerialSourceDialog> dialog(openDialog(&parent));
        // The click below needs the dialog's real on-screen geometry, so the test waits until the
        // window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        BaudRateAutocomplete *autocomplete = dialog->sourceForm()->baudRateInput()->autocomplete();
        QTest::mouseClick(autocomplete->lineEdit(), Qt::LeftButton);
        QVERIFY(autocomplete->isMenuOpen());
        QListWidget *menu = autocomplete->menu();
        QCOMPARE(menu->count(), 2);
        QCOMPARE(menu->item(0)->text(), QStringLiteral("9600"));
        QCOMPARE(menu->item(1)->text(), QStringLiteral("115200"));
        QCOMPARE(menu->width(), autocomplete->lineEdit()->width());
        QCOMPARE(menu->currentRow(), 0);
        // Not filtered by the text; no highlight without an exact match.
        autocomplete->lineEdit()->setText(QStringLiteral("1152"));
        QCOMPARE(menu->count(), 2);
        QCOMPARE(menu->currentRow(), -1);
        QCOMPARE(autocomplete->highlightedRate(), -1);
        // Choosing an entry puts its text into the box and the form.
        QTest::mouseClick(menu->viewport(), Qt::LeftButton, {}, menu->visualItemRect(menu->item(1)).center());
        QCOMPARE(autocomplete->lineEdit()->text(), QStringLiteral("115200"));
        QCOMPARE(dialog->form()->value(FormBaudRateAutocomplete::fieldName).toString(),
                 QStringLiteral("115200"));
        QVERIFY(!autocomplete->isMenuOpen());
    }

    // Before the first Apply, edits show no error. Apply then marks every invalid field at once.
    // From then on, each edit updates its own field's message immediately, both in the form and in
    // the input widget.
    void failedApply_thenMessagesFollowEdits()
    {
        QWidget parent;
        std::unique_ptr<SerialSourceDialog> dialog(openDialog(&parent));
        QLineEdit *dataBits = edit(dialog.get(), SerialSourceForm::dataBitsField);
        // Before the first Apply, edits show no message.
        dataBits->setText(QStringLiteral("0"));
        QVERIFY(errorOf(dialog.get(), SerialSourceForm::dataBitsField).isEmpty());
        dialog->applyButton()->click();
        QCOMPARE(errorOf(dialog.get(), SerialSourceForm::serialLineField),
                 QStringLiteral("This field cannot be empty."));
        QCOMPARE(errorOf(dialog.get(), SerialSourceForm::dataBitsField),
                 QStringLiteral("Value must be a positive number."));
        QCOMPARE(dialog->sourceForm()->dataBitsInput()->errorText(),
                 QStringLiteral("Value must be a positive number."));
        dataBits->setText(QStringLiteral("7"));
        QVERIFY(errorOf(dialog.get(), SerialSourceForm::dataBitsField).isEmpty());
        QVERIFY(dialog->sourceForm()->dataBitsInput()->errorText().isEmpty());
        dialog->sourceForm()->serialLineInput()->comboBox()->setCurrentIndex(0);
        QVERIFY(errorOf(dialog.get(), SerialSourceForm::serialLineField).isEmpty());
        // A new mistake shows at once.
        edit(dialog.get(), FormBaudRateAutocomplete::fieldName)->clear();
        // After a failed Apply, clearing the baud rate shows the message at once in the
        // autocomplete's own error label.
        QCOMPARE(dialog->sourceForm()->baudRateInput()->autocomplete()->errorLabel()->text(),
                 QStringLiteral("Value must be a positive number."));
    }

    void noPorts_applyAlwaysFailsOnSerialLine_data()
    {
        QTest::addColumn<bool>("libraryFails");
        QTest::newRow("no ports") << false;
        QTest::newRow("library cannot list") << true;
    }
    // An empty list and a library that throws both leave the combo box empty, and Apply then fails
    // on the serial line. Only the throwing library logs a warning, which carries the exception
    // message.
    void noPorts_applyAlwaysFailsOnSerialLine()
    {
        QFETCH(bool, libraryFails);
        m_library->ports.clear();
        m_library->fails = libraryFails;
        QStringList warnings;
        // The sink is installed before the dialog reads the port list. It is removed right after,
        // because the lambda holds a reference to the local warnings list.
        Logger::setSink([&warnings](QtMsgType type, const QString &line) {
            if (type == QtWarningMsg && line.contains(QStringLiteral("serial ports"))) {
                warnings << line;
            }
        });
        QWidget parent;
        std::unique_ptr<SerialSourceDialog> dialog(openDialog(&parent));
        Logger::setSink({});
        QCOMPARE(dialog->sourceForm()->serialLineInput()->comboBox()->count(), 0);
        dialog->applyButton()->click();
        QCOMPARE(errorOf(dialog.get(), SerialSourceForm::serialLineField),
                 QStringLiteral("This field cannot be empty."));
        QCOMPARE(warnings,
                 libraryFails
                     ? QStringList {QStringLiteral("Failed to list serial ports, error: library missing")}
                     : QStringList {});
    }

    // A port added after the dialog opens is not shown, and the library was asked only once. A
    // second dialog asks again and gets all three ports.
    void portList_readOnceWhileOpen()
    {
        QWidget parent;
        std::unique_ptr<SerialSourceDialog> dialog(openDialog(&parent));
        m_library->ports << QStringLiteral("/dev/ttyACM0");
        QTest::qWait(20);
        QCOMPARE(dialog->sourceForm()->serialLineInput()->comboBox()->count(), 2);
        QCOMPARE(m_library->listCalls, 1);
        std::unique_ptr<SerialSourceDialog> again(openDialog(&parent));
        QCOMPARE(again->sourceForm()->serialLineInput()->comboBox()->count(), 3);
    }

    // Cancel finishes ask() with an empty inner answer. The cubit passed in is deleted along with
    // the dialog, which the QPointer shows by turning null.
    void cancel_answersNothingAndClosesCubit()
    {
        QWidget parent;
        parent.show();
        auto *cubit = new SerialSourceCubit(m_repository);
        QPointer<SerialSourceCubit> watch(cubit);
        auto answer = std::make_shared<std::optional<std::optional<SerialConnectionConfiguration>>>();
        runDetached(collect(SerialSourceDialog::ask(&parent, cubit), answer));
        SerialSourceDialog *dialog = waitForDialog<SerialSourceDialog>();
        QVERIFY(dialog);
        dialog->sourceForm()->serialLineInput()->comboBox()->setCurrentIndex(0);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(answer->has_value());
        QVERIFY(!answer->value());
        QTRY_VERIFY(!watch); // the state holder went with the dialog
    }

    // The cubit is closed before its load runs. The load still finishes under QCoro::waitFor, but
    // it publishes no state, so the baud rate stays empty.
    void storedRateAfterClose_isDropped()
    {
        m_repository->storedBaudRate = 115200;
        SerialSourceCubit cubit(m_repository);
        QSignalSpy published(&cubit, &StateHolder::stateChanged);
        cubit.close();
        QCoro::waitFor(cubit.loadLastUsedBaudRate());
        QCOMPARE(published.size(), 0);
        QVERIFY(!cubit.state().baudRate);
    }
};

QTEST_MAIN(TestSerialSourceDialog)
#include "tst_serial_source_dialog.moc"
