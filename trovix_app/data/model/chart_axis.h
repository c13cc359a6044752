/*
 * Lists the quantities a chart axis can show, with their stored names, translation keys and Qt
 * meta-type registration.
 */
#pragma once

#include "data/model/enum_names.h"
#include <QMetaType>
#include <optional>

// The quantities a chart axis can show.
enum class ChartAxis { temperature, moisture, bulk, atro };

template<> struct EnumNames<ChartAxis>
{
    static constexpr std::array<std::u16string_view, 4> names {u"temperature", u"moisture", u"bulk", u"atro"};
};

inline QString translationKey(ChartAxis axis)
{
    // The key is the dialog prefix plus the stored name, for example ending in "moisture".
    return QStringLiteral("dialogs.chartAxesConfigurationDialog.") + enumName(axis);
}

Q_DECLARE_METATYPE(ChartAxis)
Q_DECLARE_METATYPE(std::optional<ChartAxis>)
