/*
 * Defines the generic layer of the wire records: TROVIX_API_RECORD turns a field X-macro into a
 * slots struct, an immutable record with getters and a field-descriptor tuple, and a builder. A
 * record is made through its builder: field setters and getters work on optional slots, build()
 * checks the fields and caches the record, and any later field access calls touch(), which first
 * turns the cached record back into slots. The generic code reaches the record's private
 * constructor and members, and the builder's slots and cached record, only through Access. Wire
 * enumerations get their constant names and wire texts from EnumInfo specialisations, indexed by
 * the constant's value.
 */
#pragma once

// The one generic layer of the wire records. Each record is declared once as a table of its
// fields (name, kind, required or optional) with TROVIX_API_RECORD; building, required-field
// checks, equality, hashing, the printed form and the JSON text are written once, here and in
// record_impl.h, for every record.

#include "trovix_api/model/date_time.h"
#include "trovix_api/model/wire_errors.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace trovix::api {

class JsonWriter;
class JsonReader;

// --- Enumerations -----------------------------------------------------------------------------

// Specialised for every wire enumeration by TROVIX_API_ENUM.
template<typename E> struct EnumInfo
{
    // An enum without a specialisation has defined false, so WireEnum rejects it and the enum
    // helpers cannot be used with it.
    static constexpr bool defined = false;
};

template<typename E>
concept WireEnum = std::is_enum_v<E> && EnumInfo<E>::defined;

template<WireEnum E> constexpr auto enumValues()
{
    // Assumes the constants are numbered 0 to n-1 in declaration order, as TROVIX_API_ENUM2 makes
    // them, so value i belongs with names[i] and wireTexts[i].
    std::array<E, EnumInfo<E>::names.size()> values {};
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<E>(i);
    }
    return values;
}

// The constant's own name ("ADMIN").
template<WireEnum E> constexpr std::string_view enumName(E value)
{
    // Indexes by the underlying value, so the value must be one of the declared constants.
    return EnumInfo<E>::names[static_cast<std::size_t>(value)];
}
// The text the backend uses ("ROLE_TENANT_ADMIN").
template<WireEnum E> constexpr std::string_view wireText(E value)
{
    return EnumInfo<E>::wireTexts[static_cast<std::size_t>(value)];
}
template<WireEnum E> QString enumNameText(E value)
{
    const std::string_view name = enumName(value);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// The constant named `name`; throws InvalidArgumentError whose message is `name` otherwise.
template<WireEnum E> E valueOf(QStringView name)
{
    // Matches exactly against constant names, not wire texts: with the UserRoleEnum example,
    // "ADMIN" gives the constant and "ROLE_TENANT_ADMIN" throws.
    for (E value : enumValues<E>()) {
        if (QLatin1String(enumName(value).data(), static_cast<qsizetype>(enumName(value).size())) == name) {
            return value;
        }
    }
    throw InvalidArgumentError(name.toString());
}

// --- Lists ------------------------------------------------------------------------------------

// The mutable companion of a list field: collects elements, build() gives the list.
template<typename T> class ListBuilder
{
public:
    using Element = T;

    ListBuilder() = default;
    // Implicit, so a QList converts to a ListBuilder wherever one is expected.
    ListBuilder(QList<T> items) // NOLINT(google-explicit-constructor)
        : m_items(std::move(items))
    { }

    ListBuilder &add(T item)
    {
        m_items.append(std::move(item));
        return *this;
    }
    ListBuilder &addAll(const QList<T> &items)
    {
        m_items.append(items);
        return *this;
    }
    ListBuilder &replace(QList<T> items)
    {
        m_items = std::move(items);
        return *this;
    }
    ListBuilder &clear()
    {
        m_items.clear();
        return *this;
    }
    void reserve(qsizetype size) { m_items.reserve(size); }
    qsizetype length() const noexcept { return m_items.size(); }
    const T &operator[](qsizetype i) const { return m_items.at(i); }
    // Returns a copy of the items, so the builder can keep changing without affecting lists
    // already built.
    QList<T> build() const { return m_items; }

private:
    QList<T> m_items;
};

namespace detail {

// Whether a field must be set before build() succeeds; it also picks whether the record stores the
// field as a value or as an optional.
enum class Presence { required, optional };
inline constexpr Presence required = Presence::required;
inline constexpr Presence optional = Presence::optional;

template<typename T> struct ListTraits : std::false_type
{
};
template<typename T> struct ListTraits<QList<T>> : std::true_type
{
    using Element = T;
};
template<typename T>
concept WireList = ListTraits<T>::value;

// Checked by shape only: any type with Builder, Slots and recordName counts as a record, which is
// how the generic code tells records from plain values.
template<typename T>
concept WireRecord = requires
{
    typename T::Builder;
    typename T::Slots;
    T::recordName;
};

template<typename T> struct IsListBuilder : std::false_type
{
};
template<typename T> struct IsListBuilder<ListBuilder<T>> : std::true_type
{
};

// Only the record builders have a Record alias, which tells them apart from ListBuilder and from
// plain slot values.
template<typename T>
concept RecordBuilder = requires
{
    typename T::Record;
};

// How a field is held in a record: required fields as values, optional ones as optionals.
template<typename T, Presence P>
using Stored = std::conditional_t<P == Presence::required, T, std::optional<T>>;

// Every slot is an optional, so a field never set can be told from one set to a default value.
template<typename T> struct SlotTraits
{
    using Type = std::optional<T>;
};
template<WireRecord T> struct SlotTraits<T>
{
    using Type = std::optional<typename T::Builder>;
};
template<typename T> struct SlotTraits<QList<T>>
{
    using Type = std::optional<ListBuilder<T>>;
};
// How a field is held in a builder: plain values as optionals, nested records as their
// builders, lists as list builders (both created on first access).
template<typename T> using SlotOf = typename SlotTraits<T>::Type;

// The builder getter: the optional value, or the nested builder created when missing.
template<typename S> decltype(auto) accessSlot(std::optional<S> &slot)
{
    // For builder slots, the getter returns the nested builder by reference, making an empty one
    // first, so chained calls such as sort().sorted(true) on a PageableObjectBuilder change it in
    // place. A plain slot returns the optional itself; the parentheses make decltype(auto) give a
    // reference.
    if constexpr (RecordBuilder<S> || IsListBuilder<S>::value) {
        if (!slot) {
            slot.emplace();
        }
        return (*slot);
    } else {
        return (slot);
    }
}

// The builder setter.
template<typename S, typename V> void assignSlot(std::optional<S> &slot, V &&value)
{
    using Plain = std::remove_cvref_t<V>;
    // A whole record is stored as a fresh builder holding it through replace, and a builder is
    // assigned as it is.
    if constexpr (RecordBuilder<S>) {
        if constexpr (std::is_same_v<Plain, typename S::Record>) {
            slot.emplace().replace(std::forward<V>(value));
        } else {
            slot = std::forward<V>(value);
        }
    } else if constexpr (IsListBuilder<S>::value) {
        // A QList becomes a list builder holding it; anything else is assigned to the optional, so
        // std::nullopt clears the slot.
        if constexpr (std::is_same_v<Plain, QList<typename S::Element>>) {
            slot.emplace(std::forward<V>(value));
        } else {
            slot = std::forward<V>(value);
        }
    } else {
        slot = std::forward<V>(value);
    }
}

// One entry of a record's field table.
template<typename R, typename T, Presence P, typename SlotsT> struct FieldDesc
{
    using Record = R;
    using Type = T;
    static constexpr Presence presence = P;
    // The same name is the JSON key and the name in the printed form.
    std::string_view name;
    // Points at the record's member, typed as a value or an optional by the field's presence.
    Stored<T, P> R::*member;
    // Points at the same field's slot in the builder's Slots struct.
    SlotOf<T> SlotsT::*slot;
};

// Closes the descriptor tuple in fields(), after the comma that ends the last descriptor; the
// field walks skip it.
struct EndOfFields
{
};

// The generic layer's way into the records' private parts.
struct Access
{
    // Reaches the records' private default constructor; slotsOf and heldOf reach a builder's
    // private slots and cached record.
    template<typename T> static T make() { return T(); }
    template<typename B> static auto &slotsOf(B &builder) { return builder.m_slots; }
    template<typename B> static auto &heldOf(B &builder) { return builder.m_held; }
};

template<typename T> T emptyValue()
{
    // Members start here: optionals empty, plain values default-made. A required nested record is
    // made through its private constructor, which is why this goes through Access.
    return Access::make<T>();
}

} // namespace detail

} // namespace trovix::api

// --- Declaring a record -----------------------------------------------------------------------
// FIELDS is an X-macro: FIELDS(X) expands X(name, Type, required|optional) once per field, in
// declaration order. Type is QString, qint64, double, bool, DateTime, an enumeration, another
// record, or QList<record>.

#define TROVIX_API_STORED_(T, P) ::trovix::api::detail::Stored<T, ::trovix::api::detail::Presence::P>
// Every member starts from emptyValue, so a record can hold required record members even though
// their default constructor is private.
#define TROVIX_API_X_MEMBER_(N, T, P)                                                                        \
    TROVIX_API_STORED_(T, P) m_##N = ::trovix::api::detail::emptyValue<TROVIX_API_STORED_(T, P)>();
// Optional fields come back as const optionals, so callers test them before dereferencing, as
// holdsWholeList does with totalElements.
#define TROVIX_API_X_GETTER_(N, T, P)                                                                        \
    const TROVIX_API_STORED_(T, P) & N() const noexcept                                                      \
    {                                                                                                        \
        return m_##N;                                                                                        \
    }
// Each descriptor ends with a comma, so fields() places EndOfFields after the last one to close
// the make_tuple arguments.
#define TROVIX_API_X_DESC_(N, T, P)                                                                          \
    ::trovix::api::detail::FieldDesc<Self, T, ::trovix::api::detail::Presence::P, Slots> {#N, &Self::m_##N,  \
                                                                                          &Slots::N},
// A slot starts empty, meaning the field has not been set.
#define TROVIX_API_X_SLOT_(N, T, P) ::trovix::api::detail::SlotOf<T> N {};
// The getter and the setter both call touch() first, so a builder holding a built or replaced
// record turns it back into slots before a field is read or changed; without this, the next
// build() would return the held record and ignore the change.
#define TROVIX_API_X_BUILDER_(N, T, P)                                                                       \
    decltype(auto) N()                                                                                       \
    {                                                                                                        \
        touch();                                                                                             \
        return ::trovix::api::detail::accessSlot(m_slots.N);                                                 \
    }                                                                                                        \
    template<typename V> Builder &N(V &&value)                                                               \
    {                                                                                                        \
        touch();                                                                                             \
        ::trovix::api::detail::assignSlot(m_slots.N, std::forward<V>(value));                                \
        return *this;                                                                                        \
    }

// Expands, in order, the builder's forward declaration, the slots struct, the record, the builder,
// and the inline constructor and toBuilder. The constructor taking updates builds through a
// temporary builder and so throws as build() does. toBuilder gives a builder holding a copy of
// this record, turned into slots on its first field access. The friend qHash XORs the seed into
// hashCode().
#define TROVIX_API_RECORD(R, FIELDS)                                                                         \
    class R##Builder;                                                                                        \
    struct R##Slots                                                                                          \
    {                                                                                                        \
        FIELDS(TROVIX_API_X_SLOT_)                                                                           \
    };                                                                                                       \
    class R                                                                                                  \
    {                                                                                                        \
    public:                                                                                                  \
        using Builder = R##Builder;                                                                          \
        using Slots = R##Slots;                                                                              \
        using Self = R;                                                                                      \
        static constexpr std::string_view recordName = #R;                                                   \
        /* Makes a builder, lets `updates` fill it and builds (throws on a missing field). */                \
        explicit R(const std::function<void(R##Builder &)> &updates);                                        \
        R##Builder toBuilder() const;                                                                        \
        FIELDS(TROVIX_API_X_GETTER_)                                                                         \
        bool operator==(const R &other) const;                                                               \
        std::size_t hashCode() const;                                                                        \
        /* The printed form; `indent` is the indentation of the record's own fields. */                      \
        QString toString(int indent = 2) const;                                                              \
        void writeJson(::trovix::api::JsonWriter &writer) const;                                             \
        static R readJson(::trovix::api::JsonReader &reader);                                                \
        static constexpr auto fields()                                                                       \
        {                                                                                                    \
            return std::make_tuple(FIELDS(TROVIX_API_X_DESC_)::trovix::api::detail::EndOfFields {});         \
        }                                                                                                    \
        friend std::size_t qHash(const R &record, std::size_t seed = 0) noexcept                             \
        {                                                                                                    \
            return record.hashCode() ^ seed;                                                                 \
        }                                                                                                    \
                                                                                                             \
    private:                                                                                                 \
        friend struct ::trovix::api::detail::Access;                                                         \
        R() = default;                                                                                       \
        FIELDS(TROVIX_API_X_MEMBER_)                                                                         \
    };                                                                                                       \
    class R##Builder                                                                                         \
    {                                                                                                        \
    public:                                                                                                  \
        using Record = R;                                                                                    \
        using Builder = R##Builder;                                                                          \
        R##Builder() = default;                                                                              \
        FIELDS(TROVIX_API_X_BUILDER_)                                                                        \
        /* The builder now holds `record`. */                                                                \
        R##Builder &replace(R record);                                                                       \
        R##Builder &update(const std::function<void(R##Builder &)> &updates)                                 \
        {                                                                                                    \
            updates(*this);                                                                                  \
            return *this;                                                                                    \
        }                                                                                                    \
        /* Checks the required fields and builds; the builder then holds the result. */                      \
        R build();                                                                                           \
                                                                                                             \
    private:                                                                                                 \
        friend struct ::trovix::api::detail::Access;                                                         \
        void touch()                                                                                         \
        {                                                                                                    \
            if (m_held) {                                                                                    \
                materialize();                                                                               \
            }                                                                                                \
        }                                                                                                    \
        void materialize();                                                                                  \
        std::optional<R> m_held;                                                                             \
        R##Slots m_slots;                                                                                    \
    };                                                                                                       \
    inline R::R(const std::function<void(R##Builder &)> &updates)                                            \
        : R(R##Builder().update(updates).build())                                                            \
    { }                                                                                                      \
    inline R##Builder R::toBuilder() const                                                                   \
    {                                                                                                        \
        R##Builder builder;                                                                                  \
        builder.replace(*this);                                                                              \
        return builder;                                                                                      \
    }

// A wire enumeration with its constants' names and wire texts, in order:
// TROVIX_API_ENUM2(UserRoleEnum, ADMIN, "ROLE_TENANT_ADMIN", USER, "ROLE_TENANT_USER")
#define TROVIX_API_ENUM2(E, N1, W1, N2, W2)                                                                  \
    enum class E { N1, N2 };                                                                                 \
    template<> struct EnumInfo<E>                                                                            \
    {                                                                                                        \
        static constexpr bool defined = true;                                                                \
        static constexpr std::string_view wireName = #E;                                                     \
        static constexpr std::array<std::string_view, 2> names {#N1, #N2};                                   \
        static constexpr std::array<std::string_view, 2> wireTexts {W1, W2};                                 \
    };
