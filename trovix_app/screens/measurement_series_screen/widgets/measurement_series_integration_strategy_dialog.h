#pragma once

#include "data/model/measurement_series_integration_strategy.h"
#include "screens/measurement_series_screen/widgets/choice_dialog.h"

#include <QCoroTask>

#include <optional>
#include <vector>

// Asks whether incoming measurements replace the loaded ones or are merged with them; offers
// the strategies of the build configuration, in its order.
class MeasurementSeriesIntegrationStrategyDialog : public ChoiceDialog
{
    Q_OBJECT
public:
    explicit MeasurementSeriesIntegrationStrategyDialog(QWidget *parent = nullptr);

    const std::vector<MeasurementSeriesIntegrationStrategy> &strategies() const { return m_strategies; }
    std::optional<MeasurementSeriesIntegrationStrategy> result() const;

    static QCoro::Task<std::optional<MeasurementSeriesIntegrationStrategy>> ask(QWidget *parent);

private:
    std::vector<MeasurementSeriesIntegrationStrategy> m_strategies;
};
