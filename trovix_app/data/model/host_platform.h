#pragma once

#include "data/model/enum_names.h"

// The platform the build runs on (kept in Environment).
enum class HostPlatform { windows };

template<> struct EnumNames<HostPlatform>
{
    static constexpr std::array<std::u16string_view, 1> names {u"windows"};
};
