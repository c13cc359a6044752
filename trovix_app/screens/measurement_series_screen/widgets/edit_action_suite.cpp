/*
 * Turns each press of the selection panel into an event on the measurement-series state holder, or
 * into a route push for the chart. Copy, merge and clear post their events at once. Edit and
 * delete first run a dialog in a detached coroutine. After the await, the coroutine checks that
 * the panel or the state holder still exists, because either can be destroyed while the dialog is
 * open. Every handler does nothing once the state holder is gone.
 */
#include "screens/measurement_series_screen/widgets/edit_action_suite.h"

#include "config/routing/measurement_log_chart_route_args.h"
#include "config/routing/router.h"
#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_bloc.h"
#include "screens/measurement_series_screen/widgets/measurement_edit_dialog.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "util/detached_task.h"
#include "util/logger.h"
#include "widgets/confirmation_dialog.h"

EditActionSuite::EditActionSuite(MeasurementSeriesBloc *bloc, AppRouter *router, QWidget *parent)
    : ActionSuite(bloc, 3, 4, parent)
    , m_router(router)
{
    setObjectName(QStringLiteral("editActionSuite"));
    // Icons are tinted with the theme's primary colour, except the chart icon, which is black on
    // the upload background.
    const QColor primary = ThemeConfig::lightTheme().primary;
    const auto small = FloatingActionButton::Size::small;

    FloatingActionButton *chart = addButton(
        QStringLiteral("showChart"), 0, 2, small, WorkspaceIcons::icon(WorkspaceIcons::chart, Qt::black),
        uploadBackground, i18n::t(u"screens.measurementSeriesScreen.showChart"));
    connect(chart, &QAbstractButton::clicked, this, &EditActionSuite::showChart);

    FloatingActionButton *copy
        = addButton(QStringLiteral("copy"), 1, 2, small, WorkspaceIcons::icon(WorkspaceIcons::copy, primary),
                    smallButtonBackground(), i18n::t(u"screens.measurementSeriesScreen.copyMeasurement"));
    connect(copy, &QAbstractButton::clicked, this, [this]() {
        if (m_bloc) {
            m_bloc->add(MeasurementSeriesEvents::MeasurementSelectionCopyToClipboard {});
        }
    });

    FloatingActionButton *merge = addButton(
        QStringLiteral("merge"), 2, 2, small, WorkspaceIcons::icon(WorkspaceIcons::merge, primary),
        smallButtonBackground(), i18n::t(u"screens.measurementSeriesScreen.mergeMeasurements"));
    connect(merge, &QAbstractButton::clicked, this, [this]() {
        if (m_bloc) {
            m_bloc->add(MeasurementSeriesEvents::MeasurementSelectionMerge {});
        }
    });

    FloatingActionButton *edit
        = addButton(QStringLiteral("edit"), 3, 0, small, WorkspaceIcons::icon(WorkspaceIcons::edit, primary),
                    smallButtonBackground(), i18n::t(u"screens.measurementSeriesScreen.editMeasurement"));
    connect(edit, &QAbstractButton::clicked, this, [this]() {
        if (m_bloc) {
            // The selection is read when the button is pressed and moved into the dialog, so
            // selection changes while the dialog is open do not change what it edits.
            runDetached(_showEditMeasurementDialog(m_bloc->state().selectedMeasurements()),
                        QStringLiteral("edit measurements"));
        }
    });

    FloatingActionButton *remove = addButton(
        QStringLiteral("delete"), 3, 1, small, WorkspaceIcons::icon(WorkspaceIcons::remove, primary),
        smallButtonBackground(), i18n::t(u"screens.measurementSeriesScreen.deleteMeasurement"));
    // There is no state-holder check here: the coroutine takes its own guarded copy of the holder
    // and checks it only after the answer.
    connect(remove, &QAbstractButton::clicked, this, [this]() {
        runDetached(_showSelectionDeleteConfirmationDialog(), QStringLiteral("delete confirmation"));
    });

    FloatingActionButton *clear = addButton(QStringLiteral("main"), 3, 2, FloatingActionButton::Size::regular,
                                            WorkspaceIcons::icon(WorkspaceIcons::close, Qt::white), primary,
                                            i18n::t(u"screens.measurementSeriesScreen.clearSelection"));
    connect(clear, &QAbstractButton::clicked, this, [this]() {
        if (m_bloc) {
            m_bloc->add(MeasurementSeriesEvents::MeasurementSelectionClear {});
        }
    });
}

void EditActionSuite::showChart()
{
    // With no router, for example when none was passed to the constructor, the chart button
    // silently does nothing.
    if (!m_bloc || !m_router) {
        return;
    }
    const MeasurementSeriesState &state = m_bloc->state();
    if (state.selectedMeasurementIds.isEmpty() || !state.measurementSeries) {
        return;
    }
    // Only the first selected id is charted. If no measurement of the series has that id, nothing
    // is pushed.
    const QString id = state.selectedMeasurementIds.first();
    for (const Measurement &measurement : std::as_const(state.measurementSeries->measurements)) {
        if (measurement.id == id) {
            // The id travels twice: as the route's "logId" parameter and inside the route
            // arguments, together with the matching measurement.
            MeasurementLogChartRouteArgs args {std::nullopt, id, measurement};
            m_router->push(
                PageRoute {RouteNames::measurementLogChart, {{QStringLiteral("logId"), id}}, args});
            return;
        }
    }
}

QCoro::Task<> EditActionSuite::_showEditMeasurementDialog(QList<Measurement> measurements)
{
    // The coroutine may resume after the panel is gone, so after the await only the guarded `self`
    // is used, never `this`.
    QPointer<EditActionSuite> self(this);
    const std::optional<MeasurementEditDialogResult> result
        = co_await MeasurementEditDialog::ask(window(), std::move(measurements));
    // A dismissed dialog yields no result and ends quietly, with no event and no signal.
    if (!result) {
        co_return;
    }
    if (!self || !self->m_bloc) {
        logWarning() << "Edit dropped: the panel is no longer shown";
        co_return;
    }
    // Each value is sent with its "changed" flag, so the holder can tell a field the user left
    // alone from one set to an empty value.
    self->m_bloc->add(MeasurementSeriesEvents::MeasurementSelectionEdit {
        result->additionalData, result->additionalDataChanged, result->partner, result->partnerChanged,
        result->image, result->imageChanged});
    // Emitted only after an accepted edit that actually reached the holder.
    Q_EMIT self->tableTaskFinished();
}

QCoro::Task<> EditActionSuite::_showSelectionDeleteConfirmationDialog()
{
    // Answered through the state holder: the panel may be rebuilt while the question is open.
    const QPointer<MeasurementSeriesBloc> bloc = m_bloc;
    const std::optional<bool> confirmed = co_await ConfirmationDialog::ask(
        window(), i18n::t(u"screens.measurementSeriesScreen.selectionDeleteConfirmationTitle"),
        i18n::t(u"screens.measurementSeriesScreen.selectionDeleteConfirmationContent"), std::nullopt,
        ConfirmationKind::deletion);
    // A dismissed dialog (no answer) is treated the same as answering no.
    if (!confirmed.value_or(false)) {
        co_return;
    }
    // The holder must be both alive and not closed; an event on a closed holder would not be
    // handled.
    if (!bloc || bloc->isClosed()) {
        logWarning() << "Deleting the selection dropped: the panel is no longer shown";
        co_return;
    }
    bloc->add(MeasurementSeriesEvents::MeasurementSelectionDelete {});
}
