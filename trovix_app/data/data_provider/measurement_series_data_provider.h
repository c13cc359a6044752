#pragma once

#include "data/model/device_command.h"
#include "data/model/measurement_series.h"
#include "data/model/measurement_series_data_provider_status.h"

#include <QCoroTask>
#include <QObject>

// A source of measurement series: the meter over a serial port or Bluetooth LE, or the cloud.
// Its three streams are signals; listeners that must receive them asynchronously connect with
// Qt::QueuedConnection. Nothing is replayed to later listeners.
//
// connect()/disconnect() hide QObject's members of the same name inside this hierarchy: use
// QObject::connect / QObject::disconnect there.
class MeasurementSeriesDataProvider : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<> connect() = 0;
    virtual QCoro::Task<> disconnect() = 0;
    virtual QCoro::Task<> sendCommand(DeviceCommand command) = 0;

Q_SIGNALS:
    // The series answered to commands.
    void dataStream(const MeasurementSeries &series);
    // The series that the source sent on its own.
    void onlineDataStream(const MeasurementSeries &series);
    void statusStream(MeasurementSeriesDataProviderStatus status);
    // While an answer is received: how many of its measurements have arrived so far (at most a
    // few times a second).
    void receivedMeasurementsStream(int count);
};
