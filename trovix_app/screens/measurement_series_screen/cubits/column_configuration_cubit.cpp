/*
 * Builds each new column selection from the current one. A toggle copies the list it concerns,
 * adds or removes the column, and publishes a new state in which the other list is unchanged.
 */
#include "screens/measurement_series_screen/cubits/column_configuration_cubit.h"

namespace {
// The list is taken by value, so the state's own list is never changed in place. For example,
// toggling 3 on in [1,2] gives [1,2,3], and toggling 2 off gives [1].
template<typename T> QList<T> toggled(QList<T> list, T value, bool on)
{
    if (on) {
        // Ticking a column that is already there must not show it twice.
        if (!list.contains(value)) {
            list.append(value);
        }
    } else {
        list.removeAll(value);
    }
    return list;
}
} // namespace

ColumnConfigurationCubit::ColumnConfigurationCubit(QList<MeasurementColumn> selectedColumns,
                                                   QList<MeasurementLogColumn> selectedLogColumns,
                                                   QObject *parent)
    : Cubit({std::move(selectedColumns), std::move(selectedLogColumns)}, parent)
{ }

void ColumnConfigurationCubit::toggleColumn(MeasurementColumn column, bool on)
{
    emitState(state().copyWith(toggled(state().selectedColumns, column, on)));
}

void ColumnConfigurationCubit::toggleLogColumn(MeasurementLogColumn column, bool on)
{
    emitState(state().copyWith(std::nullopt, toggled(state().selectedLogColumns, column, on)));
}
