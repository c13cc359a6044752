#pragma once

#include "data/model/partner.h"
#include "screens/partner_screen/cubits/partner_values.h"

#include <QString>
#include <QWidget>

#include <optional>

class FormDropdown;
class FormState;
class FormTextField;

// The fields of a partner in three rows: number and name (one and two parts wide); UID, type
// and country; street, zip and city. Without a partner every text starts empty and the type at
// supplier; a partner without type also starts at supplier.
class PartnerForm : public QWidget
{
    Q_OBJECT
public:
    static inline const QString numberField = QStringLiteral("number");
    static inline const QString nameField = QStringLiteral("name");
    static inline const QString uidField = QStringLiteral("uid");
    static inline const QString typeField = QStringLiteral("type");
    static inline const QString countryField = QStringLiteral("country");
    static inline const QString streetField = QStringLiteral("street");
    static inline const QString zipField = QStringLiteral("zip");
    static inline const QString cityField = QStringLiteral("city");

    // The fields are added to `form` (not taken over).
    PartnerForm(FormState *form, const std::optional<Partner> &partner = std::nullopt,
                QWidget *parent = nullptr);

    FormState *form() const { return m_form; }
    FormTextField *textField(const QString &name) const;
    FormDropdown *typeDropdown() const { return m_type; }

    // Saves and validates; the values when every field passes, none otherwise (the messages
    // then show under the fields).
    std::optional<PartnerValues> read();

private:
    FormState *m_form;
    QList<FormTextField *> m_texts;
    FormDropdown *m_type = nullptr;
};
