#pragma once

#include "data/model/measurement_column.h"
#include "data/model/measurement_log_column.h"

#include <QCoroTask>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>

#include <optional>

class ColumnConfigurationCubit;
class QCheckBox;
class QLabel;
class QPushButton;
class QTabWidget;

// The answer of the column dialog: the columns in the order in which they were chosen.
struct MeasurementColumnConfigurationDialogResult
{
    QList<MeasurementColumn> selectedColumns;
    QList<MeasurementLogColumn> selectedLogColumns;

    bool operator==(const MeasurementColumnConfigurationDialogResult &) const = default;
};

// "Show columns": which measurement columns and which log columns the table shows. "Apply"
// answers only when both lists are non-empty; "Cancel" closes without an answer.
class MeasurementColumnConfigurationDialog : public QDialog
{
    Q_OBJECT
public:
    // `cubit` belongs to the opener, which closes it with the dialog.
    explicit MeasurementColumnConfigurationDialog(ColumnConfigurationCubit *cubit, QWidget *parent = nullptr);

    std::optional<MeasurementColumnConfigurationDialogResult> result() const { return m_result; }

    QTabWidget *tabs() const { return m_tabs; }
    QCheckBox *columnBox(MeasurementColumn column) const { return m_columnBoxes.value(column); }
    QCheckBox *logColumnBox(MeasurementLogColumn column) const { return m_logColumnBoxes.value(column); }
    QLabel *columnsError() const { return m_columnsError; }
    QLabel *logColumnsError() const { return m_logColumnsError; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Opens the dialog over `parent` with a fresh state holder of the given columns and yields
    // the answer (none when cancelled); the dialog and its state holder are gone afterwards.
    static QCoro::Task<std::optional<MeasurementColumnConfigurationDialogResult>>
    ask(QWidget *parent, QList<MeasurementColumn> selectedColumns,
        QList<MeasurementLogColumn> selectedLogColumns);

Q_SIGNALS:
    // The dialog is open and waiting (after open()).
    void opened();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void render();
    void apply();

    QPointer<ColumnConfigurationCubit> m_cubit;
    std::optional<MeasurementColumnConfigurationDialogResult> m_result;
    QTabWidget *m_tabs = nullptr;
    QHash<MeasurementColumn, QCheckBox *> m_columnBoxes;
    QHash<MeasurementLogColumn, QCheckBox *> m_logColumnBoxes;
    QLabel *m_columnsError = nullptr;
    QLabel *m_logColumnsError = nullptr;
    QPushButton *m_apply = nullptr;
    QPushButton *m_cancel = nullptr;
};
