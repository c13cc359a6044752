/*
 * Names the log row columns by position in EnumNames and maps each one to a translation key. The
 * enum and both arrays must keep the same order.
 */
#pragma once

#include "data/model/enum_names.h"

// The columns of the log rows; stored by value name.
enum class MeasurementLogColumn { pos, time, moisture, temperature, bulk, atro };

template<> struct EnumNames<MeasurementLogColumn>
{
    static constexpr std::array<std::u16string_view, 6> names {u"pos",         u"time", u"moisture",
                                                               u"temperature", u"bulk", u"atro"};
};

inline QString translationKey(MeasurementLogColumn column)
{
    static constexpr std::array<std::u16string_view, 6> keys {
        u"screens.measurementSeriesScreen.pos",
        u"common.time",
        u"common.moisture",
        u"common.temperature",
        u"screens.measurementSeriesScreen.bulk",
        u"screens.measurementSeriesScreen.atro",
    };
    // at() throws std::out_of_range for a value beyond the six columns. The time, moisture and
    // temperature columns use common keys rather than screen keys.
    return detail::toQString(keys.at(static_cast<std::size_t>(column)));
}
