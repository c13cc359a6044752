#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Reads the preference file (one JSON object of key to value) as far as it can be read.
//
// A damaged file keeps what comes before the damage: every value that was complete, and of
// a working series that was cut short its complete measurements. Values nested deeper than
// any stored record needs are refused while reading (they are never built as a tree, whose
// copies and texts are made recursively), so the rest of the file can still be used. Bytes
// that are no UTF-8 are read as Latin-1 characters, which is what a text re-saved in a
// Western code page gives.
namespace PreferenceFile {

using Json = nlohmann::ordered_json;

// The deepest nesting a stored value may have, counted from the file's object (1). The
// working series needs 6 (file, series, measurement list, measurement, log list, log); the
// rest leaves room for values of other versions.
constexpr int kMaxDepth = 32;

struct Refused
{
    std::string key;
    std::string text; // the value as it stands in the file
};

struct Contents
{
    // The text begins a JSON object.
    bool isObject = false;
    // The text could not be read to its end as one JSON object.
    bool damaged = false;
    // Bytes that were no UTF-8 and were read as Latin-1.
    std::size_t repairedBytes = 0;
    // Every value that was read whole, in file order.
    Json values = Json::object();
    // Values nested deeper than kMaxDepth (never part of `values`).
    std::vector<Refused> refused;
    // The value the damage cut short, when it is an object: its members that were complete
    // and, of a member list "measurements", its complete elements.
    std::optional<Json> cutValue;
    // Key of the value the damage cut short (empty when it came between values).
    std::string cutKey;
    // The first key of the file (empty when the damage came before it).
    std::string firstKey;
    // Where the damage was found (a byte offset), for the log.
    std::size_t damageAt = 0;
};

Contents read(const QByteArray &bytes);

// Parses one JSON text (for values stored as text); discarded when it is no JSON or nested
// deeper than kMaxDepth.
Json parseBounded(const std::string &text);

// `bytes` with every byte that is no part of valid UTF-8 replaced by the character it is in
// Latin-1 (U+FFFD for the C1 control range); `repaired` counts them.
QByteArray repairUtf8(const QByteArray &bytes, std::size_t &repaired);

} // namespace PreferenceFile
