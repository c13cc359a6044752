#pragma once

#include "widgets/form/form.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QValidator;

// The small grey label above a form field's editor ("formFieldLabel").
QLabel *makeFormFieldLabel(const QString &text, QWidget *parent);
// The small label in the error colour under a form field's editor ("formFieldError"), hidden.
QLabel *makeFormFieldErrorLabel(QWidget *parent);

// The frame of a form field's view: its label above, the editor, and the field's message below
// the editor (hidden while the field has none). Follows the field's message by itself.
class FormFieldDecoration : public QWidget
{
    Q_OBJECT
public:
    FormFieldDecoration(FormField *field, const QString &label, QWidget *parent = nullptr);

    FormField *field() const { return m_field; }
    QLabel *labelWidget() const { return m_label; }
    QLabel *errorLabel() const { return m_error; }
    // The message shown under the editor (empty when none).
    QString errorText() const;

protected:
    // Puts the editor between the label and the message.
    void setEditor(QWidget *editor);

private:
    void showError(const std::optional<QString> &error);

    QPointer<FormField> m_field;
    QLabel *m_label = nullptr;
    QLabel *m_error = nullptr;
    QWidget *m_editor = nullptr;
};

// A one-line text box bound to a text field of a form.
class FormTextField : public FormFieldDecoration
{
    Q_OBJECT
public:
    // `inputValidator` (taken over) refuses characters as they are typed.
    FormTextField(FormField *field, const QString &label, QValidator *inputValidator = nullptr,
                  QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }

private:
    QLineEdit *m_edit = nullptr;
};

// A drop-down bound to a field whose value is one of the entries' values (or none).
class FormDropdown : public FormFieldDecoration
{
    Q_OBJECT
public:
    using Entry = QPair<QString, QVariant>; // shown text, value

    FormDropdown(FormField *field, const QString &label, const QList<Entry> &entries,
                 QWidget *parent = nullptr);

    QComboBox *comboBox() const { return m_combo; }

private:
    void showValue(const QVariant &value);

    QComboBox *m_combo = nullptr;
};
