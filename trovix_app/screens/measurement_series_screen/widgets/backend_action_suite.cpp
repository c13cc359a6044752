/*
 * Builds the 2×2 panel shown while the cloud source is connected: upload at the top right,
 * select-all at the bottom left, and the regular-size source button in the bottom right cell. Its
 * only reaction to new states is the upload button's busy indicator.
 */
#include "screens/measurement_series_screen/widgets/backend_action_suite.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"

BackendActionSuite::BackendActionSuite(MeasurementSeriesBloc *bloc, Callback onSourceSelect,
                                       std::optional<Callback> onUpload, QWidget *parent)
    : ActionSuite(bloc, 2, 2, parent)
{
    setObjectName(QStringLiteral("backendActionSuite"));
    addUploadButton(0, 1, onUpload);
    addSelectAllButton(1, 0);
    FloatingActionButton *main
        = addButton(QStringLiteral("main"), 1, 1, FloatingActionButton::Size::regular,
                    WorkspaceIcons::icon(WorkspaceIcons::cloud, Qt::white), ThemeConfig::lightTheme().primary,
                    i18n::t(u"screens.measurementSeriesScreen.selectSource"));
    // An empty onSourceSelect leaves the main button without effect.
    connect(main, &QAbstractButton::clicked, this, [onSourceSelect]() {
        if (onSourceSelect) {
            onSourceSelect();
        }
    });
    // Sets the busy indicator now, because stateChanged only reports states that come later.
    updateFromState();
}

void BackendActionSuite::updateFromState()
{
    updateUploadButton();
}
