/*
 * Builds the widgets that show a FormField. FormFieldDecoration stacks a small label, the editor
 * and a hidden error label, and follows the field's errorChanged. FormTextField and FormDropdown
 * keep their editor and the field in step both ways. Each side passes on only a value that differs
 * from what the other holds, so an update does not echo back. The connections use the field or the
 * editor as context, so they end when either is destroyed.
 */
#include "widgets/form/form_fields.h"

#include "config/theme/theme_config.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>
#include <QValidator>

namespace {

QFont smallFont(const QLabel *label)
{
    QFont small = label->font();
    // Nine tenths of the label's point size: 10 pt becomes 9 pt.
    small.setPointSizeF(small.pointSizeF() * 0.9);
    return small;
}

} // namespace

QLabel *makeFormFieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("formFieldLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(smallFont(label));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0x44, 0x47, 0x4E));
    label->setPalette(palette);
    return label;
}

QLabel *makeFormFieldErrorLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("formFieldError"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(smallFont(label));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ThemeConfig::lightTheme().error);
    label->setPalette(palette);
    label->hide();
    return label;
}

FormFieldDecoration::FormFieldDecoration(FormField *field, const QString &label, QWidget *parent)
    : QWidget(parent)
    , m_field(field)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(4);

    m_label = makeFormFieldLabel(label, this);
    layout->addWidget(m_label);

    m_error = makeFormFieldErrorLabel(this);
    layout->addWidget(m_error);

    // Without a field the decoration is only a label with a hidden, empty message.
    if (m_field) {
        connect(m_field, &FormField::errorChanged, this, &FormFieldDecoration::showError);
        showError(m_field->errorText());
    }
}

QString FormFieldDecoration::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void FormFieldDecoration::setEditor(QWidget *editor)
{
    m_editor = editor;
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    // Index 1 lies between the label (0) and the error label.
    layout->insertWidget(1, editor);
    if (m_field) {
        // Shown again so that the editor, which did not exist at construction, gets the error
        // frame of a field that already has a message.
        showError(m_field->errorText());
    }
}

void FormFieldDecoration::showError(const std::optional<QString> &error)
{
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    if (m_editor) {
        // The property lets style rules pick out editors with an error. The style sheet draws a 1
        // px frame in the error colour and is cleared once the message is gone.
        m_editor->setProperty("formError", error.has_value());
        m_editor->setStyleSheet(
            error ? QStringLiteral("border: 1px solid %1; border-radius: 4px; padding: 4px;")
                        .arg(ThemeConfig::lightTheme().error.name())
                  : QString());
    }
}

FormTextField::FormTextField(FormField *field, const QString &label, QValidator *inputValidator,
                             QWidget *parent)
    : FormFieldDecoration(field, label, parent)
{
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(field ? field->name() : QString());
    m_edit->setMinimumHeight(32);
    if (inputValidator) {
        // The line edit becomes its parent, so it is deleted with the editor.
        inputValidator->setParent(m_edit);
        m_edit->setValidator(inputValidator);
    }
    setEditor(m_edit);
    if (!field) {
        return;
    }
    m_edit->setText(field->value().toString());
    connect(m_edit, &QLineEdit::textChanged, field, [field](const QString &text) {
        // A null field value is replaced even by an empty text, which would otherwise compare
        // equal to it.
        if (text != field->value().toString() || field->value().isNull()) {
            field->didChange(text);
        }
    });
    connect(field, &FormField::valueChanged, m_edit, [this](const QVariant &value) {
        const QString text = value.toString();
        if (text != m_edit->text()) {
            // The cursor stays where it was, cut to the new length: at 8 in a text replaced by one
            // of 5 characters it goes to 5.
            const int position = m_edit->cursorPosition();
            m_edit->setText(text);
            m_edit->setCursorPosition(std::min<int>(position, int(text.size())));
        }
    });
}

FormDropdown::FormDropdown(FormField *field, const QString &label, const QList<Entry> &entries,
                           QWidget *parent)
    : FormFieldDecoration(field, label, parent)
{
    m_combo = new QComboBox(this);
    m_combo->setObjectName(field ? field->name() : QString());
    m_combo->setMinimumHeight(32);
    for (const Entry &entry : entries) {
        m_combo->addItem(entry.first, entry.second);
    }
    setEditor(m_combo);
    if (!field) {
        return;
    }
    showValue(field->value());
    connect(m_combo, &QComboBox::currentIndexChanged, field, [this, field](int index) {
        // An index of -1, meaning no selection, stands for an invalid value.
        const QVariant value = index < 0 ? QVariant() : m_combo->itemData(index);
        if (value != field->value()) {
            field->didChange(value);
        }
    });
    connect(field, &FormField::valueChanged, m_combo, [this](const QVariant &value) { showValue(value); });
}

void FormDropdown::showValue(const QVariant &value)
{
    // A null or invalid value, or one that no entry holds (findData answers -1), shows no
    // selection.
    const int index = value.isValid() && !value.isNull() ? m_combo->findData(value) : -1;
    // Only a real change sets the index, so the currentIndexChanged it emits reaches the field
    // only when the value differs.
    if (index != m_combo->currentIndex()) {
        m_combo->setCurrentIndex(index);
    }
}
