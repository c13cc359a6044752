/*
 * Keeps a form's named fields and their values. Views call FormField::didChange, which stores the
 * value, emits valueChanged and, under onEveryChange, runs the field's validator; the message goes
 * out through errorChanged. FormState owns the fields as Qt children, finds them by a linear
 * search on the name, and copies their values into m_saved on save().
 */
#include "widgets/form/form.h"

FormField::FormField(FormState *form, QString name, QVariant initialValue,
                     FormValidators::Validator validator)
    : QObject(form)
    , m_form(form)
    , m_name(std::move(name))
    , m_initialValue(initialValue)
    , m_value(std::move(initialValue))
    , m_validator(std::move(validator))
{ }

void FormField::didChange(const QVariant &value)
{
    // Equal values that differ in being null still count as a change, so a null value can be
    // replaced by an equal non-null one.
    if (value == m_value && value.isNull() == m_value.isNull()) {
        return;
    }
    m_value = value;
    Q_EMIT valueChanged(m_value);
    if (m_form && m_form->autovalidateMode() == AutovalidateMode::onEveryChange) {
        validate();
    }
}

bool FormField::validate()
{
    setError(m_validator ? m_validator(m_value) : std::nullopt);
    return !m_error;
}

bool FormField::isValid() const
{
    // A validator answering nullopt means the value passes; a field without a validator always
    // passes.
    return !m_validator || !m_validator(m_value);
}

void FormField::setError(std::optional<QString> error)
{
    if (error == m_error) {
        return;
    }
    m_error = std::move(error);
    Q_EMIT errorChanged(m_error);
}

FormState::FormState(AutovalidateMode mode, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
{ }

FormField *FormState::addField(const QString &name, const QVariant &initialValue,
                               FormValidators::Validator validator)
{
    // The earlier field is deleted, not just dropped, so views that hold it through a QPointer see
    // null afterwards.
    if (FormField *old = field(name)) {
        m_fields.removeOne(old);
        delete old;
    }
    auto *created = new FormField(this, name, initialValue, std::move(validator));
    m_fields.append(created);
    return created;
}

FormField *FormState::field(const QString &name) const
{
    for (FormField *f : m_fields) {
        if (f->name() == name) {
            return f;
        }
    }
    return nullptr;
}

QVariant FormState::value(const QString &name) const
{
    const FormField *f = field(name);
    return f ? f->value() : QVariant();
}

void FormState::patchValue(const QVariantMap &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (FormField *f = field(it.key())) {
            f->didChange(it.value());
        }
    }
}

bool FormState::validate()
{
    bool valid = true;
    for (FormField *f : m_fields) {
        // validate() comes first so that every field is checked and shows its message, even after
        // one has failed.
        valid = f->validate() && valid;
    }
    return valid;
}

void FormState::save()
{
    m_saved.clear();
    for (const FormField *f : m_fields) {
        m_saved.insert(f->name(), f->value());
    }
}

bool FormState::saveAndValidate()
{
    save();
    return validate();
}

void FormState::setAutovalidateMode(AutovalidateMode mode)
{
    if (mode == m_mode) {
        return;
    }
    m_mode = mode;
    // Switching to onEveryChange checks all fields at once; switching back leaves the shown
    // messages as they are.
    if (m_mode == AutovalidateMode::onEveryChange) {
        validate();
    }
}
