#pragma once

#include "util/state_holder.h"

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class MeasurementSeriesRepository;

struct SerialSourceState
{
    // The baud rate used last, once it has been read.
    std::optional<int> baudRate;

    SerialSourceState copyWith(std::optional<std::function<std::optional<int>()>> baudRate
                               = std::nullopt) const
    {
        return SerialSourceState {baudRate ? (*baudRate)() : this->baudRate};
    }
};

// The state holder of the serial source dialog: reads the last used baud rate so that the
// dialog can preselect it. Made by the dialog's opener for one opening and closed with it.
class SerialSourceCubit : public Cubit<SerialSourceState>
{
    Q_OBJECT
public:
    // Looks up the MeasurementSeriesRepository in the ServiceLocator.
    explicit SerialSourceCubit(QObject *parent = nullptr);
    SerialSourceCubit(std::shared_ptr<MeasurementSeriesRepository> repository, QObject *parent = nullptr);

    // Publishes the stored rate; publishes nothing when none is stored.
    QCoro::Task<> loadLastUsedBaudRate();

private:
    std::shared_ptr<MeasurementSeriesRepository> m_repository;
};
