/*
 * Three sort directions and their stored names, which follow the enum's declaration order.
 */
#pragma once

#include "data/model/enum_names.h"

enum class SortDirection { ascending, descending, none };

template<> struct EnumNames<SortDirection>
{
    static constexpr std::array<std::u16string_view, 3> names {u"ascending", u"descending", u"none"};
};
