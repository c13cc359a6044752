#pragma once

#include "data/model/measurement_series.h"
#include "screens/measurement_series_screen/widgets/choice_dialog.h"

#include <QCoroTask>
#include <QPointer>

#include <optional>

class FormState;
class FormTextField;
class QLabel;
class QPushButton;

// Asks for the name under which the working series is uploaded to the cloud. The name starts
// as the series' name or, for a series without one, as the first measurement's serial number
// and sensor; it must not be empty. Answers the name as typed.
class BackendUploadDialog : public ChoiceDialog
{
    Q_OBJECT
public:
    static inline const QString nameField = QStringLiteral("backendUploadName");

    // `form` is a new form for this opening (taken over); null makes one.
    BackendUploadDialog(FormState *form, const MeasurementSeries &series, QWidget *parent = nullptr);

    FormState *form() const { return m_form; }
    FormTextField *nameInput() const { return m_name; }
    QLabel *countLabel() const { return m_count; }
    QPushButton *applyButton() const { return m_apply; }
    std::optional<QString> result() const { return m_result; }

    // The name the field starts with.
    static QString initialName(const MeasurementSeries &series);

    static QCoro::Task<std::optional<QString>> ask(QWidget *parent, MeasurementSeries series);

private:
    void apply();

    FormState *m_form = nullptr;
    FormTextField *m_name = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_apply = nullptr;
    std::optional<QString> m_result;
};
