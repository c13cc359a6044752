#pragma once

#include "data/model/export_option.h"
#include "data/model/measurement.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/choice_dialog.h"

#include <QCoroTask>
#include <QList>

class BusyIndicator;
class MeasurementExportCubit;
class QCheckBox;
class QLabel;
class QPushButton;

// Lets the user tick the export formats (PDF report, Excel workbook), runs the export and offers
// the files for saving. Closes by itself once the last file has been offered; "Cancel" closes
// it at any time, also during a run, which then offers nothing. Answers nothing.
class MeasurementExportDialog : public ChoiceDialog
{
    Q_OBJECT
public:
    // Takes over `cubit`, made for this opening; it is closed when the dialog closes.
    MeasurementExportDialog(MeasurementExportCubit *cubit, AppLocale locale, QWidget *parent = nullptr);

    MeasurementExportCubit *cubit() const { return m_cubit; }
    QLabel *statusLabel() const { return m_status; }
    BusyIndicator *progressIndicator() const { return m_progress; }
    QCheckBox *checkBox(ExportOption option) const { return option == ExportOption::pdf ? m_pdf : m_excel; }
    QPushButton *exportButton() const { return m_export; }

    // Opens the dialog over `parent` for `measurements`, with a new state holder, and waits until
    // it has closed.
    static QCoro::Task<> openFor(QWidget *parent, QList<Measurement> measurements, AppLocale locale);

private:
    void render();
    QString t(const char *key) const;

    MeasurementExportCubit *m_cubit;
    AppLocale m_locale;
    QLabel *m_status = nullptr;
    BusyIndicator *m_progress = nullptr;
    QCheckBox *m_pdf = nullptr;
    QCheckBox *m_excel = nullptr;
    QPushButton *m_export = nullptr;
};
