#pragma once

#include "data/model/enum_names.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <optional>

// The meter's commands. A command goes out as its characters alone, with no line end; the
// transports add their own framing.
enum class DeviceCommand {
    loadLastManualLog,
    loadLastAutomaticLog,
    loadAllManualLogs,
    loadAllAutomaticLogs,
    deleteManualLogs,
    deleteAutomaticLogs,
    confirmation, // acknowledges a received block
    repeat, // asks for a block again (sent by no operation)
};

template<> struct EnumNames<DeviceCommand>
{
    static constexpr std::array<std::u16string_view, 8> names {
        u"loadLastManualLog", u"loadLastAutomaticLog", u"loadAllManualLogs", u"loadAllAutomaticLogs",
        u"deleteManualLogs",  u"deleteAutomaticLogs",  u"confirmation",      u"repeat",
    };
};

namespace detail {
struct DeviceCommandInfo
{
    const char *command;
    bool expectsAnswer;
};
inline constexpr std::array<DeviceCommandInfo, 8> deviceCommandInfo {{
    {"&l", true},
    {"&L", true},
    {"&s", true},
    {"&S", true},
    {"&c", false},
    {"&C", false},
    {"&=", true},
    {"&#", true},
}};
} // namespace detail

// The text sent to the meter ("&s").
inline QString command(DeviceCommand value)
{
    return QString::fromLatin1(detail::deviceCommandInfo.at(static_cast<std::size_t>(value)).command);
}

// The command's bytes on the wire, one byte per character.
inline QByteArray commandBytes(DeviceCommand value)
{
    return QByteArray(detail::deviceCommandInfo.at(static_cast<std::size_t>(value)).command);
}

inline bool expectsAnswer(DeviceCommand value)
{
    return detail::deviceCommandInfo.at(static_cast<std::size_t>(value)).expectsAnswer;
}

Q_DECLARE_METATYPE(DeviceCommand)
Q_DECLARE_METATYPE(std::optional<DeviceCommand>)
