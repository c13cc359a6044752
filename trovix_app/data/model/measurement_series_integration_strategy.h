#pragma once

#include "data/model/enum_names.h"

// How a newly received series joins the working one.
enum class MeasurementSeriesIntegrationStrategy { replace, merge };

template<> struct EnumNames<MeasurementSeriesIntegrationStrategy>
{
    static constexpr std::array<std::u16string_view, 2> names {u"replace", u"merge"};
};

inline QString translationKey(MeasurementSeriesIntegrationStrategy strategy)
{
    return strategy == MeasurementSeriesIntegrationStrategy::replace ? QStringLiteral("common.replace")
                                                                     : QStringLiteral("common.merge");
}

// Icon theme name of the choice (views use QIcon::fromTheme with a fallback of their own).
inline QString icon(MeasurementSeriesIntegrationStrategy strategy)
{
    return strategy == MeasurementSeriesIntegrationStrategy::replace ? QStringLiteral("edit-find-replace")
                                                                     : QStringLiteral("list-add");
}
