#pragma once

#include "trovix_api/model/json_text.h"
#include "trovix_api/model/page_records.h"
#include "trovix_api/model/record_impl.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <typeindex>
#include <vector>

namespace trovix::api {

using Json = nlohmann::ordered_json;

// The registry of the wire types: a serializer per record (under the record's name), per
// enumeration (under the enumeration's name), for Date ("Date") and date-times, and list-builder
// factories for the list types the wire uses. serialize/deserialize take the full type as a
// template argument, so no type tag travels in the JSON.
class Serializers
{
public:
    struct Entry
    {
        std::string_view wireName;
        std::type_index type;
    };

    // Records are written as JSON objects and read from them; null entries count as absent.
    bool standardJson() const noexcept { return true; }

    const std::vector<Entry> &serializers() const noexcept { return m_entries; }
    const Entry *serializerForWireName(std::string_view wireName) const;
    template<typename T> const Entry *serializerFor() const { return find(std::type_index(typeid(T))); }

    template<typename T> bool hasListBuilderFactory() const
    {
        return std::find(m_listTypes.begin(), m_listTypes.end(), std::type_index(typeid(T)))
            != m_listTypes.end();
    }
    // An empty list builder for lists of T; throws std::logic_error for an unregistered type.
    template<typename T> ListBuilder<T> newListBuilder() const
    {
        if (!hasListBuilderFactory<T>()) {
            throw std::logic_error("No list-builder factory for this type");
        }
        return ListBuilder<T>();
    }

    // `value` as JSON text, written as T (records as objects in declaration order).
    template<typename T> static std::string toJsonText(const T &value)
    {
        JsonWriter writer;
        detail::writeValue(writer, value);
        return writer.take();
    }
    // The value of type T read from JSON text; throws JsonReadError, MissingFieldError,
    // NestedBuilderError or InvalidArgumentError.
    template<typename T> static T fromJsonText(std::string_view text)
    {
        JsonReader reader(text);
        T value = detail::readValue<T>(reader, "", "");
        reader.expectEnd();
        return value;
    }

    // The JSON value of `value` written as T.
    template<typename T> Json serialize(const T &value) const { return Json::parse(toJsonText(value)); }
    // The value of T read from a decoded JSON value.
    template<typename T> T deserialize(const Json &json) const { return fromJsonText<T>(json.dump()); }

private:
    friend const Serializers &standardSerializers();
    Serializers();
    const Entry *find(std::type_index type) const;

    std::vector<Entry> m_entries;
    std::vector<std::type_index> m_listTypes;
};

// The registry with the standard JSON form, made once on first use and shared.
const Serializers &standardSerializers();

} // namespace trovix::api
