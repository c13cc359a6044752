/*
 * Edits a measurement filter made of a from moment, a to moment and a partner name, through a
 * FormState whose three fields mirror the widgets. The date widgets push a moment, nothing, or
 * their unparsable text into the form, and the form's check refuses text; the name field feeds the
 * form and drives a completer popup whose rows are computed by suggestionsFor from the cubit's
 * partner names. Apply validates, switching to validation on every change after a failure, and
 * turns the form values into the result; Reset answers an empty filter; Cancel answers nothing.
 */
#include "screens/measurement_series_screen/widgets/measurement_filter_dialog.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/cubits/measurement_filter_cubit.h"
#include "screens/measurement_series_screen/widgets/form_dialog_frame.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "widgets/date_time_pickers.h"
#include "widgets/dialog_await.h"
#include "widgets/form/form.h"
#include "widgets/form/form_fields.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// An auto-raised close icon in a fixed dark grey at 18 by 18 pixels.
QToolButton *clearButton(const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(WorkspaceIcons::icon(WorkspaceIcons::close, QColor(0x44, 0x47, 0x4E)));
    button->setIconSize({18, 18});
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QVariant dateTimeValue(const std::optional<QDateTime> &value)
{
    // No moment becomes an invalid QVariant, which dateTimeOf reads back as no moment.
    return value ? QVariant(*value) : QVariant();
}

std::optional<QDateTime> dateTimeOf(const QVariant &value)
{
    // Anything but a valid QDateTime, including the text formValueOf stores for bad input, reads
    // as no moment.
    if (value.isNull() || !value.isValid() || value.typeId() != QMetaType::QDateTime) {
        return std::nullopt;
    }
    return value.toDateTime();
}

// A date field's form value: its moment, none, or (while the box holds text that is no date and
// time) that text, which the field's check refuses.
QVariant formValueOf(const DateTimeField *view)
{
    return view->hasValidText() ? dateTimeValue(view->value()) : QVariant(view->lineEdit()->text());
}

std::optional<QString> checkDateTime(const QVariant &value)
{
    // Only text fails the check; an empty value or a QDateTime passes.
    if (value.typeId() == QMetaType::QString) {
        return i18n::t(u"dialogs.measurementFilterDialog.invalidDateTime");
    }
    return std::nullopt;
}

} // namespace

MeasurementFilterDialog::MeasurementFilterDialog(MeasurementFilter measurementFilter,
                                                 MeasurementFilterCubit *cubit, QWidget *parent)
    : QDialog(parent)
    , m_cubit(cubit)
{
    setObjectName(QStringLiteral("measurementFilterDialog"));
    setWindowTitle(i18n::t(u"dialogs.measurementFilterDialog.title"));
    m_form = new FormState(AutovalidateMode::onRequest, this);
    // The given filter's values are the starting values; absent dates start as invalid QVariants.
    FormField *from
        = m_form->addField(QStringLiteral("from"), dateTimeValue(measurementFilter.from), checkDateTime);
    FormField *to
        = m_form->addField(QStringLiteral("to"), dateTimeValue(measurementFilter.to), checkDateTime);
    FormField *partnerName
        = m_form->addField(QStringLiteral("partnerName"), measurementFilter.partnerName.value_or(QString()));

    auto *layout = new QVBoxLayout(this);
    const FormDialogColumn column = addFormDialogColumn(this, layout, 8);
    QWidget *content = column.widget;
    QVBoxLayout *rows = column.layout;

    const auto dateRow = [&](const QString &name, const QString &label, FormField *field,
                             DateTimeField *&edit, QToolButton *&clear) {
        auto *row = new QWidget(content);
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        column->addWidget(makeFormFieldLabel(label, row));
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        // The widget starts from the form field's value, so both agree from the beginning.
        edit = new DateTimeField(dateTimeOf(field->value()), row);
        edit->setObjectName(name);
        line->addWidget(edit, 1);
        clear = clearButton(QStringLiteral("clear_") + name, row);
        line->addWidget(clear);
        column->addLayout(line);
        QLabel *error = makeFormFieldErrorLabel(row);
        error->setObjectName(QStringLiteral("error_") + name);
        column->addWidget(error);
        // The error label follows the field: shown with the message, hidden when the error clears.
        connect(field, &FormField::errorChanged, error, [error](const std::optional<QString> &text) {
            error->setText(text.value_or(QString()));
            error->setVisible(text.has_value());
        });
        rows->addWidget(row);
        DateTimeField *view = edit;
        // Every change goes into the form as formValueOf's value, so an unparsable text reaches
        // the check instead of being dropped.
        connect(view, &DateTimeField::valueChanged, field,
                [field, view] { field->didChange(formValueOf(view)); });
        connect(clear, &QToolButton::clicked, view, [view] { view->setValue(std::nullopt); });
    };
    dateRow(QStringLiteral("from"), i18n::t(u"common.from"), from, m_from, m_clearFrom);
    dateRow(QStringLiteral("to"), i18n::t(u"common.to"), to, m_to, m_clearTo);

    auto *partnerRow = new QHBoxLayout;
    partnerRow->setSpacing(8);
    m_partnerName = new QLineEdit(partnerName->value().toString(), content);
    m_partnerName->setObjectName(QStringLiteral("partnerName"));
    m_partnerName->setPlaceholderText(i18n::t(u"dialogs.measurementFilterDialog.partnerName"));
    m_partnerName->setMinimumHeight(32);
    // eventFilter opens the suggestion list on a mouse press in the field.
    m_partnerName->installEventFilter(this);
    partnerRow->addWidget(m_partnerName, 1);
    m_clearPartnerName = clearButton(QStringLiteral("clear_partnerName"), content);
    partnerRow->addWidget(m_clearPartnerName);
    rows->addLayout(partnerRow);

    // The panel shows exactly the names suggestionsFor() picks; the completer only draws it and
    // handles the keys (Enter takes the highlighted row).
    m_suggestions = new QStringListModel(this);
    m_completer = new QCompleter(m_suggestions, this);
    // UnfilteredPopupCompletion shows the model's rows as they are, leaving the filtering to
    // suggestionsFor; the high row limit lets every row be reached while the popup's height is
    // capped at 200.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setMaxVisibleItems(1000);
    m_completer->setWidget(m_partnerName);
    m_completer->popup()->setObjectName(QStringLiteral("partnerSuggestions"));
    m_completer->popup()->setMaximumHeight(200);
    connect(m_completer, qOverload<const QString &>(&QCompleter::activated), this,
            [this](const QString &name) {
                // setText does not emit textEdited, so the form is told about the chosen name
                // explicitly.
                m_partnerName->setText(name);
                m_form->field(QStringLiteral("partnerName"))->didChange(name);
            });
    connect(m_partnerName, &QLineEdit::textEdited, this, [this, partnerName](const QString &text) {
        partnerName->didChange(text);
        // Each keystroke updates both the form value and the suggestion list.
        showSuggestions();
    });
    connect(m_clearPartnerName, &QToolButton::clicked, this, [this, partnerName] {
        m_partnerName->clear();
        partnerName->didChange(QString());
        // Clearing hides the popup rather than listing every name.
        m_completer->popup()->hide();
    });

    m_cancel = DialogLook::textButton(i18n::t(u"common.cancel"), QStringLiteral("cancel"), this);
    m_reset = DialogLook::textButton(i18n::t(u"common.reset"), QStringLiteral("reset"), this);
    m_apply = DialogLook::textButton(i18n::t(u"common.apply"), QStringLiteral("apply"), this);
    addFormDialogButtons(layout, {m_cancel, m_reset, m_apply}, m_apply);

    connect(m_cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(m_reset, &QPushButton::clicked, this, [this] {
        // Reset answers an empty filter straight away instead of clearing the fields.
        m_result = MeasurementFilter {};
        done(QDialog::Accepted);
    });
    connect(m_apply, &QPushButton::clicked, this, [this] { apply(); });
    if (cubit) {
        // The suggestions are refreshed whenever the holder's state, and with it the partner
        // names, changes.
        connect(cubit, &StateHolder::stateChanged, this, [this] { updateSuggestions(); });
        runDetached(cubit->fetchPartners(), QStringLiteral("fetch partners"));
    }
    // Without a cubit the suggestion list stays empty.
    updateSuggestions();
}

void MeasurementFilterDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Q_EMIT opened();
}

bool MeasurementFilterDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The event still goes on to the base filter, so the press also reaches the line edit.
    if (watched == m_partnerName && event->type() == QEvent::MouseButtonPress) {
        showSuggestions();
    }
    return QDialog::eventFilter(watched, event);
}

QStringList MeasurementFilterDialog::suggestionsFor(const QStringList &names, const QString &text)
{
    // Empty text lists every name; otherwise a case-insensitive substring match in the original
    // order, e.g. "ab" matches "Abc" and "Cab" but not "Acb".
    if (text.isEmpty()) {
        return names;
    }
    const QString needle = text.toLower();
    QStringList found;
    for (const QString &name : names) {
        if (name.toLower().contains(needle)) {
            found << name;
        }
    }
    return found;
}

QStringList MeasurementFilterDialog::suggestions() const
{
    return m_suggestions->stringList();
}

void MeasurementFilterDialog::updateSuggestions()
{
    const QStringList names = m_cubit ? m_cubit->state().partnerNames() : QStringList();
    const QStringList shown = suggestionsFor(names, m_partnerName->text());
    // The model is reset only on a real change, so the popup's rows are not rebuilt needlessly.
    if (shown != m_suggestions->stringList()) {
        m_suggestions->setStringList(shown);
    }
}

void MeasurementFilterDialog::showSuggestions()
{
    updateSuggestions();
    // With no match the popup is hidden rather than shown empty.
    if (m_suggestions->rowCount() == 0) {
        m_completer->popup()->hide();
        return;
    }
    // As wide as the field.
    m_completer->complete(m_partnerName->rect());
}

void MeasurementFilterDialog::apply()
{
    // A failed check leaves the dialog open without a result.
    if (!m_form->saveAndValidate()) {
        // The messages follow the user's corrections from now on.
        m_form->setAutovalidateMode(AutovalidateMode::onEveryChange);
        return;
    }
    const QString text = m_form->value(QStringLiteral("partnerName")).toString();
    MeasurementFilter filter;
    filter.from = dateTimeOf(m_form->value(QStringLiteral("from")));
    filter.to = dateTimeOf(m_form->value(QStringLiteral("to")));
    // A name made only of spaces counts as no name; any other text is kept untrimmed.
    if (!text.trimmed().isEmpty()) {
        filter.partnerName = text;
    }
    m_result = filter;
    done(QDialog::Accepted);
}

QCoro::Task<std::optional<MeasurementFilter>>
MeasurementFilterDialog::ask(QWidget *parent, MeasurementFilter measurementFilter)
{
    // The holder is created without a parent and handed to openAndTake together with the dialog.
    auto *cubit = new MeasurementFilterCubit;
    co_return co_await openAndTake(new MeasurementFilterDialog(std::move(measurementFilter), cubit, parent),
                                   &MeasurementFilterDialog::result, cubit);
}
