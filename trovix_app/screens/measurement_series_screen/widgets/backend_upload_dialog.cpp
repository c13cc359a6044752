/*
 * Builds the upload-name dialog: a required name field seeded by `initialName`, a label with the
 * series' measurement count, and an Apply button that validates the form before accepting. `ask`
 * opens the dialog, waits for it, and answers the saved name. It answers nothing when the dialog
 * closes without a valid Apply, or when the dialog is destroyed while open.
 */
#include "screens/measurement_series_screen/widgets/backend_upload_dialog.h"

#include "i18n/strings.h"
#include "widgets/dialog_await.h"
#include "widgets/form/form.h"
#include "widgets/form/form_fields.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

BackendUploadDialog::BackendUploadDialog(FormState *form, const MeasurementSeries &series, QWidget *parent)
    : ChoiceDialog(i18n::t(u"dialogs.backendUploadDialog.title"),
                   i18n::t(u"dialogs.backendUploadDialog.subtitle"), parent)
    , m_form(form ? form : new FormState)
{
    setObjectName(QStringLiteral("backendUploadDialog"));
    // Parenting the form to the dialog deletes it with the dialog, whether it was passed in or
    // made in the initializer.
    m_form->setParent(this);
    FormField *field = m_form->addField(nameField, initialName(series), FormValidators::required());
    m_name = new FormTextField(field, i18n::t(u"common.name"), nullptr, this);
    choiceLayout()->addWidget(m_name);
    choiceLayout()->addSpacing(12);
    m_count = new QLabel(i18n::t(u"dialogs.backendUploadDialog.nrMeasurements",
                                 {{QStringLiteral("n"), int(series.measurements.size())}}),
                         this);
    m_count->setObjectName(QStringLiteral("measurementCount"));
    choiceLayout()->addWidget(m_count);

    m_apply = addButton(i18n::t(u"common.apply"));
    m_apply->setObjectName(QStringLiteral("applyButton"));
    connect(m_apply, &QPushButton::clicked, this, &BackendUploadDialog::apply);
}

QString BackendUploadDialog::initialName(const MeasurementSeries &series)
{
    if (series.name) {
        return *series.name;
    }
    // A nameless series with no measurements starts with an empty name, which the required
    // validator rejects until the user types one.
    if (series.measurements.isEmpty()) {
        return QString();
    }
    const Measurement &first = series.measurements.first();
    // For serial number "A1" and sensor "pH" the field starts as "A1 pH".
    return first.serialNumber + QLatin1Char(' ') + first.sensor;
}

void BackendUploadDialog::apply()
{
    // On failed validation the dialog stays open and `m_result` keeps no value.
    if (!m_form->saveAndValidate()) {
        return;
    }
    m_result = m_form->savedValues().value(nameField).toString();
    accept();
}

QCoro::Task<std::optional<QString>> BackendUploadDialog::ask(QWidget *parent, MeasurementSeries series)
{
    QPointer<BackendUploadDialog> dialog = new BackendUploadDialog(new FormState, series, parent);
    co_await openAndWait(dialog.data());
    // The dialog can be destroyed while it is open, which leaves the pointer null.
    if (!dialog) {
        co_return std::nullopt;
    }
    const std::optional<QString> answer = dialog->result();
    // The result is copied out first, because deleting the dialog here frees it.
    delete dialog.data();
    co_return answer;
}
