#pragma once

#include "data/model/enum_names.h"

#include <QMetaType>
#include <optional>

// Progress of a measurement source: the transports set the connection states, the command
// engine the execution states.
enum class MeasurementSeriesDataProviderStatus {
    initial,
    connecting,
    connectionFailed,
    connected,
    executing,
    executionFailed,
    executionSucceeded,
    unexpectedDisconnect,
    commandTimeout,
};

template<> struct EnumNames<MeasurementSeriesDataProviderStatus>
{
    static constexpr std::array<std::u16string_view, 9> names {
        u"initial",         u"connecting",         u"connectionFailed",     u"connected",      u"executing",
        u"executionFailed", u"executionSucceeded", u"unexpectedDisconnect", u"commandTimeout",
    };
};

Q_DECLARE_METATYPE(MeasurementSeriesDataProviderStatus)

Q_DECLARE_METATYPE(std::optional<MeasurementSeriesDataProviderStatus>)
