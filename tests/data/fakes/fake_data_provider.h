#pragma once

#include "data/data_provider/measurement_series_data_provider.h"
#include "data/fakes/gate.h"

#include <QList>

// A measurement source driven by the test: it publishes what the test tells it and records the
// operations it was asked for. connect() waits at `connectGate`.
class FakeDataProvider : public MeasurementSeriesDataProvider
{
public:
    explicit FakeDataProvider(QString name, bool *destroyed = nullptr)
        : name(std::move(name))
        , m_destroyed(destroyed)
    { }
    ~FakeDataProvider() override
    {
        if (m_destroyed) {
            *m_destroyed = true;
        }
    }

    QCoro::Task<> connect() override
    {
        calls.append(QStringLiteral("connect"));
        co_await connectGate.wait();
    }
    QCoro::Task<> disconnect() override
    {
        calls.append(QStringLiteral("disconnect"));
        co_return;
    }
    QCoro::Task<> sendCommand(DeviceCommand command) override
    {
        calls.append(QStringLiteral("send ") + enumName(command));
        co_return;
    }

    void publishStatus(MeasurementSeriesDataProviderStatus status) { Q_EMIT statusStream(status); }
    void publishSeries(const MeasurementSeries &series) { Q_EMIT dataStream(series); }
    void publishOnline(const MeasurementSeries &series) { Q_EMIT onlineDataStream(series); }

    QString name;
    QStringList calls;
    Gate connectGate {true};

private:
    bool *m_destroyed;
};
