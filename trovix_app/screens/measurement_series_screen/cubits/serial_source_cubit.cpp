/*
 * Builds the serial source dialog's state holder around a MeasurementSeriesRepository and reads
 * the stored last used baud rate into its state. A missing rate, or a holder destroyed during the
 * read, leaves the state as it is.
 */
#include "screens/measurement_series_screen/cubits/serial_source_cubit.h"

#include "data/repository/measurement_series_repository.h"
#include "service_locator.h"

SerialSourceCubit::SerialSourceCubit(QObject *parent)
    : SerialSourceCubit(locator<MeasurementSeriesRepository>(), parent)
{ }

SerialSourceCubit::SerialSourceCubit(std::shared_ptr<MeasurementSeriesRepository> repository, QObject *parent)
    : Cubit<SerialSourceState>(SerialSourceState {}, parent)
    , m_repository(std::move(repository))
{ }

QCoro::Task<> SerialSourceCubit::loadLastUsedBaudRate()
{
    QPointer<SerialSourceCubit> self(this);
    // The local copy keeps the repository alive across the await, even if the cubit is destroyed
    // while the read runs.
    const std::shared_ptr<MeasurementSeriesRepository> repository = m_repository;
    const std::optional<int> rate = co_await repository->getStoredLastUsedBaudRate();
    if (!self || !rate) {
        co_return;
    }
    emitState(state().copyWith([rate]() { return rate; }));
}
