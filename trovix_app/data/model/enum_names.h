#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// Value names of the product's enumerations (how they are stored in the preference store and
// compared). Each enumeration specialises EnumNames with its names in declaration order:
//
//   template<> struct EnumNames<SortDirection> {
//       static constexpr std::array<std::u16string_view, 3> names{u"ascending", u"descending", u"none"};
//   };
template<typename E> struct EnumNames;

template<typename E>
concept NamedEnum = requires
{
    EnumNames<E>::names;
};

namespace detail {
inline QString toQString(std::u16string_view text)
{
    return QStringView(text.data(), static_cast<qsizetype>(text.size())).toString();
}
} // namespace detail

// Every value of the enumeration, in declaration order.
template<NamedEnum E> constexpr auto enumValues()
{
    constexpr std::size_t count = EnumNames<E>::names.size();
    std::array<E, count> values {};
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = static_cast<E>(i);
    }
    return values;
}

// The value's name ("serialNumber" for MeasurementColumn::serialNumber).
template<NamedEnum E> QString enumName(E value)
{
    return detail::toQString(EnumNames<E>::names.at(static_cast<std::size_t>(value)));
}

// The value with the given name, or none when no value has it (names compare exactly).
template<NamedEnum E> std::optional<E> enumFromName(QStringView name)
{
    const auto &names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (QStringView(names[i].data(), static_cast<qsizetype>(names[i].size())) == name) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}
