/*
 * Exercises FormValidators, FormState and the two widgets bound to a field. A validator maps a
 * value to an optional message, where no message means the value passes, and compose runs its
 * validators in order and yields the first message. FormState holds named fields; by default
 * messages appear only when validate or saveAndValidate is called, while onEveryChange checks each
 * field as soon as the mode is set and again on every edit. savedValues reflects the last save,
 * not the current values, and FormTextField and FormDropdown keep a widget and its field in step
 * both ways.
 */
#include "widgets/form/form.h"
#include "widgets/form/form_fields.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using FormValidators::positiveNumberMessage;
using FormValidators::requiredMessage;

class TestForm : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void validators_data()
    {
        QTest::addColumn<QString>("validator");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("message"); // empty: passes

        // required fails for a null variant, empty text and text of only blanks; text with blanks
        // around a letter passes, and so does the number 0.
        QTest::newRow("required: none") << "required" << QVariant() << requiredMessage;
        QTest::newRow("required: empty text") << "required" << QVariant(QString()) << requiredMessage;
        QTest::newRow("required: blanks") << "required" << QVariant(QStringLiteral("   ")) << requiredMessage;
        QTest::newRow("required: text with blanks")
            << "required" << QVariant(QStringLiteral(" a ")) << QString();
        QTest::newRow("required: a number") << "required" << QVariant(0) << QString();

        // positiveNumber takes text and rejects empty, null, non-numeric, zero, negative and
        // infinite values; fractions pass.
        QTest::newRow("positive: empty") << "positiveNumber" << QVariant(QString()) << positiveNumberMessage;
        QTest::newRow("positive: none") << "positiveNumber" << QVariant() << positiveNumberMessage;
        QTest::newRow("positive: letters")
            << "positiveNumber" << QVariant(QStringLiteral("abc")) << positiveNumberMessage;
        QTest::newRow("positive: zero")
            << "positiveNumber" << QVariant(QStringLiteral("0")) << positiveNumberMessage;
        QTest::newRow("positive: negative")
            << "positiveNumber" << QVariant(QStringLiteral("-3")) << positiveNumberMessage;
        QTest::newRow("positive: infinity")
            << "positiveNumber" << QVariant(QStringLiteral("inf")) << positiveNumberMessage;
        QTest::newRow("positive: fraction")
            << "positiveNumber" << QVariant(QStringLiteral("1.5")) << QString();
        QTest::newRow("positive: whole") << "positiveNumber" << QVariant(QStringLiteral("9600")) << QString();

        // positiveInteger also rejects fractions and anything beyond int; 2147483647 is the
        // largest int and passes, 99999999999 does not.
        QTest::newRow("integer: fraction")
            << "positiveInteger" << QVariant(QStringLiteral("1.5")) << positiveNumberMessage;
        QTest::newRow("integer: beyond int")
            << "positiveInteger" << QVariant(QStringLiteral("99999999999")) << positiveNumberMessage;
        QTest::newRow("integer: zero")
            << "positiveInteger" << QVariant(QStringLiteral("0")) << positiveNumberMessage;
        QTest::newRow("integer: letters")
            << "positiveInteger" << QVariant(QStringLiteral("8x")) << positiveNumberMessage;
        QTest::newRow("integer: whole") << "positiveInteger" << QVariant(QStringLiteral("7")) << QString();
        QTest::newRow("integer: largest int")
            << "positiveInteger" << QVariant(QStringLiteral("2147483647")) << QString();
    }
    void validators()
    {
        QFETCH(QString, validator);
        QFETCH(QVariant, value);
        QFETCH(QString, message);
        // Any name other than the two tested here selects positiveInteger.
        const FormValidators::Validator check = validator == QLatin1String("required")
            ? FormValidators::required()
            : validator == QLatin1String("positiveNumber") ? FormValidators::positiveNumber()
                                                           : FormValidators::positiveInteger();
        // A passing value yields no message, which value_or turns into the empty string the
        // passing rows expect.
        QCOMPARE(check(value).value_or(QString()), message);
    }

    void compose_firstFailingMessageWins()
    {
        const auto check
            = FormValidators::compose({FormValidators::required(), FormValidators::positiveNumber()});
        // Empty text fails required first, so its message wins; "x" passes required and fails
        // positiveNumber.
        QCOMPARE(check(QString()).value_or(QString()), requiredMessage);
        QCOMPARE(check(QStringLiteral("x")).value_or(QString()), positiveNumberMessage);
        // An empty optional converts to false, meaning every validator passed.
        QVERIFY(!check(QStringLiteral("3")));
    }

    void onRequest_messagesOnlyWhenValidated()
    {
        FormState form;
        FormField *name
            = form.addField(QStringLiteral("name"), QStringLiteral("a"), FormValidators::required());
        // In the default mode a change alone runs no check.
        name->didChange(QString());
        QVERIFY(!name->hasError()); // not checked by itself
        // saveAndValidate returns false while any field fails and sets that field's message.
        QVERIFY(!form.saveAndValidate());
        QCOMPARE(name->errorText().value_or(QString()), requiredMessage);
        // Still on request: correcting the value leaves the message until the next check.
        name->didChange(QStringLiteral("b"));
        QVERIFY(name->hasError());
        // validate returns true once every field passes and clears the stale message.
        QVERIFY(form.validate());
        QVERIFY(!name->hasError());
    }

    void onEveryChange_messagesFollowEdits()
    {
        FormState form;
        FormField *bits
            = form.addField(QStringLiteral("bits"), QStringLiteral("8"), FormValidators::positiveInteger());
        FormField *other = form.addField(QStringLiteral("other"), QString(), FormValidators::required());
        form.setAutovalidateMode(AutovalidateMode::onEveryChange);
        // Switching the mode on checks every field at once.
        QVERIFY(other->hasError());
        QVERIFY(!bits->hasError());
        // In onEveryChange mode each didChange re-checks the field: "0" fails, "7" passes.
        bits->didChange(QStringLiteral("0"));
        QCOMPARE(bits->errorText().value_or(QString()), positiveNumberMessage);
        bits->didChange(QStringLiteral("7"));
        QVERIFY(!bits->hasError());
    }

    void saveAndPatch_valuesByName()
    {
        FormState form;
        form.addField(QStringLiteral("a"), 1);
        form.addField(QStringLiteral("b"), QStringLiteral("x"));
        // Names without a field are ignored, so "unknown" gains no value.
        form.patchValue({{QStringLiteral("a"), 2}, {QStringLiteral("unknown"), 3}});
        QCOMPARE(form.value(QStringLiteral("a")), QVariant(2));
        QVERIFY(!form.value(QStringLiteral("unknown")).isValid());
        // Nothing is saved until save is called.
        QVERIFY(form.savedValues().isEmpty());
        form.save();
        form.patchValue({{QStringLiteral("b"), QStringLiteral("y")}});
        // Saved values are those of the last save.
        QCOMPARE(form.savedValues().value(QStringLiteral("b")).toString(), QStringLiteral("x"));
    }

    void textField_followsFieldBothWays()
    {
        FormState form;
        FormField *field
            = form.addField(QStringLiteral("n"), QStringLiteral("start"), FormValidators::required());
        // The line edit takes the field's value when the view is built.
        FormTextField view(field, QStringLiteral("Name"));
        QCOMPARE(view.lineEdit()->text(), QStringLiteral("start"));
        view.lineEdit()->clear();
        // Typing writes each change back into the field.
        QTest::keyClicks(view.lineEdit(), QStringLiteral("typed"));
        QCOMPARE(field->value().toString(), QStringLiteral("typed"));
        view.lineEdit()->setCursorPosition(2);
        form.patchValue({{QStringLiteral("n"), QStringLiteral("x")}});
        QCOMPARE(view.lineEdit()->text(), QStringLiteral("x"));
        // The cursor was at 2; after the patch the text "x" has length 1, so the position is
        // clamped to 1.
        QCOMPARE(view.lineEdit()->cursorPosition(), 1); // kept, but not beyond the end
        QVERIFY(view.errorText().isEmpty());
        // Patching an empty value shows no message until validate runs.
        form.patchValue({{QStringLiteral("n"), QString()}});
        form.validate();
        QCOMPARE(view.errorText(), requiredMessage);
        QVERIFY(!view.errorLabel()->isHidden());
    }

    void dropdown_noStartValueThenChosenValue()
    {
        FormState form;
        FormField *field = form.addField(QStringLiteral("port"), QVariant(), FormValidators::required());
        FormDropdown view(field, QStringLiteral("Port"),
                          {{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB0")},
                           {QStringLiteral("/dev/ttyUSB1"), QStringLiteral("/dev/ttyUSB1")}});
        // A null start value leaves no item selected, so the index is -1 and the field stays null.
        QCOMPARE(view.comboBox()->currentIndex(), -1);
        QVERIFY(field->value().isNull());
        view.comboBox()->setCurrentIndex(1);
        // Choosing an item writes that item's value into the field.
        QCOMPARE(field->value().toString(), QStringLiteral("/dev/ttyUSB1"));
        form.patchValue({{QStringLiteral("port"), QStringLiteral("/dev/ttyUSB0")}});
        // Patching the field selects the item whose value matches, here index 0.
        QCOMPARE(view.comboBox()->currentIndex(), 0);
    }
};

QTEST_MAIN(TestForm)
#include "tst_form.moc"
