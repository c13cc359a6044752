#pragma once

#include "screens/measurement_series_screen/blocs/measurement_series_bloc/measurement_series_bloc.h"
#include "screens/measurement_series_screen/widgets/floating_action_button.h"

#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;

// A panel of floating buttons in the bottom right corner of the workspace: a grid whose columns
// are as wide as their widest button, 8 px between buttons, the regular-size main button in
// the bottom right cell and small buttons above it or to its left. The panel follows the
// state holder's states for its busy indicators.
class ActionSuite : public QWidget
{
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    static inline const QColor uploadBackground {225, 233, 148};

    ActionSuite(MeasurementSeriesBloc *bloc, int columns, int rows, QWidget *parent = nullptr);

    MeasurementSeriesBloc *bloc() const { return m_bloc; }
    // The button of a name ("upload", "selectAll", "main", "loadAllManualLogs", ...), or null.
    FloatingActionButton *button(const QString &name) const { return m_buttons.value(name); }
    QStringList buttonNames() const { return m_buttons.keys(); }
    // Row and column of a button in the grid.
    std::optional<QPoint> cellOf(const QString &name) const;
    int columnCount() const { return m_columns; }
    int rowCount() const { return m_rows; }
    // Lays every button out in one row, in the reading order of the grid (the main button
    // stays last, at the right), so that a tall panel fits a short window. `cellOf` keeps
    // naming the cells of the grid.
    void setInOneRow(bool inOneRow);
    bool isInOneRow() const { return m_inOneRow; }

    // Reads the current state (busy indicators).
    virtual void updateFromState() = 0;

Q_SIGNALS:
    // Work on the table's rows was carried out from the panel (an edit): the keyboard goes back
    // to the table.
    void tableTaskFinished();

protected:
    FloatingActionButton *addButton(const QString &name, int row, int column, FloatingActionButton::Size size,
                                    const QIcon &icon, const QColor &background, const QString &toolTip);
    // The shared upload button: presses call `onUpload` unless an upload runs or none is given.
    FloatingActionButton *addUploadButton(int row, int column, std::optional<Callback> onUpload);
    // The shared select-all button.
    FloatingActionButton *addSelectAllButton(int row, int column);
    void updateUploadButton();

    QPointer<MeasurementSeriesBloc> m_bloc;

private:
    void placeButtons();

    QGridLayout *m_grid = nullptr;
    int m_columns;
    int m_rows;
    bool m_inOneRow = false;
    QHash<QString, FloatingActionButton *> m_buttons;
    QHash<QString, QPoint> m_cells;
};

// The colour of the small buttons and their icons.
QColor smallButtonBackground();
