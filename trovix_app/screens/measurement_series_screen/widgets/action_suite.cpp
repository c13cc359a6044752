/*
 * Builds the shared floating-button panel. Each button is stored under a name together with its
 * grid cell, so the layout can be rebuilt from those two hashes in either grid or one-row form.
 * Subclasses add buttons through addButton, addUploadButton and addSelectAllButton, and implement
 * updateFromState, which the constructor connects to the state holder's stateChanged. The upload
 * and select-all buttons read from and send events to the state holder directly.
 * updateUploadButton turns the uploading status into the upload button's busy indicator.
 */
#include "screens/measurement_series_screen/widgets/action_suite.h"

#include "config/theme/color_config.h"
#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_bloc.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"

#include <QGridLayout>

#include <algorithm>

QColor smallButtonBackground()
{
    return ColorConfig::navigationColor;
}

ActionSuite::ActionSuite(MeasurementSeriesBloc *bloc, int columns, int rows, QWidget *parent)
    : QWidget(parent)
    , m_bloc(bloc)
    , m_columns(columns)
    , m_rows(rows)
{
    // Translucent, so only the buttons paint and the workspace stays visible around them.
    setAttribute(Qt::WA_TranslucentBackground);
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    // 8 px between the discs: a button keeps 2 px of shadow room left and right of its disc,
    // 1 px above and 5 px below it.
    m_grid->setHorizontalSpacing(8 - 2 - 2);
    m_grid->setVerticalSpacing(8 - 1 - 5);
    // Without a state holder the panel never hears about new states. m_bloc is a QPointer and can
    // also become null later, so every button handler checks it again.
    if (m_bloc) {
        connect(m_bloc, &StateHolder::stateChanged, this, &ActionSuite::updateFromState);
    }
}

// The check comes first because QHash::value would return a default QPoint(0, 0), which looks the
// same as the top-left cell.
std::optional<QPoint> ActionSuite::cellOf(const QString &name) const
{
    if (!m_cells.contains(name)) {
        return std::nullopt;
    }
    return m_cells.value(name);
}

void ActionSuite::setInOneRow(bool inOneRow)
{
    // Skips the relayout when the mode does not change.
    if (inOneRow == m_inOneRow) {
        return;
    }
    m_inOneRow = inOneRow;
    placeButtons();
}

// Rebuilds the whole grid: it sorts the names into reading order, removes every button, then adds
// each one back at its stored cell or, in one-row mode, at row 0 in consecutive columns. Example
// with the backend panel, upload (row 0, col 1), selectAll (1, 0) and main (1, 1): in one row they
// become columns 0, 1 and 2, so main stays last.
void ActionSuite::placeButtons()
{
    QList<QString> names = m_buttons.keys();
    // Cells are stored as QPoint(column, row), so y() is the row and x() is the column.
    std::sort(names.begin(), names.end(), [this](const QString &a, const QString &b) {
        const QPoint ca = m_cells.value(a);
        const QPoint cb = m_cells.value(b);
        return ca.y() != cb.y() ? ca.y() < cb.y() : ca.x() < cb.x();
    });
    for (const QString &name : std::as_const(names)) {
        // removeWidget only takes the buttons out of the layout; they stay children of the panel
        // and are placed again below.
        m_grid->removeWidget(m_buttons.value(name));
    }
    int index = 0;
    for (const QString &name : std::as_const(names)) {
        const QPoint cell = m_cells.value(name);
        m_grid->addWidget(m_buttons.value(name), m_inOneRow ? 0 : cell.y(), m_inOneRow ? index : cell.x(),
                          Qt::AlignCenter);
        ++index;
    }
    m_grid->invalidate();
}

// The cell is stored even in one-row mode, so the grid position comes back when the mode is
// switched off. In one-row mode the whole row is rebuilt, because the new button can fall anywhere
// in reading order.
FloatingActionButton *ActionSuite::addButton(const QString &name, int row, int column,
                                             FloatingActionButton::Size size, const QIcon &icon,
                                             const QColor &background, const QString &toolTip)
{
    auto *button = new FloatingActionButton(size, icon, background, toolTip, this);
    button->setObjectName(name);
    m_buttons.insert(name, button);
    m_cells.insert(name, QPoint(column, row));
    if (m_inOneRow) {
        placeButtons();
    } else {
        m_grid->addWidget(button, row, column, Qt::AlignCenter);
    }
    return button;
}

FloatingActionButton *ActionSuite::addUploadButton(int row, int column, std::optional<Callback> onUpload)
{
    FloatingActionButton *upload
        = addButton(QStringLiteral("upload"), row, column, FloatingActionButton::Size::small,
                    WorkspaceIcons::icon(WorkspaceIcons::upload, Qt::black), uploadBackground,
                    i18n::t(u"screens.measurementSeriesScreen.uploadLogs"));
    // onUpload is captured by value. A press does nothing without a state holder, while an upload
    // is running, or when no callback was given.
    connect(upload, &QAbstractButton::clicked, this, [this, onUpload]() {
        if (!m_bloc || m_bloc->state().backendUploadStatus == BackendUploadStatus::uploading || !onUpload) {
            return;
        }
        (*onUpload)();
    });
    return upload;
}

FloatingActionButton *ActionSuite::addSelectAllButton(int row, int column)
{
    FloatingActionButton *selectAll
        = addButton(QStringLiteral("selectAll"), row, column, FloatingActionButton::Size::small,
                    WorkspaceIcons::icon(WorkspaceIcons::checklist, ThemeConfig::lightTheme().primary),
                    smallButtonBackground(), i18n::t(u"screens.measurementSeriesScreen.selectAll"));
    connect(selectAll, &QAbstractButton::clicked, this, [this]() {
        if (m_bloc) {
            m_bloc->add(MeasurementSeriesEvents::MeasurementSelectAll {});
        }
    });
    return selectAll;
}

void ActionSuite::updateUploadButton()
{
    // The button is looked up by name, so a panel without an upload button is skipped.
    if (FloatingActionButton *upload = button(QStringLiteral("upload"))) {
        upload->setBusy(m_bloc && m_bloc->state().backendUploadStatus == BackendUploadStatus::uploading,
                        Qt::black);
    }
}
