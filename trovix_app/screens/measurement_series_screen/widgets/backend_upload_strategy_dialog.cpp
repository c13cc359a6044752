/*
 * Offers one choice per entry of `strategies`, in that order. Each choice shows the create-new or
 * update-existing icon tinted with the light theme's primary colour. `ask` opens the dialog and
 * answers the strategy picked, or nothing.
 */
#include "screens/measurement_series_screen/widgets/backend_upload_strategy_dialog.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "widgets/dialog_await.h"

BackendUploadStrategyDialog::BackendUploadStrategyDialog(QWidget *parent)
    : ChoiceDialog(i18n::t(u"dialogs.measurementSeriesIntegrationStrategyDialog.title"),
                   i18n::t(u"dialogs.measurementSeriesIntegrationStrategyDialog.subtitle"), parent)
{
    setObjectName(QStringLiteral("backendUploadStrategyDialog"));
    for (BackendUploadStrategy strategy : strategies) {
        // Every strategy other than createNew gets the update-existing icon.
        const QString &asset = strategy == BackendUploadStrategy::createNew ? WorkspaceIcons::createNew
                                                                            : WorkspaceIcons::updateExisting;
        addChoice(WorkspaceIcons::icon(asset, ThemeConfig::lightTheme().primary),
                  i18n::t(translationKey(strategy)));
    }
}

std::optional<BackendUploadStrategy> BackendUploadStrategyDialog::result() const
{
    // The choices were added in the order of this same array, so the two must stay in step.
    return chosenOf(strategies);
}

QCoro::Task<std::optional<BackendUploadStrategy>> BackendUploadStrategyDialog::ask(QWidget *parent)
{
    co_return co_await openAndTake(new BackendUploadStrategyDialog(parent),
                                   &BackendUploadStrategyDialog::result);
}
