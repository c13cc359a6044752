#pragma once

#include "screens/measurement_series_screen/widgets/action_suite.h"

#include <QCoroTask>

class AppRouter;

// The panel while measurements are selected: chart, copy, merge, edit, delete and, as the main
// button, clearing the selection.
class EditActionSuite : public ActionSuite
{
    Q_OBJECT
public:
    // `router` opens the chart (none: the chart button does nothing).
    EditActionSuite(MeasurementSeriesBloc *bloc, AppRouter *router, QWidget *parent = nullptr);

    void updateFromState() override { }

private:
    void showChart();
    QCoro::Task<> _showEditMeasurementDialog(QList<Measurement> measurements);
    QCoro::Task<> _showSelectionDeleteConfirmationDialog();

    QPointer<AppRouter> m_router;
};
