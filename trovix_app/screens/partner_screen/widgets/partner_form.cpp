/*
 * Registers the partner's fields in a FormState supplied from outside and shows them in a
 * six-column grid, then reads them back as PartnerValues. Each text field is first added to the
 * FormState with its starting value and validator, then wrapped in a FormTextField view that is
 * placed in the grid and kept in m_texts for lookup by name. The type is a dropdown kept apart in
 * m_type. The name constants are the keys on both sides: they are used when adding the fields and
 * again when read() reads the saved values.
 */
#include "screens/partner_screen/widgets/partner_form.h"

#include "i18n/strings.h"
#include "widgets/form/form.h"
#include "widgets/form/form_fields.h"

#include <QGridLayout>
#include <QLineEdit>

namespace {

// An absent partner value becomes an invalid QVariant, so the field starts with no value at all.
QVariant startValue(const std::optional<QString> &value)
{
    return value ? QVariant(*value) : QVariant();
}

// A missing or null entry gives none; any other value is converted with toString().
std::optional<QString> optionalText(const QVariantMap &values, const QString &name)
{
    const QVariant value = values.value(name);
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    return value.toString();
}

} // namespace

PartnerForm::PartnerForm(FormState *form, const std::optional<Partner> &partner, QWidget *parent)
    : QWidget(parent)
    , m_form(form)
{
    setObjectName(QStringLiteral("partnerForm"));
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    // Six columns: row 1 splits them 2 + 4 (one part and two parts), rows 2 and 3 split them
    // 2 + 2 + 2.
    for (int column = 0; column < 6; ++column) {
        // Equal stretch on every column means the spans set the widths: a span of 2 takes a third
        // of the row and a span of 4 takes two thirds.
        grid->setColumnStretch(column, 1);
    }

    const auto text = [&](const QString &name, const char *labelKey, const std::optional<QString> &start,
                          FormValidators::Validator validator, int row, int column, int span) {
        // The field is registered under `name` before its view exists, and read() later looks up
        // its saved value under the same name.
        FormField *field = m_form->addField(name, startValue(start), std::move(validator));
        auto *view = new FormTextField(field, i18n::t(QString::fromLatin1(labelKey)), nullptr, this);
        // Zero minimum widths let a narrow dialog shrink each cell to its stretch share, so the
        // cell does not widen to the line edit's size hint.
        view->setMinimumWidth(0);
        view->lineEdit()->setMinimumWidth(0);
        grid->addWidget(view, row, column, 1, span, Qt::AlignTop);
        // Only text views are kept, so textField(typeField) finds nothing and returns null.
        m_texts.append(view);
    };
    const std::optional<Partner> &p = partner;
    text(numberField, "widgets.partnerForm.number", p ? p->number : std::nullopt,
         FormValidators::positiveNumber(), 0, 0, 2);
    text(nameField, "widgets.partnerForm.name", p ? p->name : std::nullopt, FormValidators::required(), 0, 2,
         4);
    text(uidField, "widgets.partnerForm.uid", p ? p->uId : std::nullopt, {}, 1, 0, 2);

    // With no partner, or a partner without a type, the dropdown starts at supplier; the type is
    // stored as an int, and read() casts it back.
    const PartnerType startType = p && p->type ? *p->type : PartnerType::supplier;
    FormField *type = m_form->addField(typeField, int(startType), FormValidators::required());
    m_type = new FormDropdown(type, i18n::t(u"widgets.partnerForm.type"),
                              {{i18n::t(translationKey(PartnerType::customer)), int(PartnerType::customer)},
                               {i18n::t(translationKey(PartnerType::supplier)), int(PartnerType::supplier)}},
                              this);
    m_type->setMinimumWidth(0);
    grid->addWidget(m_type, 1, 2, 1, 2, Qt::AlignTop);

    text(countryField, "widgets.partnerForm.country", p ? p->country : std::nullopt, {}, 1, 4, 2);
    text(streetField, "widgets.partnerForm.street", p ? p->street : std::nullopt, {}, 2, 0, 2);
    text(zipField, "widgets.partnerForm.zip", p ? p->zip : std::nullopt, {}, 2, 2, 2);
    text(cityField, "widgets.partnerForm.city", p ? p->city : std::nullopt, {}, 2, 4, 2);
}

FormTextField *PartnerForm::textField(const QString &name) const
{
    // First match wins; an unknown name gives null.
    for (FormTextField *view : m_texts) {
        if (view->field() && view->field()->name() == name) {
            return view;
        }
    }
    return nullptr;
}

std::optional<PartnerValues> PartnerForm::read()
{
    // On failure nothing is read and the saved values are left unused.
    if (!m_form->saveAndValidate()) {
        return std::nullopt;
    }
    const QVariantMap values = m_form->savedValues();
    PartnerValues read;
    // Number and name are read as plain text; an absent value gives an empty string rather than
    // none.
    read.number = values.value(numberField).toString();
    read.name = values.value(nameField).toString();
    read.type = static_cast<PartnerType>(values.value(typeField).toInt());
    read.uId = optionalText(values, uidField);
    read.country = optionalText(values, countryField);
    read.street = optionalText(values, streetField);
    read.zip = optionalText(values, zipField);
    read.city = optionalText(values, cityField);
    return read;
}
