#pragma once

#include "data/model/enum_names.h"

#include <QString>

// Parity of a serial port; the value's position is the serial library's parity code.
enum class SerialPortParity { none, odd, even, mark, space };

template<> struct EnumNames<SerialPortParity>
{
    static constexpr std::array<std::u16string_view, 5> names {u"none", u"odd", u"even", u"mark", u"space"};
};

inline QString translationKey(SerialPortParity parity)
{
    static constexpr std::array<const char *, 5> keys {
        "widgets.serialSourceForm.parityNone",  "widgets.serialSourceForm.parityOdd",
        "widgets.serialSourceForm.parityEven",  "widgets.serialSourceForm.parityMark",
        "widgets.serialSourceForm.paritySpace",
    };
    return QString::fromLatin1(keys.at(static_cast<std::size_t>(parity)));
}

// Flow control of a serial port; the value's position is the serial library's code.
enum class SerialPortFlowControl { none, xonXoff, rtsCts, dtrDsr };

template<> struct EnumNames<SerialPortFlowControl>
{
    static constexpr std::array<std::u16string_view, 4> names {u"none", u"xonXoff", u"rtsCts", u"dtrDsr"};
};

inline QString translationKey(SerialPortFlowControl flowControl)
{
    static constexpr std::array<const char *, 4> keys {
        "widgets.serialSourceForm.flowControlNone",
        "widgets.serialSourceForm.flowControlXonXoff",
        "widgets.serialSourceForm.flowControlRtsCts",
        "widgets.serialSourceForm.flowControlDtrDsr",
    };
    return QString::fromLatin1(keys.at(static_cast<std::size_t>(flowControl)));
}

// What the serial source needs to connect; `connect` applies the values unchanged.
struct SerialConnectionConfiguration
{
    QString serialLine; // the port name
    int baudRate = 9600;
    int stopBits = 1;
    int dataBits = 8;
    SerialPortParity parity = SerialPortParity::none;
    SerialPortFlowControl flowControl = SerialPortFlowControl::none;

    bool operator==(const SerialConnectionConfiguration &) const = default;
};
