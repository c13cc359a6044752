#pragma once

#include "data/model/chart_axis.h"
#include "screens/measurement_log_chart_screen/cubits/chart_axes_configuration_cubit.h"
#include "screens/measurement_log_chart_screen/model/axes_configuration.h"

#include <QCoroTask>
#include <QDialog>

#include <map>
#include <optional>

class QButtonGroup;
class QPushButton;
class QRadioButton;

// Lets the user pick the quantity of the left axis (one of four) and of the right axis (one of
// four, or none). "Apply" answers the choice; "Cancel" answers nothing.
class ChartAxesConfigurationDialog : public QDialog
{
    Q_OBJECT
public:
    // Takes over `cubit` and closes it with the dialog.
    explicit ChartAxesConfigurationDialog(ChartAxesConfigurationCubit *cubit, QWidget *parent = nullptr);
    ~ChartAxesConfigurationDialog() override;

    ChartAxesConfigurationCubit *cubit() const { return m_cubit; }
    // The answer once the dialog has finished with "Apply".
    const std::optional<AxesConfiguration> &answer() const { return m_answer; }

    QRadioButton *leftButton(ChartAxis axis) const { return m_left.at(axis); }
    // The right group's button of `axis`, or its "None" button.
    QRadioButton *rightButton(std::optional<ChartAxis> axis) const;
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *applyButton() const { return m_apply; }

    // Opens the dialog over `parent`, starting from the given axes, and yields its answer; the
    // dialog and its state holder are gone afterwards.
    static QCoro::Task<std::optional<AxesConfiguration>> ask(QWidget *parent, ChartAxis leftAxis,
                                                             std::optional<ChartAxis> rightAxis);

private:
    void showState();

    ChartAxesConfigurationCubit *m_cubit = nullptr;
    std::map<ChartAxis, QRadioButton *> m_left;
    std::map<ChartAxis, QRadioButton *> m_right;
    QRadioButton *m_rightNone = nullptr;
    QButtonGroup *m_leftGroup = nullptr;
    QButtonGroup *m_rightGroup = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_apply = nullptr;
    std::optional<AxesConfiguration> m_answer;
};
