/*
 * Turns a builder's slots into a record and back, and compares, hashes, prints, writes and reads
 * every record with one shared implementation. Each operation walks the compile-time tuple from
 * R::fields(), using each descriptor's member pointer into the record and its slot pointer into
 * the builder's Slots struct. Reading fills a fresh builder's slots from JSON keys and then calls
 * the same buildFromSlots that build() uses, so missing required fields and failing nested records
 * are reported the same way. TROVIX_API_DEFINE_RECORD, expanded once per record in a source file,
 * gives the out-of-line members that TROVIX_API_RECORD declares.
 */
#pragma once

// The generic half of the wire records: one implementation of building, comparing, hashing,
// printing, writing and reading for every record declared with TROVIX_API_RECORD. Included by
// the files that instantiate it (records.cpp, serializers), not by users of the records.

#include "trovix_api/model/json_text.h"
#include "trovix_api/model/record_support.h"

#include <QHash>

#include <exception>

namespace trovix::api::detail {

template<typename Tuple, typename F> void forEachField(const Tuple &fields, F &&f)
{
    // The comma-operator fold always evaluates left to right, so fields are visited in declaration
    // order.
    std::apply(
        [&](const auto &...field) {
            (
                [&] {
                    // The EndOfFields value that closes every fields() tuple is dropped at compile
                    // time, so f only ever sees real field descriptors.
                    if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(field)>, EndOfFields>) {
                        f(field);
                    }
                }(),
                ...);
        },
        fields);
}

// Calls f(field) for fields until it answers true; answers whether one did.
template<typename Tuple, typename F> bool findField(const Tuple &fields, F &&f)
{
    // The || fold short-circuits, so fields after the first one for which f answers true are never
    // visited; the EndOfFields entry answers false and so never stops the walk.
    return std::apply(
        [&](const auto &...field) {
            return ([&] {
                if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(field)>, EndOfFields>) {
                    return f(field);
                } else {
                    return false;
                }
            }() || ...);
        },
        fields);
}

// Records and lists are held in builders as nested builders rather than as optional values, so
// they are turned into members through buildSlot instead of being copied.
template<typename T> inline constexpr bool isNested = WireRecord<T> || WireList<T>;

// --- Building ---------------------------------------------------------------------------------

template<typename T> T buildSlot(SlotOf<T> &slot)
{
    // A record slot that was never touched gets an empty builder and is built. A required nested
    // record with no required fields of its own therefore still builds, while one that has any
    // throws MissingFieldError from its own build, which buildFromSlots reports as
    // NestedBuilderError.
    if constexpr (WireRecord<T>) {
        if (!slot) {
            slot.emplace();
        }
        return slot->build();
    } else {
        static_assert(WireList<T>);
        // An absent list slot gives an empty list, so a required list field never fails for being
        // missing.
        return slot ? slot->build() : T();
    }
}

// The record of the slots' values; `take` moves them out (the slots are dropped after).
template<typename R> R buildFromSlots(typename R::Slots &fieldSlots, bool take)
{
    // The private default record starts every member at emptyValue, so an optional field that is
    // skipped below stays empty.
    R result = Access::make<R>();
    // Only the first missing field and the first failing nested field are kept; the views point at
    // the field names in the static descriptor table, so they stay valid after the walk.
    std::string_view missing;
    std::string_view nestedField;
    std::string nestedText;
    forEachField(R::fields(), [&](const auto &field) {
        using F = std::remove_cvref_t<decltype(field)>;
        using T = typename F::Type;
        // Both pointers come from the same descriptor, so the slot and the member always belong to
        // the same field.
        auto &slot = fieldSlots.*field.slot;
        auto &member = result.*field.member;
        if constexpr (isNested<T>) {
            // An optional nested field with no slot stays absent, while a required one still goes
            // to buildSlot even when it has no slot.
            if (F::presence == Presence::optional && !slot) {
                return;
            }
            // Catching here lets the walk finish the other fields; only the first nested failure's
            // field name and message are kept.
            try {
                member = buildSlot<T>(slot);
            } catch (const std::exception &error) {
                if (nestedField.empty()) {
                    nestedField = field.name;
                    nestedText = error.what();
                }
            }
        } else if constexpr (F::presence == Presence::required) {
            // The field is noted as missing but the walk goes on, so a nested failure in a later
            // field still takes precedence.
            if (!slot) {
                if (missing.empty()) {
                    missing = field.name;
                }
                return;
            }
            // take is true only from readRecord, whose builder is thrown away afterwards; build()
            // passes false so the builder keeps its values.
            member = take ? std::move(*slot) : *slot;
        } else {
            // The whole optional is copied, so an empty slot leaves the member empty.
            member = take ? std::move(slot) : slot;
        }
    });
    // A failing nested record is reported in preference to a missing field of this one.
    if (!nestedField.empty()) {
        throw NestedBuilderError(R::recordName, nestedField, nestedText);
    }
    if (!missing.empty()) {
        throw MissingFieldError(R::recordName, missing);
    }
    return result;
}

// Builds at most once: the result is cached in the builder's held record and copies of it are
// returned, until a field getter or setter calls touch(), which turns the held record back into
// slots. The next build then checks the fields again.
template<typename B> typename B::Record build(B &builder)
{
    using R = typename B::Record;
    auto &held = Access::heldOf(builder);
    if (!held) {
        held = buildFromSlots<R>(Access::slotsOf(builder), false);
    }
    return *held;
}

// Runs only through touch(), which calls it only when a record is held. Moving the record out and
// resetting held first means touch() then finds nothing held, so this happens once per build and
// the slots become the only source for the next build.
template<typename B> void materialize(B &builder)
{
    using R = typename B::Record;
    auto &held = Access::heldOf(builder);
    auto &fieldSlots = Access::slotsOf(builder);
    const R record = std::move(*held);
    held.reset();
    forEachField(R::fields(), [&](const auto &field) {
        using F = std::remove_cvref_t<decltype(field)>;
        using T = typename F::Type;
        auto &slot = fieldSlots.*field.slot;
        const auto &member = record.*field.member;
        if constexpr (F::presence == Presence::required) {
            // Nested records and lists go through assignSlot, which turns a record into a builder
            // holding it and a list into a list builder.
            assignSlot(slot, member);
        } else if (member) {
            assignSlot(slot, *member);
        } else {
            // An absent optional member empties its slot, so the slots match the held record
            // exactly.
            slot.reset();
        }
        (void)sizeof(T);
    });
}

// The next build returns this record as it is, without checking required fields again; the next
// field access materializes it into the cleared slots.
template<typename B> B &replace(B &builder, typename B::Record record)
{
    Access::heldOf(builder) = std::move(record);
    Access::slotsOf(builder) = {};
    return builder;
}

// --- Equality and hash ------------------------------------------------------------------------

template<typename R> bool equals(const R &a, const R &b)
{
    // Stops at the first field that differs; std::optional equality makes two absent values equal
    // and an absent value unequal to a present one.
    bool same = true;
    findField(R::fields(), [&](const auto &field) {
        same = a.*field.member == b.*field.member;
        return !same;
    });
    return same;
}

inline void hashCombine(std::size_t &seed, std::size_t value)
{
    // Shifted copies of the seed are mixed in, so the result depends on the order in which values
    // are combined.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Lists are hashed element by element from seed 0, so an empty list hashes to 0 and element order
// matters. Enums hash their underlying index, DateTime and records use their own qHash (for
// records, hashCode()), and other types use Qt's ::qHash.
template<typename T> std::size_t valueHash(const T &value)
{
    if constexpr (WireList<T>) {
        std::size_t seed = 0;
        for (const auto &element : value) {
            hashCombine(seed, valueHash(element));
        }
        return seed;
    } else if constexpr (WireEnum<T>) {
        return ::qHash(static_cast<int>(value));
    } else if constexpr (std::is_same_v<T, DateTime> || WireRecord<T>) {
        return qHash(value);
    } else {
        return ::qHash(value);
    }
}

template<typename R> std::size_t hash(const R &record)
{
    // The record's name seeds the hash, so the record type takes part in it before any field.
    std::size_t seed
        = ::qHash(QLatin1String(R::recordName.data(), static_cast<qsizetype>(R::recordName.size())));
    forEachField(R::fields(), [&](const auto &field) {
        const auto &member = record.*field.member;
        using M = std::remove_cvref_t<decltype(member)>;
        if constexpr (std::is_same_v<M, std::optional<typename std::remove_cvref_t<decltype(field)>::Type>>) {
            // An absent optional still mixes in a fixed constant instead of being skipped, so
            // where the absences are takes part in the hash.
            hashCombine(seed, member ? valueHash(*member) : 0x2545F491u);
        } else {
            hashCombine(seed, valueHash(member));
        }
    });
    return seed;
}

// --- Printed form -----------------------------------------------------------------------------

QString printedDateTime(const DateTime &value);

// Doubles go through realText, and enums print their constant name, not the wire text. A nested
// record prints with its indent raised by two, so its fields sit two columns deeper than those of
// the record around it.
template<typename T> void appendPrinted(QString &out, const T &value, int indent)
{
    if constexpr (std::is_same_v<T, QString>) {
        out += value;
    } else if constexpr (std::is_same_v<T, qint64>) {
        out += QString::number(value);
    } else if constexpr (std::is_same_v<T, double>) {
        out += QString::fromStdString(realText(value));
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? QLatin1String("true") : QLatin1String("false");
    } else if constexpr (std::is_same_v<T, DateTime>) {
        out += printedDateTime(value);
    } else if constexpr (WireEnum<T>) {
        out += enumNameText(value);
    } else if constexpr (WireRecord<T>) {
        out += value.toString(indent + 2);
    } else {
        static_assert(WireList<T>);
        out += QLatin1Char('[');
        bool first = true;
        for (const auto &element : value) {
            if (!first) {
                out += QLatin1String(", ");
            }
            first = false;
            // List elements keep the indent of the list's field, so a record inside a list is
            // indented like a directly nested record.
            appendPrinted(out, element, indent);
        }
        out += QLatin1Char(']');
    }
}

// Present fields go one per line at indent spaces and the closing brace at indent - 2. With the
// default 2, fields get two spaces and the brace none; a nested record printed with 4 puts its
// fields at four spaces and its brace at two, under the line that holds its name. Absent optionals
// are left out.
template<typename R> QString toString(const R &record, int indent)
{
    QString out = QString::fromLatin1(R::recordName.data(), static_cast<qsizetype>(R::recordName.size()));
    out += QLatin1String(" {\n");
    forEachField(R::fields(), [&](const auto &field) {
        const auto &member = record.*field.member;
        using F = std::remove_cvref_t<decltype(field)>;
        // The pointer covers both required values and present optionals, so one path prints both;
        // null marks an absent optional.
        const typename F::Type *value = nullptr;
        if constexpr (F::presence == Presence::optional) {
            value = member ? &*member : nullptr;
        } else {
            value = &member;
        }
        if (!value) {
            return;
        }
        out += QString(indent, QLatin1Char(' '));
        out += QLatin1String(field.name.data(), static_cast<qsizetype>(field.name.size()));
        out += QLatin1Char('=');
        appendPrinted(out, *value, indent);
        out += QLatin1String(",\n");
    });
    out += QString(indent - 2, QLatin1Char(' '));
    out += QLatin1Char('}');
    return out;
}

// --- JSON writing -----------------------------------------------------------------------------

template<typename T> void writeValue(JsonWriter &writer, const T &value)
{
    if constexpr (std::is_same_v<T, QString>) {
        writer.text(QStringView(value));
    } else if constexpr (std::is_same_v<T, qint64>) {
        writer.integer(value);
    } else if constexpr (std::is_same_v<T, double>) {
        writer.real(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        writer.boolean(value);
    } else if constexpr (std::is_same_v<T, DateTime>) {
        writer.text(std::string_view(formatUtcDateTime(value)));
    } else if constexpr (std::is_same_v<T, Date>) {
        writer.text(QStringView(value.toString()));
    } else if constexpr (WireEnum<T>) {
        // On the wire an enum is its wire text, while the printed form uses the constant's name.
        writer.text(wireText(value));
    } else if constexpr (WireRecord<T>) {
        value.writeJson(writer);
    } else {
        static_assert(WireList<T>);
        writer.beginArray();
        for (const auto &element : value) {
            writeValue(writer, element);
        }
        writer.endArray();
    }
}

// Fields are written in declaration order. An absent optional writes no key at all rather than a
// null, and a required field is always written.
template<typename R> void writeRecord(JsonWriter &writer, const R &record)
{
    writer.beginObject();
    forEachField(R::fields(), [&](const auto &field) {
        const auto &member = record.*field.member;
        using F = std::remove_cvref_t<decltype(field)>;
        if constexpr (F::presence == Presence::optional) {
            if (!member) {
                return;
            }
            writer.key(field.name);
            writeValue(writer, *member);
        } else {
            writer.key(field.name);
            writeValue(writer, member);
        }
    });
    writer.endObject();
}

// --- JSON reading -----------------------------------------------------------------------------

[[noreturn]] void wrongKind(const JsonReader &reader, std::string_view record, std::string_view field,
                            const char *expected, JsonReader::Kind found);

// A value of the right kind that cannot be taken (a number beyond double's range, a date-time
// text that is no date): rethrown naming the record and the field.
[[noreturn]] void fieldFailure(std::string_view record, std::string_view field, const JsonReadError &error);

// A JsonReadError from read is rethrown by fieldFailure naming the record and the field.
// fieldFailure never returns, so a value comes back only when read succeeds.
template<typename F> auto readInField(std::string_view record, std::string_view field, F &&read)
{
    try {
        return read();
    } catch (const JsonReadError &error) {
        fieldFailure(record, field, error);
    }
}

// The kind is checked with peek before anything is consumed, so a wrong kind is reported before
// the value is read; every mismatch goes to wrongKind, which never returns.
template<typename T> T readValue(JsonReader &reader, std::string_view record, std::string_view field)
{
    const JsonReader::Kind kind = reader.peek();
    if constexpr (std::is_same_v<T, QString>) {
        if (kind != JsonReader::Kind::string) {
            wrongKind(reader, record, field, "a text", kind);
        }
        return reader.readQString();
    } else if constexpr (std::is_same_v<T, qint64>) {
        if (kind != JsonReader::Kind::number) {
            wrongKind(reader, record, field, "an integer", kind);
        }
        const JsonReader::Number number = reader.readNumber();
        // A number the reader does not mark as an integer is refused as the wrong kind rather than
        // converted.
        if (!number.integer) {
            wrongKind(reader, record, field, "an integer", kind);
        }
        return readInField(record, field, [&] { return integerValue(reader, number.text); });
    } else if constexpr (std::is_same_v<T, double>) {
        if (kind == JsonReader::Kind::number) {
            const JsonReader::Number number = reader.readNumber();
            return readInField(record, field, [&] { return realValue(reader, number.text); });
        }
        // A JSON number cannot carry non-finite values, so exactly these three texts stand for
        // them; any other text, like any other kind, reaches wrongKind.
        if (kind == JsonReader::Kind::string) {
            const std::string_view text = reader.readString();
            if (text == "NaN") {
                return std::numeric_limits<double>::quiet_NaN();
            }
            if (text == "INF") {
                return std::numeric_limits<double>::infinity();
            }
            if (text == "-INF") {
                return -std::numeric_limits<double>::infinity();
            }
        }
        wrongKind(reader, record, field, "a number", kind);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (kind != JsonReader::Kind::boolean) {
            wrongKind(reader, record, field, "a boolean", kind);
        }
        return reader.readBoolean();
    } else if constexpr (std::is_same_v<T, DateTime>) {
        if (kind != JsonReader::Kind::string) {
            wrongKind(reader, record, field, "a date-time text", kind);
        }
        const std::string_view text = reader.readString();
        return readInField(record, field, [&] { return parseDateTime(text); });
    } else if constexpr (std::is_same_v<T, Date>) {
        if (kind != JsonReader::Kind::string) {
            wrongKind(reader, record, field, "a date text", kind);
        }
        const std::string_view text = reader.readString();
        return readInField(record, field, [&] { return Date::parse(text); });
    } else if constexpr (WireEnum<T>) {
        // The wire text gives the constant's name; any other text is taken as a name itself,
        // and a value that is no text as the empty name.
        QString name;
        // valueOf is called outside readInField, so a text that matches neither a wire text nor a
        // constant name throws InvalidArgumentError carrying that text, not a field failure.
        if (kind == JsonReader::Kind::string) {
            const std::string_view text = reader.readString();
            bool found = false;
            for (T value : enumValues<T>()) {
                if (wireText(value) == text) {
                    name = enumNameText(value);
                    found = true;
                    break;
                }
            }
            if (!found) {
                name = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
            }
        } else {
            // The value is skipped so the reader moves past it before the name lookup.
            reader.skipValue();
        }
        return valueOf<T>(name);
    } else if constexpr (WireRecord<T>) {
        if (kind != JsonReader::Kind::object) {
            wrongKind(reader, record, field, "an object", kind);
        }
        // The nested object is read by the element record's own readJson, which builds it and
        // checks its fields before it is stored.
        return T::readJson(reader);
    } else {
        static_assert(WireList<T>);
        using E = typename ListTraits<T>::Element;
        if (kind != JsonReader::Kind::array) {
            wrongKind(reader, record, field, "an array", kind);
        }
        T list;
        reader.beginArray();
        bool first = true;
        // nextElement uses first to handle the separators between elements. Each element is read
        // under the list field's name, so an error names the list field.
        while (reader.nextElement(first)) {
            list.append(readValue<E>(reader, record, field));
        }
        return list;
    }
}

// Keys may come in any order. A repeated key overwrites the earlier value and an unknown key is
// skipped, and required fields are checked only after the closing brace, in buildFromSlots.
template<typename R> R readRecord(JsonReader &reader)
{
    typename R::Builder builder;
    auto &fieldSlots = Access::slotsOf(builder);
    reader.beginObject();
    bool first = true;
    std::string_view key;
    while (reader.nextKey(first, key)) {
        // A null value counts as absent.
        if (reader.peek() == JsonReader::Kind::null) {
            reader.readNull();
            continue;
        }
        // The key is compared with each field name in turn; the matching field's slot is filled
        // according to the field's kind.
        const bool known = findField(R::fields(), [&](const auto &field) {
            if (field.name != key) {
                return false;
            }
            using T = typename std::remove_cvref_t<decltype(field)>::Type;
            auto &slot = fieldSlots.*field.slot;
            if constexpr (WireRecord<T>) {
                // The nested record, already built and checked by its readJson, is held in a fresh
                // builder, so buildSlot gets it back from build() without building it again.
                slot.emplace().replace(readValue<T>(reader, R::recordName, field.name));
            } else if constexpr (WireList<T>) {
                slot.emplace(readValue<T>(reader, R::recordName, field.name));
            } else {
                slot = readValue<T>(reader, R::recordName, field.name);
            }
            return true;
        });
        if (!known) {
            reader.skipValue();
        }
    }
    // The builder is not kept, so its values are moved into the record.
    return buildFromSlots<R>(fieldSlots, true);
}

} // namespace trovix::api::detail

// Defines the members that TROVIX_API_RECORD declares, from the generic layer.
#define TROVIX_API_DEFINE_RECORD(R)                                                                          \
    bool R::operator==(const R &other) const                                                                 \
    {                                                                                                        \
        return ::trovix::api::detail::equals(*this, other);                                                  \
    }                                                                                                        \
    std::size_t R::hashCode() const                                                                          \
    {                                                                                                        \
        return ::trovix::api::detail::hash(*this);                                                           \
    }                                                                                                        \
    QString R::toString(int indent) const                                                                    \
    {                                                                                                        \
        return ::trovix::api::detail::toString(*this, indent);                                               \
    }                                                                                                        \
    void R::writeJson(::trovix::api::JsonWriter &writer) const                                               \
    {                                                                                                        \
        ::trovix::api::detail::writeRecord(writer, *this);                                                   \
    }                                                                                                        \
    R R::readJson(::trovix::api::JsonReader &reader)                                                         \
    {                                                                                                        \
        return ::trovix::api::detail::readRecord<R>(reader);                                                 \
    }                                                                                                        \
    void R##Builder::materialize()                                                                           \
    {                                                                                                        \
        ::trovix::api::detail::materialize(*this);                                                           \
    }                                                                                                        \
    R##Builder &R##Builder::replace(R record)                                                                \
    {                                                                                                        \
        return ::trovix::api::detail::replace(*this, std::move(record));                                     \
    }                                                                                                        \
    R R##Builder::build()                                                                                    \
    {                                                                                                        \
        return ::trovix::api::detail::build(*this);                                                          \
    }
