#pragma once

#include "data/model/enum_names.h"

#include <QMetaType>
#include <QString>
#include <optional>

// Where the workspace's measurements come from.
enum class Source { serial, bluetooth, backend };

template<> struct EnumNames<Source>
{
    static constexpr std::array<std::u16string_view, 3> names {u"serial", u"bluetooth", u"backend"};
};

inline QString translationKey(Source source)
{
    switch (source) {
    case Source::serial:
        return QStringLiteral("common.serial");
    case Source::bluetooth:
        return QStringLiteral("common.bluetooth");
    case Source::backend:
        break;
    }
    return QStringLiteral("common.cloud");
}

// Icon theme name of the source (views use QIcon::fromTheme with a fallback of their own).
inline QString icon(Source source)
{
    switch (source) {
    case Source::serial:
        return QStringLiteral("network-wired");
    case Source::bluetooth:
        return QStringLiteral("bluetooth");
    case Source::backend:
        break;
    }
    return QStringLiteral("folder-cloud");
}

Q_DECLARE_METATYPE(Source)
Q_DECLARE_METATYPE(std::optional<Source>)
