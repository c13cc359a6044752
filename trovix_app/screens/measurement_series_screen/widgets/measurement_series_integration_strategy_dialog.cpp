/*
 * Builds a choice dialog offering one choice per integration strategy from the build environment,
 * in that order. result() passes the same list to chosenOf, so the choices and the strategies stay
 * in step. ask creates the dialog and awaits the strategy, or no strategy.
 */
#include "screens/measurement_series_screen/widgets/measurement_series_integration_strategy_dialog.h"

#include "config/theme/theme_config.h"
#include "env.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "widgets/dialog_await.h"

MeasurementSeriesIntegrationStrategyDialog::MeasurementSeriesIntegrationStrategyDialog(QWidget *parent)
    : ChoiceDialog(i18n::t(u"dialogs.measurementSeriesIntegrationStrategyDialog.title"),
                   i18n::t(u"dialogs.measurementSeriesIntegrationStrategyDialog.subtitle"), parent)
    , m_strategies(env().integrationStrategies)
{
    setObjectName(QStringLiteral("measurementSeriesIntegrationStrategyDialog"));
    // Choices are added in the order of m_strategies, the list that result() later hands to
    // chosenOf.
    for (MeasurementSeriesIntegrationStrategy strategy : m_strategies) {
        // Only replace gets its own icon; every other strategy shows the merge icon.
        const QString &asset = strategy == MeasurementSeriesIntegrationStrategy::replace
            ? WorkspaceIcons::replace
            : WorkspaceIcons::merge;
        // Icons are always tinted with the light theme's primary color.
        addChoice(WorkspaceIcons::icon(asset, ThemeConfig::lightTheme().primary),
                  i18n::t(translationKey(strategy)));
    }
}

std::optional<MeasurementSeriesIntegrationStrategy> MeasurementSeriesIntegrationStrategyDialog::result() const
{
    return chosenOf(m_strategies);
}

QCoro::Task<std::optional<MeasurementSeriesIntegrationStrategy>>
MeasurementSeriesIntegrationStrategyDialog::ask(QWidget *parent)
{
    co_return co_await openAndTake(new MeasurementSeriesIntegrationStrategyDialog(parent),
                                   &MeasurementSeriesIntegrationStrategyDialog::result);
}
