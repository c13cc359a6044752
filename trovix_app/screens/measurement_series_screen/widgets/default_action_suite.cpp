/*
 * Lays out a 2 x 2 grid of floating buttons with the main "select source" button at the bottom
 * right. When an upload callback is given, an upload button goes above the main button and a
 * select-all button to its left. The main button's spinner follows the bloc state through
 * updateFromState().
 */
#include "screens/measurement_series_screen/widgets/default_action_suite.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_bloc.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"

DefaultActionSuite::DefaultActionSuite(MeasurementSeriesBloc *bloc, Callback onSourceSelect,
                                       std::optional<Callback> onUpload, QWidget *parent)
    : ActionSuite(bloc, 2, 2, parent)
{
    setObjectName(QStringLiteral("defaultActionSuite"));
    if (onUpload) {
        addUploadButton(0, 1, onUpload);
        addSelectAllButton(1, 0);
    }
    FloatingActionButton *main = addButton(QStringLiteral("main"), 1, 1, FloatingActionButton::Size::regular,
                                           WorkspaceIcons::icon(WorkspaceIcons::download, Qt::white),
                                           ThemeConfig::lightTheme().primary,
                                           i18n::t(u"screens.measurementSeriesScreen.selectSource"));
    // The callback is copied into the lambda and checked at each click, so an empty callback makes
    // the button do nothing.
    connect(main, &QAbstractButton::clicked, this, [onSourceSelect]() {
        if (onSourceSelect) {
            onSourceSelect();
        }
    });
    updateFromState();
}

void DefaultActionSuite::updateFromState()
{
    updateUploadButton();
    if (!m_bloc) {
        return;
    }
    const MeasurementSeriesState &state = m_bloc->state();
    // The spinner shows only while the bloc is connecting and the series already has measurements.
    // With an empty series it stays off.
    button(QStringLiteral("main"))
        ->setBusy(state.dataProviderStatus == MeasurementSeriesDataProviderStatus::connecting
                      && !state.isMeasurementSeriesNullOrEmpty(),
                  Qt::white);
}
