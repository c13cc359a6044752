#pragma once

#include "data/model/measurement.h"
#include "screens/measurement_log_chart_screen/cubits/measurement_log_chart_cubit.h"
#include "screens/measurement_log_chart_screen/widgets/chart_popup_menu.h"

#include <QCoroTask>
#include <QWidget>

class AppRouter;
class ChartLegend;
class LogChartView;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

// The logs of one measurement over time, as up to two lines on two configurable axes, with a
// menu to configure the axes and to show or hide the legend.
class MeasurementLogChartScreen : public QWidget
{
    Q_OBJECT
public:
    // Takes over `cubit` and closes it when the screen goes.
    explicit MeasurementLogChartScreen(MeasurementLogChartCubit *cubit, QWidget *parent = nullptr);
    ~MeasurementLogChartScreen() override;

    // The screen of `measurement` with a state holder of its own (temperature left, moisture
    // right, legend shown).
    static MeasurementLogChartScreen *create(Measurement measurement, QWidget *parent = nullptr);

    // Registers the page of MeasurementLogChartRoute: it shows the measurement of the route's
    // MeasurementLogChartRouteArgs.
    static void registerRoute(AppRouter &router);

    MeasurementLogChartCubit *cubit() const { return m_cubit; }
    LogChartView *chartView() const { return m_chart; }
    ChartLegend *legend() const { return m_legend; }
    ChartPopupMenu *menu() const { return m_menu; }
    QScrollArea *scrollArea() const { return m_scroll; }
    QLabel *titleLabel() const { return m_title; }
    // The back arrow at the start of the app bar (null when the page is not over another one).
    QToolButton *backButton() const { return m_back; }

    // The width of the chart area for a window `windowWidth` wide whose chart view shows
    // `viewWidth` (the window's width when not given): the window's width less 256, but at least
    // 1000 where the view has room for it; a narrower view (a large scale on a small screen) gets
    // a chart as wide as itself, so both axes stay in sight without scrolling.
    static int chartWidthFor(int windowWidth, int viewWidth = -1);

    // Handles a chosen menu entry.
    void onMenuSelected(ChartPopupMenuAction action);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> configureAxes();
    void showState(bool animate);
    void retranslate();
    void layoutChart();

    MeasurementLogChartCubit *m_cubit = nullptr;
    QHBoxLayout *m_appBarLayout = nullptr;
    QToolButton *m_back = nullptr;
    QLabel *m_title = nullptr;
    ChartPopupMenu *m_menu = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_chartArea = nullptr;
    LogChartView *m_chart = nullptr;
    ChartLegend *m_legend = nullptr;
};
