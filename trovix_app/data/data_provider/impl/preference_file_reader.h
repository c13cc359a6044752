#pragma once

#include "data/model/measurement.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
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

// A damaged file read in one pass, picking up again after each damage: at the next whole
// measurement of the working series, or else at the next value under one of the store's own
// keys. Nothing is kept that the damage may have cut short: a value or a measurement counts
// only once the text shows where it ends. The series' measurements are handed over one by one
// as they are read (never as one tree), each damage in their list as an empty item.
struct Salvage
{
    bool damaged = false;
    std::size_t repairedBytes = 0;
    // Where the first damage was found (a byte offset), for the log.
    std::size_t damageAt = 0;
    // Every value read whole but the series, in file order.
    Json values = Json::object();
    // Every key met, whole or not, in file order ("measurement_series" included), and whether
    // damage lay before each of them (damageBefore has one entry more: after the last key).
    std::vector<std::string> keys;
    std::vector<bool> damageBefore;
    // Keys whose value was damaged.
    std::vector<std::string> damagedKeys;
    std::vector<Refused> refused;

    // The series key was met.
    bool hasSeries = false;
    // A series stored in another shape than an object (a text holding it), read whole.
    std::optional<Json> seriesValue;
    // Its id and name, when both were read whole.
    bool headWhole = false;
    std::optional<QString> seriesId;
    std::optional<QString> seriesName;
    // Measurements that were whole but could not be read.
    qsizetype unreadable = 0;
    QString firstError;
};

// Called with each whole, readable measurement of the series in file order, and with none at
// each place where damage may have taken measurements.
using MeasurementSink = std::function<void(std::optional<Measurement>)>;

// The store's own keys: the only places a damaged file is read on from.
extern const std::vector<std::string> &ownKeys();

Salvage salvage(const QByteArray &bytes, const MeasurementSink &sink);

// What tells one stored measurement from another across writes: the fields that come from the
// device and that no edit changes.
QString identity(const Measurement &measurement);

// Parses one JSON text (for values stored as text); discarded when it is no JSON or nested
// deeper than kMaxDepth.
Json parseBounded(const std::string &text);

// `bytes` with every byte that is no part of valid UTF-8 replaced by the character it is in
// Latin-1 (U+FFFD for the C1 control range); `repaired` counts them.
QByteArray repairUtf8(const QByteArray &bytes, std::size_t &repaired);

} // namespace PreferenceFile
