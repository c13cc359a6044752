#pragma once

#include "screens/measurement_log_chart_screen/model/log_chart_model.h"

#include <QWidget>

#include <vector>

// The legend box over the chart: one row per shown axis, a dot of the axis' colour and its name.
class ChartLegend : public QWidget
{
    Q_OBJECT
public:
    explicit ChartLegend(QWidget *parent = nullptr);

    void setRows(std::vector<LogChart::LegendRow> rows);
    const std::vector<LogChart::LegendRow> &rows() const { return m_rows; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<LogChart::LegendRow> m_rows;
};
