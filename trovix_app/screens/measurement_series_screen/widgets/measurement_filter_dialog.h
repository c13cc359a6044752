#pragma once

#include "data/model/measurement_filter.h"
#include "screens/measurement_series_screen/cubits/measurement_filter_cubit.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <optional>

class DateTimeField;
class FormState;
class QCompleter;
class QLineEdit;
class QPushButton;
class QStringListModel;
class QToolButton;

// "Filter measurements": from, to and a partner name for the table. "Apply" answers the filter
// (a partner name of blanks only counts as none; any other is kept exactly as typed) unless a
// date box holds typed text that is no date and time, whose message then shows under it; "Reset"
// answers the empty filter, "Cancel" answers nothing.
class MeasurementFilterDialog : public QDialog
{
    Q_OBJECT
public:
    // `cubit` belongs to the opener, which closes it with the dialog. Asks it for the partners.
    MeasurementFilterDialog(MeasurementFilter measurementFilter, MeasurementFilterCubit *cubit,
                            QWidget *parent = nullptr);

    std::optional<MeasurementFilter> result() const { return m_result; }

    MeasurementFilterCubit *cubit() const { return m_cubit; }
    FormState *form() const { return m_form; }
    DateTimeField *fromField() const { return m_from; }
    DateTimeField *toField() const { return m_to; }
    QToolButton *clearFromButton() const { return m_clearFrom; }
    QToolButton *clearToButton() const { return m_clearTo; }
    QLineEdit *partnerNameEdit() const { return m_partnerName; }
    QToolButton *clearPartnerNameButton() const { return m_clearPartnerName; }
    QCompleter *completer() const { return m_completer; }
    // The names the panel offers for the current text.
    QStringList suggestions() const;
    // Opens the suggestion panel for the current text.
    void showSuggestions();
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *resetButton() const { return m_reset; }
    QPushButton *applyButton() const { return m_apply; }

    // The names of `names` that the panel offers for `text`: all while it is empty, otherwise
    // those that contain it as one piece, compared in lower case.
    static QStringList suggestionsFor(const QStringList &names, const QString &text);

    // Opens the dialog over `parent` with a fresh state holder and yields the answer (none when
    // cancelled); the dialog and its state holder are gone afterwards.
    static QCoro::Task<std::optional<MeasurementFilter>> ask(QWidget *parent,
                                                             MeasurementFilter measurementFilter);

Q_SIGNALS:
    void opened();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateSuggestions();
    void apply();

    QPointer<MeasurementFilterCubit> m_cubit;
    std::optional<MeasurementFilter> m_result;
    FormState *m_form = nullptr;
    DateTimeField *m_from = nullptr;
    DateTimeField *m_to = nullptr;
    QToolButton *m_clearFrom = nullptr;
    QToolButton *m_clearTo = nullptr;
    QLineEdit *m_partnerName = nullptr;
    QToolButton *m_clearPartnerName = nullptr;
    QCompleter *m_completer = nullptr;
    QStringListModel *m_suggestions = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_apply = nullptr;
};
