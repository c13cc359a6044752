#pragma once

#include "data/model/measurement_column.h"
#include "data/model/measurement_log_column.h"
#include "util/state_holder.h"

#include <QList>

#include <optional>

// The columns ticked in the column dialog, in the order in which they were ticked.
struct ColumnConfigurationState
{
    QList<MeasurementColumn> selectedColumns;
    QList<MeasurementLogColumn> selectedLogColumns;

    ColumnConfigurationState copyWith(std::optional<QList<MeasurementColumn>> columns = std::nullopt,
                                      std::optional<QList<MeasurementLogColumn>> logColumns
                                      = std::nullopt) const
    {
        return {columns ? *columns : selectedColumns, logColumns ? *logColumns : selectedLogColumns};
    }

    bool operator==(const ColumnConfigurationState &) const = default;
};

// State of one opening of the column dialog; created with the table's current columns and
// closed with the dialog.
class ColumnConfigurationCubit : public Cubit<ColumnConfigurationState>
{
    Q_OBJECT
public:
    ColumnConfigurationCubit(QList<MeasurementColumn> selectedColumns,
                             QList<MeasurementLogColumn> selectedLogColumns, QObject *parent = nullptr);

    // On: the column goes to the end of the list (once); off: it leaves the list.
    void toggleColumn(MeasurementColumn column, bool on);
    void toggleLogColumn(MeasurementLogColumn column, bool on);
};
