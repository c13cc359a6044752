#include "screens/measurement_series_screen/widgets/backend_upload_strategy_dialog.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "widgets/dialog_await.h"

#include <QPointer>

BackendUploadStrategyDialog::BackendUploadStrategyDialog(QWidget *parent)
    : ChoiceDialog(i18n::t(u"dialogs.measurementSeriesIntegrationStrategyDialog.title"),
                   i18n::t(u"dialogs.measurementSeriesIntegrationStrategyDialog.subtitle"), parent)
{
    setObjectName(QStringLiteral("backendUploadStrategyDialog"));
    for (BackendUploadStrategy strategy : strategies) {
        const QString &asset = strategy == BackendUploadStrategy::createNew ? WorkspaceIcons::createNew
                                                                            : WorkspaceIcons::updateExisting;
        addChoice(WorkspaceIcons::icon(asset, ThemeConfig::lightTheme().primary),
                  i18n::t(translationKey(strategy)));
    }
}

std::optional<BackendUploadStrategy> BackendUploadStrategyDialog::result() const
{
    const std::optional<int> index = chosenIndex();
    if (!index) {
        return std::nullopt;
    }
    return strategies.at(std::size_t(*index));
}

QCoro::Task<std::optional<BackendUploadStrategy>> BackendUploadStrategyDialog::ask(QWidget *parent)
{
    QPointer<BackendUploadStrategyDialog> dialog = new BackendUploadStrategyDialog(parent);
    co_await openAndWait(dialog.data());
    if (!dialog) {
        co_return std::nullopt;
    }
    const auto answer = dialog->result();
    delete dialog.data();
    co_return answer;
}
