/*
 * Drives the add and edit partner dialogs through their widgets and checks the results: field
 * labels and defaults, validation messages, the values sent to the fake data providers, the error
 * display, deletion behind a confirmation, cancel, and an answer that arrives late. Every test
 * builds a PartnerServices fixture. Most tests point its repository at the local or backend fake
 * provider with setPartnerDataSource. A test then either constructs a dialog itself from a fresh
 * cubit and FormState, or runs the static ask() in a coroutine and picks up the opened dialog with
 * waitForDialog. Logger output goes to logLines for the whole run and is cleared before each test,
 * and a closed Gate on a provider holds a change pending so in-flight behaviour can be observed.
 */
#include "screens/admin_test_support.h"
#include "screens/partner_screen/cubits/add_partner_cubit.h"
#include "screens/partner_screen/cubits/edit_partner_cubit.h"
#include "screens/partner_screen/partner_test_support.h"
#include "screens/partner_screen/widgets/add_partner_dialog.h"
#include "screens/partner_screen/widgets/edit_partner_dialog.h"
#include "screens/partner_screen/widgets/partner_form.h"
#include "util/logger.h"
#include "widgets/confirmation_dialog.h"
#include "widgets/form/form.h"
#include "widgets/form/form_fields.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Run a dialog's ask() (it opens at once) and keep its answer.
QCoro::Task<> askAdd(QWidget *parent, std::optional<std::optional<Partner>> *answer)
{
    *answer = co_await AddPartnerDialog::ask(parent);
}

// Does for the edit dialog what askAdd does. The partner is taken by value, so a temporary built
// at the call site lives on in the coroutine frame. The outer optional stays empty until the
// dialog answers, and an empty inner optional means the dialog was cancelled.
QCoro::Task<> askEdit(QWidget *parent, Partner partner,
                      std::optional<std::optional<EditPartnerDialogResult>> *answer)
{
    *answer = co_await EditPartnerDialog::ask(parent, std::move(partner));
}

// Sets the line edit's text directly instead of simulating keystrokes, so each call replaces the
// whole value.
void type(PartnerDialog *dialog, const QString &field, const QString &text)
{
    dialog->partnerForm()->textField(field)->lineEdit()->setText(text);
}

// Reads the message the field shows under itself. Valid input yields an empty string, which the
// numberValidation rows rely on.
QString messageUnder(PartnerDialog *dialog, const QString &field)
{
    return dialog->partnerForm()->textField(field)->errorText();
}

// Builds a partner as if it had been loaded, with a fixed name and city and the other optional
// fields left at their defaults. Number and type are parameters so tests can pass a non-numeric
// number or no type at all.
Partner stored(const QString &id, std::optional<QString> number, std::optional<PartnerType> type)
{
    Partner p;
    p.id = id;
    p.number = number;
    p.name = QStringLiteral("Oak Ltd");
    p.type = type;
    p.city = QStringLiteral("Graz");
    return p;
}

} // namespace

// Each private slot is run by QTest as one test. initTestCase and cleanupTestCase bracket the
// whole run, and init runs before every test.
class TestPartnerDialogs : public QObject
{
    Q_OBJECT

    QStringList logLines;

private slots:
    // The sink is installed once for the run. The lambda captures this, so it must be removed in
    // cleanupTestCase before the test object goes away.
    void initTestCase()
    {
        Logger::setSink([this](QtMsgType, const QString &line) { logLines.append(line); });
    }
    void cleanupTestCase() { Logger::setSink({}); }
    // Without this, counts such as "exactly one error line" would include lines logged by earlier
    // tests.
    void init() { logLines.clear(); }

    // The form's fields, their labels and the type drop-down (customer, supplier; supplier first).
    void form_fieldsAndDefaults()
    {
        PartnerServices services;
        // The cubit and FormState are handed over as raw new pointers.
        // lateAnswerAfterClose_isDropped shows that deleting a dialog also deletes its cubit.
        AddPartnerDialog dialog(new AddPartnerCubit, new FormState);
        QCOMPARE(dialog.titleLabel()->text(), QStringLiteral("Add partner"));
        PartnerForm *form = dialog.partnerForm();
        const QStringList labels {"Number", "Name", "UID", "Country", "Street", "Zip", "City"};
        const QStringList fields {PartnerForm::numberField,  PartnerForm::nameField,   PartnerForm::uidField,
                                  PartnerForm::countryField, PartnerForm::streetField, PartnerForm::zipField,
                                  PartnerForm::cityField};
        // labels and fields are parallel lists in display order, so index i pairs each field with
        // its expected label.
        for (qsizetype i = 0; i < fields.size(); ++i) {
            QCOMPARE(form->textField(fields[i])->labelWidget()->text(), labels[i]);
            QVERIFY(form->textField(fields[i])->lineEdit()->text().isEmpty());
        }
        QComboBox *typeBox = form->typeDropdown()->comboBox();
        QCOMPARE(form->typeDropdown()->labelWidget()->text(), QStringLiteral("Type"));
        // Customer is item 0 and Supplier is item 1, yet the preselected entry is Supplier.
        QCOMPARE(typeBox->count(), 2);
        QCOMPARE(typeBox->itemText(0), QStringLiteral("Customer"));
        QCOMPARE(typeBox->itemText(1), QStringLiteral("Supplier"));
        QCOMPARE(typeBox->currentText(), QStringLiteral("Supplier"));
        QCOMPARE(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(dialog.addPartnerButton()->text(), QStringLiteral("Add"));
    }

    // An empty message means the number is accepted. Empty and blank input get the positive-number
    // message rather than the required-field one, and a decimal such as 1.5 is accepted.
    void numberValidation_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("message");
        QTest::newRow("zero") << "0"
                              << "Value must be a positive number.";
        QTest::newRow("negative") << "-3"
                                  << "Value must be a positive number.";
        QTest::newRow("not a number") << "seven"
                                      << "Value must be a positive number.";
        QTest::newRow("empty") << ""
                               << "Value must be a positive number.";
        QTest::newRow("blanks") << "   "
                                << "Value must be a positive number.";
        QTest::newRow("whole number") << "7"
                                      << "";
        QTest::newRow("decimal") << "1.5"
                                 << "";
    }
    // An invalid number shows the form kit's message under the field and sends nothing.
    void numberValidation()
    {
        QFETCH(QString, number);
        QFETCH(QString, message);
        PartnerServices services;
        // false routes calls to the local fake, which is why the create calls are counted on
        // services.local.
        services.repository->setPartnerDataSource(false);
        AddPartnerDialog dialog(new AddPartnerCubit, new FormState);
        dialog.show();
        type(&dialog, PartnerForm::numberField, number);
        type(&dialog, PartnerForm::nameField, QStringLiteral("Oak Ltd"));
        // Validation runs synchronously on the click, so the message is read without waiting.
        QTest::mouseClick(dialog.addPartnerButton(), Qt::LeftButton);
        QCOMPARE(messageUnder(&dialog, PartnerForm::numberField), message);
        // The short wait lets an asynchronous create reach the provider before the calls are
        // counted.
        QTest::qWait(20);
        // Each valid row ("7", "1.5") expects exactly one create, and each invalid row expects
        // none.
        QCOMPARE(services.local->calls.filter(QStringLiteral("create")).size(), message.isEmpty() ? 1 : 0);
    }

    // Without a name: "This field cannot be empty." and nothing sent.
    void missingName_isRequired()
    {
        PartnerServices services;
        AddPartnerDialog dialog(new AddPartnerCubit, new FormState);
        dialog.show();
        // Only the number is typed, so the name field is the one expected to fail.
        type(&dialog, PartnerForm::numberField, QStringLiteral("7"));
        QTest::mouseClick(dialog.addPartnerButton(), Qt::LeftButton);
        QCOMPARE(messageUnder(&dialog, PartnerForm::nameField),
                 QStringLiteral("This field cannot be empty."));
        QTest::qWait(20);
        // No call of any kind may reach the provider, not just no create.
        QVERIFY(services.local->calls.isEmpty());
    }

    void addOwner_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("call");
        // The call strings are as the fake records them. In the signed-in row the owner is the id
        // of the profile set from PartnerServices::user().
        QTest::newRow("signed in: owned by the user") << true << "create 7 owner=acme-user";
        QTest::newRow("signed out: owned by nobody") << false << "create 7 owner=none";
    }
    // Only number and name: a supplier with the other fields absent, owned by the signed-in
    // user or nobody; the dialog answers the created partner.
    void addOwner()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, call);
        PartnerServices services;
        if (signedIn) {
            services.auth->profile = PartnerServices::user();
            // A signed-in user routes calls to the backend fake, and a signed-out one to the local
            // fake.
            services.repository->setPartnerDataSource(true);
        } else {
            services.repository->setPartnerDataSource(false);
        }
        // The provider inspected below is the one matching the data source chosen above.
        FakePartnerDataProvider *source = signedIn ? services.backend.get() : services.local.get();
        std::optional<std::optional<Partner>> answer;
        // The task is kept in a local so it outlives the wait for the answer. It suspends while
        // the dialog is open.
        QCoro::Task<> running = askAdd(nullptr, &answer);
        auto *dialog = waitForDialog<AddPartnerDialog>();
        QVERIFY(dialog);
        type(dialog, PartnerForm::numberField, QStringLiteral("7"));
        type(dialog, PartnerForm::nameField, QStringLiteral("Oak Ltd"));
        QTest::mouseClick(dialog->addPartnerButton(), Qt::LeftButton);
        // The answer only arrives after the asynchronous create finishes, hence the retrying
        // check. A filled inner optional means a partner was created.
        QTRY_VERIFY(answer.has_value());
        QVERIFY(answer->has_value());
        QCOMPARE(source->calls.filter(QStringLiteral("create")), QStringList {call});
        const PartnerCreateValues &sent = *source->lastCreate;
        QCOMPARE(sent.type, PartnerType::supplier);
        QCOMPARE(sent.name, QStringLiteral("Oak Ltd"));
        // Fields never typed are sent as absent values, not empty strings. Compare the edit test,
        // where an emptied city is sent as empty text.
        QVERIFY(!sent.uId && !sent.street && !sent.zip && !sent.city && !sent.country);
        QCOMPARE((*answer)->name, QStringLiteral("Oak Ltd"));
    }

    // A failed creation: "An error occurred." under the form, the log line, the dialog stays with
    // the values; Add again succeeds.
    void failedCreate_staysWithError()
    {
        PartnerServices services;
        services.repository->setPartnerDataSource(false);
        // Only the next provider call fails, which is why the second Add press further down
        // succeeds.
        services.local->failNext = true;
        AddPartnerDialog dialog(new AddPartnerCubit, new FormState);
        dialog.show();
        // The error label starts hidden and only appears after a failed attempt.
        QVERIFY(!dialog.errorLabel()->isVisible());
        type(&dialog, PartnerForm::numberField, QStringLiteral("7"));
        type(&dialog, PartnerForm::nameField, QStringLiteral("Oak Ltd"));
        QTest::mouseClick(dialog.addPartnerButton(), Qt::LeftButton);
        QTRY_VERIFY(dialog.errorLabel()->isVisible());
        QCOMPARE(dialog.errorLabel()->text(), QStringLiteral("An error occurred."));
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.partnerForm()->textField(PartnerForm::nameField)->lineEdit()->text(),
                 QStringLiteral("Oak Ltd"));
        // The logged line embeds the exception text produced by the fake provider. Exactly one
        // line is expected for the single failure.
        QCOMPARE(
            logLines
                .filter(QStringLiteral("Error while creating partner, error: HttpException: source failed"))
                .size(),
            1);
        QTest::mouseClick(dialog.addPartnerButton(), Qt::LeftButton);
        QTRY_VERIFY(!dialog.isVisible());
        // After the successful retry the dialog closes and its result holds the created partner.
        QVERIFY(dialog.result().has_value());
    }

    // While a creation runs, further presses are ignored.
    void addWhileLoading_isIgnored()
    {
        PartnerServices services;
        services.repository->setPartnerDataSource(false);
        // A closed gate holds the create pending, so the second click below lands while the first
        // is still loading.
        services.local->changeGate = Gate(false);
        AddPartnerDialog dialog(new AddPartnerCubit, new FormState);
        dialog.show();
        type(&dialog, PartnerForm::numberField, QStringLiteral("7"));
        type(&dialog, PartnerForm::nameField, QStringLiteral("Oak Ltd"));
        QTest::mouseClick(dialog.addPartnerButton(), Qt::LeftButton);
        QTest::mouseClick(dialog.addPartnerButton(), Qt::LeftButton);
        QTest::qWait(20);
        // Only one create was sent even though Add was pressed twice.
        QCOMPARE(services.local->calls.filter(QStringLiteral("create")).size(), 1);
        // Opening the gate lets the pending create finish, after which the dialog closes.
        services.local->changeGate.setOpen(true);
        QTRY_VERIFY(!dialog.isVisible());
    }

    // The edit dialog starts from the partner; a partner without type starts at supplier and
    // is stored as supplier; an update is sent also without changes.
    void edit_startsFromPartnerAndSendsUnchanged()
    {
        PartnerServices services;
        services.repository->setPartnerDataSource(false);
        // The partner has no type, so the dropdown must fall back to Supplier and the update must
        // carry supplier.
        const Partner partner = stored(QStringLiteral("l2"), QStringLiteral("12"), std::nullopt);
        std::optional<std::optional<EditPartnerDialogResult>> answer;
        QCoro::Task<> running = askEdit(nullptr, partner, &answer);
        auto *dialog = waitForDialog<EditPartnerDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Edit partner"));
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(dialog->deleteButton()->text(), QStringLiteral("Delete"));
        QCOMPARE(dialog->editButton()->text(), QStringLiteral("Edit"));
        QCOMPARE(dialog->partnerForm()->textField(PartnerForm::numberField)->lineEdit()->text(),
                 QStringLiteral("12"));
        QCOMPARE(dialog->partnerForm()->textField(PartnerForm::cityField)->lineEdit()->text(),
                 QStringLiteral("Graz"));
        QCOMPARE(dialog->partnerForm()->typeDropdown()->comboBox()->currentText(),
                 QStringLiteral("Supplier"));
        // Edit is pressed without changing anything, yet an update is still expected.
        QTest::mouseClick(dialog->editButton(), Qt::LeftButton);
        QTRY_VERIFY(answer.has_value());
        // A successful edit fills editedPartner and leaves deletedPartner empty.
        QVERIFY(answer->has_value() && (*answer)->editedPartner && !(*answer)->deletedPartner);
        const PartnerUpdateValues &sent = *services.local->lastUpdate;
        QCOMPARE(sent.id, QStringLiteral("l2"));
        QCOMPARE(sent.type, PartnerType::supplier);
        QCOMPARE(sent.city, QStringLiteral("Graz"));
        // Never filled: absent, not empty.
        QVERIFY(!sent.street && !sent.uId);
    }

    // In the application's themed window, "Delete" is drawn in the error colour and "Edit" in
    // the primary one.
    void edit_deleteIsInTheErrorColour()
    {
        PartnerServices services;
        services.repository->setPartnerDataSource(false);
        // The dialog is parented to this themed window so its buttons are drawn with the
        // application theme.
        auto window = admintest::themedWindow(new QWidget, {1280, 720});
        std::optional<std::optional<EditPartnerDialogResult>> answer;
        QCoro::Task<> running = askEdit(
            window.get(), stored(QStringLiteral("l2"), QStringLiteral("12"), std::nullopt), &answer);
        auto *dialog = waitForDialog<EditPartnerDialog>();
        QVERIFY(dialog);
        // Counts red and blue pixels in the rendered button. Delete must show red and no blue,
        // while Edit must show blue and no red.
        const auto [deleteRed, deleteBlue] = admintest::redAndBluePixels(dialog->deleteButton());
        QVERIFY(deleteRed > 0);
        QCOMPARE(deleteBlue, 0);
        const auto [editRed, editBlue] = admintest::redAndBluePixels(dialog->editButton());
        QCOMPARE(editRed, 0);
        QVERIFY(editBlue > 0);
        // Cancelling lets the coroutine finish before the window and dialog are torn down.
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(answer.has_value());
    }

    // A stored number that is no number fails validation until it is corrected; an emptied
    // optional field is sent as empty text.
    void edit_nonNumericStoredNumberBlocksUntilCorrected()
    {
        PartnerServices services;
        services.repository->setPartnerDataSource(false);
        // The stored number "A-12" is not numeric, and the customer type must survive the update.
        EditPartnerDialog dialog(new EditPartnerCubit, new FormState,
                                 stored(QStringLiteral("l1"), QStringLiteral("A-12"), PartnerType::customer));
        dialog.show();
        // Edit is pressed before anything is typed, so the stored value itself fails validation.
        QTest::mouseClick(dialog.editButton(), Qt::LeftButton);
        QCOMPARE(messageUnder(&dialog, PartnerForm::numberField),
                 QStringLiteral("Value must be a positive number."));
        QTest::qWait(20);
        QVERIFY(services.local->calls.filter(QStringLiteral("update")).isEmpty());
        type(&dialog, PartnerForm::numberField, QStringLiteral("12"));
        // An empty QString clears the city, and that empty text is what the update must carry.
        type(&dialog, PartnerForm::cityField, QString());
        QTest::mouseClick(dialog.editButton(), Qt::LeftButton);
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(services.local->lastUpdate->type, PartnerType::customer);
        QCOMPARE(services.local->lastUpdate->city, QString());
        QCOMPARE(services.local->lastUpdate->number, QStringLiteral("12"));
    }

    // Delete asks first ("Delete partner", its question, "Ok"); cancelling deletes nothing; a
    // failed deletion keeps the dialog with "An error occurred."; a successful one answers the
    // partner the dialog was opened for.
    void delete_confirmFailAndSucceed()
    {
        PartnerServices services;
        services.repository->setPartnerDataSource(false);
        // Loads the local fake's partners into the repository and blocks until loading is done.
        // Afterwards the repository holds three partners, and the second one is opened.
        QCoro::waitFor(services.repository->getPartners(0, 20, true));
        const Partner partner = services.local->partners.at(1);
        std::optional<std::optional<EditPartnerDialogResult>> answer;
        QCoro::Task<> running = askEdit(nullptr, partner, &answer);
        auto *dialog = waitForDialog<EditPartnerDialog>();
        QVERIFY(dialog);

        QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
        auto *confirm = waitForDialog<ConfirmationDialog>();
        QVERIFY(confirm);
        QCOMPARE(confirm->findChild<QLabel *>(QStringLiteral("dialogTitle"))->text(),
                 QStringLiteral("Delete partner"));
        QCOMPARE(confirm->findChild<QLabel *>(QStringLiteral("dialogContent"))->text(),
                 QStringLiteral("Are you sure that you want to delete this partner?"));
        QCOMPARE(confirm->confirmButton()->text(), QStringLiteral("Ok"));
        // Enter answers with the default button, which is Cancel for a deletion.
        QTest::keyClick(confirm->focusWidget() ? confirm->focusWidget() : confirm, Qt::Key_Return);
        // The confirmation closed without confirming, so no delete call may have been sent.
        QVERIFY(noDialogOpen<ConfirmationDialog>());
        QVERIFY(services.local->calls.filter(QStringLiteral("delete")).isEmpty());

        // Makes the upcoming confirmed deletion fail once.
        services.local->failNext = true;
        QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
        confirm = waitForDialog<ConfirmationDialog>();
        QVERIFY(confirm);
        QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(dialog->errorLabel()->isVisible());
        QVERIFY(dialog->isVisible());
        // Only the failed attempt is logged, and the repository still holds all three partners.
        QCOMPARE(logLines.filter(QStringLiteral("Error while deleting partner, error: ")).size(), 1);
        QCOMPARE(services.repository->partners().size(), 3);

        // Third attempt: this deletion succeeds.
        QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
        confirm = waitForDialog<ConfirmationDialog>();
        QVERIFY(confirm);
        QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
        QTRY_VERIFY(answer.has_value());
        // A successful deletion fills deletedPartner with the opened partner's id and leaves
        // editedPartner empty. The repository drops to two partners.
        QVERIFY(answer->has_value() && (*answer)->deletedPartner && !(*answer)->editedPartner);
        QCOMPARE((*answer)->deletedPartner->id, partner.id);
        QCOMPARE(services.repository->partners().size(), 2);
    }

    // Cancel answers nothing and sends nothing.
    void cancel_answersNothing()
    {
        PartnerServices services;
        services.repository->setPartnerDataSource(false);
        std::optional<std::optional<EditPartnerDialogResult>> answer;
        QCoro::Task<> running
            = askEdit(nullptr, stored(QStringLiteral("l1"), QStringLiteral("1"), std::nullopt), &answer);
        auto *dialog = waitForDialog<EditPartnerDialog>();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(answer.has_value());
        // The outer optional is filled because the dialog did answer, but the answer itself is
        // empty.
        QVERIFY(!answer->has_value());
        // No create, update or delete was sent.
        QVERIFY(services.local->calls.isEmpty());
    }

    // An answer that arrives after the dialog was closed is dropped; the change stays made.
    void lateAnswerAfterClose_isDropped()
    {
        PartnerServices services;
        services.repository->setPartnerDataSource(false);
        // The gate holds the create pending so the dialog can be closed mid-request.
        services.local->changeGate = Gate(false);
        auto *cubit = new AddPartnerCubit;
        // The QPointer becomes null once the cubit is deleted, which lets the test observe when
        // the cubit dies.
        QPointer<AddPartnerCubit> guard(cubit);
        auto *dialog = new AddPartnerDialog(cubit, new FormState);
        dialog->show();
        type(dialog, PartnerForm::numberField, QStringLiteral("7"));
        type(dialog, PartnerForm::nameField, QStringLiteral("Oak Ltd"));
        QTest::mouseClick(dialog->addPartnerButton(), Qt::LeftButton);
        // Waits until the create has reached the provider and is blocked at the gate.
        QTRY_COMPARE(services.local->changeGate.waiting(), 1);
        // Rejecting the dialog closes its cubit while the request is still pending.
        dialog->reject();
        QVERIFY(cubit->isClosed());
        delete dialog;
        // The guard is null here, so deleting the dialog deleted its cubit too.
        QVERIFY(!guard);
        // The pending create completes with no one left to receive the answer. The repository
        // still gains the partner.
        services.local->changeGate.setOpen(true);
        QTRY_COMPARE(services.repository->partners().size(), 1);
    }
};

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestPartnerDialogs)
#include "tst_partner_dialogs.moc"
