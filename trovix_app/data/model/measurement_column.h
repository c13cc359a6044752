/*
 * Names the measurement table's columns. Each value maps by its integer position to a stored name
 * in EnumNames and to a translation key, so the enum, the names array and the keys array must keep
 * the same order and length.
 */
#pragma once

#include "data/model/enum_names.h"

// The columns of the measurement table that the user may show; stored by value name.
enum class MeasurementColumn {
    serialNumber,
    additionalData,
    start,
    end,
    calibration,
    sensor,
    partner,
    avgMoisture,
    avgTemperature,
    avgBulk,
    avgAtro,
    logCount,
    image,
};

template<> struct EnumNames<MeasurementColumn>
{
    // Entry i is the name of the column whose underlying value is i, so serialNumber is entry 0
    // and image is entry 12.
    static constexpr std::array<std::u16string_view, 13> names {
        u"serialNumber", u"additionalData", u"start",   u"end",     u"calibration", u"sensor", u"partner",
        u"avgMoisture",  u"avgTemperature", u"avgBulk", u"avgAtro", u"logCount",    u"image",
    };
};

inline QString translationKey(MeasurementColumn column)
{
    static constexpr std::array<std::u16string_view, 13> keys {
        u"screens.measurementSeriesScreen.sn",
        u"screens.measurementSeriesScreen.additionalData",
        u"screens.measurementSeriesScreen.start",
        u"screens.measurementSeriesScreen.end",
        u"screens.measurementSeriesScreen.calibration",
        u"screens.measurementSeriesScreen.sensor",
        u"screens.measurementSeriesScreen.partner",
        u"screens.measurementSeriesScreen.avgMoisture",
        u"screens.measurementSeriesScreen.avgTemperature",
        u"screens.measurementSeriesScreen.avgBulk",
        u"screens.measurementSeriesScreen.avgAtro",
        u"screens.measurementSeriesScreen.logCount",
        u"screens.measurementSeriesScreen.image",
    };
    // at() throws std::out_of_range for a value outside the thirteen columns instead of reading
    // past the array.
    return detail::toQString(keys.at(static_cast<std::size_t>(column)));
}
