/*
 * Keeps a digits-only line edit and a form field in step, and adds a popup list of fixed rates
 * that opens when the box is left-clicked. Typing reaches the field through onChange; a new field
 * value comes back through onFieldValue. Each side compares before writing, which stops the two
 * from echoing each other. The popup is built on first opening, has no parent widget, and is
 * deleted by the destructor. FormBaudRateAutocomplete creates the field and the box and hands both
 * to the inner widget.
 */
#include "screens/measurement_series_screen/widgets/form_baud_rate_autocomplete.h"

#include "config/theme/theme_config.h"
#include "widgets/form/form.h"
#include "widgets/form/form_fields.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

BaudRateAutocomplete::BaudRateAutocomplete(QLineEdit *controller, FormField *field, int initialSelection,
                                           QList<int> rates, const QString &label, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_field(field)
    , m_initialSelection(initialSelection)
    , m_rates(std::move(rates))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(4);
    layout->addWidget(makeFormFieldLabel(label, this));

    // The box is reparented to this widget, so it is deleted together with it.
    m_controller->setParent(this);
    m_controller->setObjectName(QStringLiteral("baudRate"));
    m_controller->setMinimumHeight(32);
    m_controller->setInputMethodHints(Qt::ImhDigitsOnly);
    // The pattern also accepts an empty text, so the box can be cleared. Whether the value is
    // acceptable is left to the form field's validator.
    m_controller->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_controller));
    // The filter watches mouse presses on the box to open the menu; see eventFilter.
    m_controller->installEventFilter(this);
    layout->addWidget(m_controller);

    m_error = makeFormFieldErrorLabel(this);
    layout->addWidget(m_error);

    connect(m_controller, &QLineEdit::textChanged, this, &BaudRateAutocomplete::onChange);
    if (m_field) {
        connect(m_field, &FormField::valueChanged, this, &BaudRateAutocomplete::onFieldValue);
        connect(m_field, &FormField::errorChanged, this, &BaudRateAutocomplete::showError);
        // Shows the field's current error at once instead of waiting for the first errorChanged.
        showError();
    }
}

BaudRateAutocomplete::~BaudRateAutocomplete()
{
    // The box is a child, so it is deleted only later by the base destructor. Cutting its
    // connections and the filter first keeps it from calling back into this half-destroyed widget.
    if (m_controller) {
        disconnect(m_controller, nullptr, this, nullptr);
        m_controller->removeEventFilter(this);
    }
    // The menu has no parent, so nothing else deletes it. If it was never created, data() is null
    // and the delete does nothing.
    delete m_menu.data();
}

void BaudRateAutocomplete::onChange(const QString &text)
{
    // Writing only when the text differs keeps onFieldValue's setText from bouncing straight back
    // into the field.
    if (m_field && text != m_field->value().toString()) {
        m_field->didChange(text);
    }
    updateHighlight();
}

void BaudRateAutocomplete::onFieldValue()
{
    if (!m_field || !m_controller) {
        return;
    }
    const QVariant value = m_field->value();
    // A null field value is shown as an empty box.
    const QString text = value.isNull() ? QString() : value.toString();
    if (text != m_controller->text()) {
        const int position = m_controller->cursorPosition();
        m_controller->setText(text);
        // The caret is clamped to the new length. For example, a caret at 6 in "115200" lands at 4
        // when the value becomes "9600".
        m_controller->setCursorPosition(std::min<int>(position, int(text.size())));
    }
}

void BaudRateAutocomplete::showError()
{
    const std::optional<QString> error = m_field ? m_field->errorText() : std::nullopt;
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    m_controller->setStyleSheet(
        error ? QStringLiteral("border: 1px solid %1; border-radius: 4px; padding: 4px;")
                    .arg(ThemeConfig::lightTheme().error.name())
              : QString());
}

int BaudRateAutocomplete::highlightedRate() const
{
    const QString text = m_controller ? m_controller->text() : QString();
    // The match is on exact text, so "09600" highlights nothing, since QString::number(9600) is
    // "9600". An empty box also gives -1.
    if (text.isEmpty()) {
        return -1;
    }
    for (int rate : m_rates) {
        if (QString::number(rate) == text) {
            return rate;
        }
    }
    return -1;
}

bool BaudRateAutocomplete::isMenuOpen() const
{
    return m_menu && m_menu->isVisible();
}

void BaudRateAutocomplete::openMenu()
{
    if (!m_menu) {
        // As a Qt::Popup top-level window it closes on a click outside. NoFocus keeps keyboard
        // focus in the box while it is open.
        m_menu = new QListWidget;
        m_menu->setObjectName(QStringLiteral("baudRateMenu"));
        m_menu->setWindowFlags(Qt::Popup);
        m_menu->setFocusPolicy(Qt::NoFocus);
        for (int rate : m_rates) {
            auto *item = new QListWidgetItem(QString::number(rate), m_menu);
            item->setData(Qt::UserRole, rate);
            item->setSizeHint(QSize(0, 40));
        }
        // Setting the text fires textChanged, which runs onChange. That updates the field and the
        // highlight, so choosing a rate needs no extra step.
        connect(m_menu, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
            m_menu->hide();
            if (m_controller) {
                m_controller->setText(item->text());
            }
        });
    }
    updateHighlight();
    const QPoint below = m_controller->mapToGlobal(QPoint(0, m_controller->height()));
    m_menu->setFixedWidth(m_controller->width());
    // The menu is sized to show every rate without scrolling: 40 px per row plus 4. With the two
    // offered rates that is 84 px.
    m_menu->setFixedHeight(int(m_rates.size()) * 40 + 4);
    m_menu->move(below);
    m_menu->show();
}

void BaudRateAutocomplete::updateHighlight()
{
    if (!m_menu) {
        return;
    }
    const int rate = highlightedRate();
    m_menu->clearSelection();
    // The current row is cleared first, so no row stays marked when the text matches no rate.
    m_menu->setCurrentRow(-1);
    for (int i = 0; i < m_menu->count(); ++i) {
        if (m_menu->item(i)->data(Qt::UserRole).toInt() == rate) {
            m_menu->setCurrentRow(i);
        }
    }
}

bool BaudRateAutocomplete::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_controller && event->type() == QEvent::MouseButtonPress) {
        // Only a left press on a closed menu opens it. The event is still passed on, so the box
        // also handles the press itself.
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && !isMenuOpen()) {
            openMenu();
        }
    }
    return QWidget::eventFilter(watched, event);
}

FormBaudRateAutocomplete::FormBaudRateAutocomplete(FormState *form, const QString &label, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("formBaudRateAutocomplete"));
    // The field and the box start with the same text. Because the box's text is set before the
    // textChanged connection, no change is reported at startup.
    m_field = form->addField(fieldName, QString::number(initialValue), FormValidators::positiveInteger());
    m_controller = new QLineEdit(QString::number(initialValue), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_autocomplete = new BaudRateAutocomplete(m_controller, m_field, initialValue, offeredRates, label, this);
    layout->addWidget(m_autocomplete);
}

QLineEdit *FormBaudRateAutocomplete::lineEdit() const
{
    return m_controller;
}
