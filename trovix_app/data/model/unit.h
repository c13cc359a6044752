#pragma once

#include "data/model/enum_names.h"

#include <QString>
#include <QStringView>

#include <QMetaType>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The unit of a measured value. `label` is how a unit is shown, stored and sent;
// `alternativeLabel` is a second text accepted when reading device values.
// One byte: a log holds four of them.
enum class Unit : std::uint8_t {
    degreeCelsius,
    degreeFahrenheit,
    percent,
    kgPerCubicMeter,
    gPerCubicMeter,
    kgPerCubicMeterA,
    mjPerCubicMeter,
    hlPerKg,
};

template<> struct EnumNames<Unit>
{
    static constexpr std::array<std::u16string_view, 8> names {
        u"degreeCelsius",  u"degreeFahrenheit", u"percent",         u"kgPerCubicMeter",
        u"gPerCubicMeter", u"kgPerCubicMeterA", u"mjPerCubicMeter", u"hlPerKg",
    };
};

namespace detail {
inline constexpr std::array<std::u16string_view, 8> unitLabels {
    u"\u00B0C", u"\u00B0F", u"%", u"kg/m\u00B3", u"g/m\u00B3", u"kg/m\u00B3A", u"MJ/m\u00B3", u"HL/kg",
};
// Empty: the unit has no alternative label.
inline constexpr std::array<std::u16string_view, 8> unitAlternativeLabels {
    u"\u00B0", u"", u"", u"", u"", u"kg/m\u00B3 A", u"", u"",
};
} // namespace detail

// The label as a view of static text (no allocation).
constexpr QStringView labelView(Unit unit)
{
    const std::u16string_view text = detail::unitLabels.at(static_cast<std::size_t>(unit));
    return QStringView(text.data(), static_cast<qsizetype>(text.size()));
}

// The alternative label as a view; empty when the unit has none.
constexpr QStringView alternativeLabelView(Unit unit)
{
    const std::u16string_view text = detail::unitAlternativeLabels.at(static_cast<std::size_t>(unit));
    return QStringView(text.data(), static_cast<qsizetype>(text.size()));
}

inline QString label(Unit unit)
{
    return labelView(unit).toString();
}

inline std::optional<QString> alternativeLabel(Unit unit)
{
    const QStringView text = alternativeLabelView(unit);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return text.toString();
}

// The unit whose label equals `text` exactly (alternative labels are not considered).
inline std::optional<Unit> unitFromLabel(QStringView text)
{
    for (Unit unit : enumValues<Unit>()) {
        if (labelView(unit) == text) {
            return unit;
        }
    }
    return std::nullopt;
}

Q_DECLARE_METATYPE(Unit)
