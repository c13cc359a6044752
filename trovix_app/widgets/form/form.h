#pragma once

#include "widgets/form/form_validators.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class FormState;

// When a form checks its fields by itself.
enum class AutovalidateMode {
    // Only when asked (validate(), saveAndValidate()).
    onRequest,
    // After every change of a field's value, and at once when the mode is switched on.
    onEveryChange,
};

// One named value of a form with its checks and its current message. The views of a field
// (text boxes, drop-downs) show the value and the message and report the user's edits through
// didChange().
class FormField : public QObject
{
    Q_OBJECT
public:
    FormField(FormState *form, QString name, QVariant initialValue, FormValidators::Validator validator = {});

    const QString &name() const { return m_name; }
    QVariant value() const { return m_value; }
    QVariant initialValue() const { return m_initialValue; }
    std::optional<QString> errorText() const { return m_error; }
    bool hasError() const { return m_error.has_value(); }

    // A new value from the user or from the form: stores it, tells the views and, when the
    // form validates on every change, checks it.
    void didChange(const QVariant &value);
    // Runs the checks and shows (or clears) the message; true when the value passes.
    bool validate();
    // The checks without showing anything.
    bool isValid() const;

Q_SIGNALS:
    void valueChanged(const QVariant &value);
    void errorChanged(const std::optional<QString> &error);

private:
    void setError(std::optional<QString> error);

    QPointer<FormState> m_form;
    QString m_name;
    QVariant m_initialValue;
    QVariant m_value;
    FormValidators::Validator m_validator;
    std::optional<QString> m_error;
};

// A form: its named fields, their values and the validation mode. The dialog that shows a form
// owns it; fields are children of the form.
class FormState : public QObject
{
    Q_OBJECT
public:
    explicit FormState(AutovalidateMode mode = AutovalidateMode::onRequest, QObject *parent = nullptr);

    // Adds a field; a name that is already taken replaces the earlier field.
    FormField *addField(const QString &name, const QVariant &initialValue,
                        FormValidators::Validator validator = {});
    FormField *field(const QString &name) const;
    QList<FormField *> fields() const { return m_fields; }

    // The current value of a field (invalid when there is no such field).
    QVariant value(const QString &name) const;
    // Values as of the last save().
    QVariantMap savedValues() const { return m_saved; }

    // Sets the values of the named fields (unknown names are ignored).
    void patchValue(const QVariantMap &values);
    // Checks every field and shows the messages; true when all pass.
    bool validate();
    // Takes the current values as the saved ones.
    void save();
    // save(), then validate().
    bool saveAndValidate();

    AutovalidateMode autovalidateMode() const { return m_mode; }
    void setAutovalidateMode(AutovalidateMode mode);

private:
    AutovalidateMode m_mode;
    QList<FormField *> m_fields;
    QVariantMap m_saved;
};
