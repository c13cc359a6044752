/*
 * Reads the app's JSON preference file, in one of two ways, after first rewriting any invalid
 * UTF-8. read streams the text through nlohmann's SAX parser with FileHandler, building each
 * member of the top-level object on its own tree and recording where and how the text broke off.
 * salvage instead scans the text by hand with Salvager, resyncing on the store's own keys after
 * damage, and passes each measurement of the series list to a sink rather than building the list.
 * TrackingIterator lets both learn how far the parser read; TreeBuilder builds values level by
 * level; BoundedHandler and SkipHandler read single values with a depth bound or without building.
 */
#include "data/data_provider/impl/preference_file_reader.h"

#include "data/model/local_json.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

namespace PreferenceFile {

namespace {

// The one member name whose list keeps its complete elements when the object value holding it is
// cut short (see keepCompleteMembers).
constexpr const char *kMeasurements = "measurements";

// A character pointer that tells the reader how far the parser has read: the parser's input
// holds a copy of it, and each step is written to `*cursor`.
struct TrackingIterator
{
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = const char &;

    const char *at = nullptr;
    // Null for the end iterator, which therefore never writes; the begin iterator and every copy
    // the parser makes of it write to the same variable.
    const char **cursor = nullptr;

    reference operator*() const { return *at; }
    // Each advance publishes the new position, so after sax_parse returns, `*cursor` is the offset
    // that the parser had read up to.
    TrackingIterator &operator++()
    {
        ++at;
        if (cursor) {
            *cursor = at;
        }
        return *this;
    }
    // The write to `*cursor` happens through the prefix form, so both forms report the position.
    TrackingIterator operator++(int)
    {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
    // Only `at` is compared, so an iterator with a cursor equals the cursorless end iterator at
    // the same position.
    bool operator==(const TrackingIterator &other) const { return at == other.at; }
    bool operator!=(const TrackingIterator &other) const { return at != other.at; }
};

// Builds JSON values from parser events, one container level at a time (no recursion).
class TreeBuilder
{
public:
    // A fresh value to fill; `root` receives it.
    void begin(Json &root)
    {
        // `m_stack` points at the containers being filled, level 0 being `root`; `m_keys` holds,
        // per level, the key the next value goes under when that level is an object. The two
        // always have the same length.
        m_stack.clear();
        m_keys.clear();
        m_stack.push_back(&root);
        m_keys.emplace_back();
    }
    bool empty() const { return m_stack.empty(); }
    std::size_t levels() const { return m_stack.size(); }
    // Index 0 is the value given to begin.
    Json &level(std::size_t index) { return *m_stack[index]; }
    const std::string &keyAt(std::size_t index) const { return m_keys[index]; }

    // Names the slot for the next add or open at the innermost level; it has no effect when that
    // level is an array.
    void setKey(std::string key) { m_keys.back() = std::move(key); }
    void add(Json value) { slot() = std::move(value); }
    // Example: after begin(root) with root an object, setKey("a") then open(Json::array()) makes
    // root["a"] an empty array at level 1, and the next add appends to it.
    void open(Json empty)
    {
        Json &child = slot();
        child = std::move(empty);
        m_stack.push_back(&child);
        m_keys.emplace_back();
    }
    // Has no check of its own; each call must match an earlier open.
    void close()
    {
        m_stack.pop_back();
        m_keys.pop_back();
    }

private:
    // An array gets a new null element at its end, which is then returned; an object gets, or
    // overwrites, its member under the innermost key.
    Json &slot()
    {
        Json &parent = *m_stack.back();
        if (parent.is_array()) {
            parent.push_back(Json());
            return parent.back();
        }
        return parent[m_keys.back()];
    }

    std::vector<Json *> m_stack;
    std::vector<std::string> m_keys;
};

// Reads the file's object value by value. Depth counts open containers, the file's object
// being 1; each of its values is built on its own.
class FileHandler
{
public:
    // `cursor` is the variable that the TrackingIterator writes, so position() is the offset the
    // parser has reached in `base`.
    FileHandler(const char *base, const char **cursor, Contents &out)
        : m_base(base)
        , m_cursor(cursor)
        , m_out(out)
    { }

    // These are the SAX callbacks: true lets parsing go on, false ends sax_parse.
    bool null() { return primitive(Json(nullptr), false); }
    bool boolean(bool value) { return primitive(Json(value), false); }
    bool number_integer(Json::number_integer_t value) { return primitive(Json(value), true); }
    bool number_unsigned(Json::number_unsigned_t value) { return primitive(Json(value), true); }
    bool number_float(Json::number_float_t value, const Json::string_t &)
    {
        return primitive(Json(value), true);
    }
    bool string(Json::string_t &value) { return primitive(Json(std::move(value)), false); }
    bool binary(Json::binary_t &) { return primitive(Json(), false); }

    bool start_object(std::size_t) { return start(Json::object()); }
    bool start_array(std::size_t) { return start(Json::array()); }
    bool end_object() { return end(); }
    bool end_array() { return end(); }

    // At depth 1 a key starts a new member of the file's object. A number held back for the
    // previous member is committed first, and the very first key of the file is recorded. Deeper
    // keys go to the builder unless the member is being refused.
    bool key(Json::string_t &key)
    {
        if (m_depth == 1) {
            commitPending();
            if (!m_seenKey) {
                m_seenKey = true;
                m_out.firstKey = key;
            }
            m_memberKey = std::move(key);
            m_memberOpen = true;
        } else if (!m_refusing) {
            m_builder.setKey(std::move(key));
        }
        return true;
    }

    // Records the parser's stop position, keeps what can be kept, and returns false to end
    // parsing. Primitives already stored in values stay there.
    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &)
    {
        m_out.damaged = true;
        m_out.damageAt = position;
        // A number at the very end may have been cut short: it reads as a shorter number.
        m_pending.reset();
        // When the object has already ended, or never began, there is no member to keep.
        if (m_rootClosed || m_depth == 0) {
            return false;
        }
        // `m_memberOpen` holds from a top-level key until its value is stored, which tells which
        // key lost its value.
        if (m_memberOpen) {
            m_out.cutKey = m_memberKey;
        }
        // Only an object value being built is kept, minus its unfinished part; a cut array or a
        // refused value is dropped.
        if (m_depth >= 2 && !m_refusing && m_member.is_object()) {
            keepCompleteMembers();
            m_out.cutValue = std::move(m_member);
        }
        return false;
    }

private:
    // Offset of the parser's last advance from the start of the text.
    std::size_t position() const { return static_cast<std::size_t>(*m_cursor - m_base); }

    bool notAnObject()
    {
        m_out.isObject = false;
        return false;
    }

    void commitPending()
    {
        if (m_pending) {
            m_out.values[m_pending->first] = std::move(m_pending->second);
            m_pending.reset();
        }
    }

    // Depth 0 means the whole text is a bare primitive and not an object, so reading stops there.
    bool primitive(Json value, bool isNumber)
    {
        if (m_depth == 0) {
            return notAnObject();
        }
        if (m_depth == 1) {
            commitPending();
            m_memberOpen = false;
            // A number is whole only once the next token shows where it ends.
            if (isNumber) {
                // Example: in `{"a":12` cut at the end, 12 stays pending and parse_error resets
                // it, so "a" gets no value rather than a number that may be too short. With
                // `{"a":12,"b"` the next key commits it.
                m_pending.emplace(m_memberKey, std::move(value));
            } else {
                m_out.values[m_memberKey] = std::move(value);
            }
            return true;
        }
        if (!m_refusing) {
            m_builder.add(std::move(value));
        }
        return true;
    }

    // Depth 1 is the file's object, which must be an object. Depth 2 starts a member's value,
    // built on its own tree in m_member.
    bool start(Json empty)
    {
        ++m_depth;
        if (m_depth == 1) {
            if (!empty.is_object()) {
                return notAnObject();
            }
            m_out.isObject = true;
            return true;
        }
        if (m_depth == 2) {
            commitPending();
            // The parser has just consumed the opening bracket, so one back is where the raw text
            // of the value begins; a refused value is copied from there.
            m_memberStart = position() - 1;
            m_refusing = false;
            m_member = std::move(empty);
            m_builder.begin(m_member);
            return true;
        }
        if (m_refusing) {
            return true;
        }
        // Beyond kMaxDepth, levels are only counted: m_refusing makes every callback below bypass
        // the builder until this member ends.
        if (m_depth > kMaxDepth) {
            // Nothing deeper is built; the value is set aside whole once it ends.
            m_refusing = true;
            return true;
        }
        m_builder.open(std::move(empty));
        return true;
    }

    // At depth 2 a member ends. A refused one is kept as raw text, from its opening bracket to
    // just past its closing one; any other is stored in values.
    bool end()
    {
        if (m_depth == 1) {
            commitPending();
            m_rootClosed = true;
        } else if (m_depth == 2) {
            if (m_refusing) {
                m_out.refused.push_back(
                    {m_memberKey, std::string(m_base + m_memberStart, m_base + position())});
                m_member = Json();
            } else {
                m_out.values[m_memberKey] = std::move(m_member);
            }
            m_memberOpen = false;
            m_refusing = false;
        } else if (!m_refusing) {
            m_builder.close();
        }
        --m_depth;
        return true;
    }

    // Of the object value that was cut short, drops the member in progress, but keeps a member
    // list "measurements" with its complete elements.
    void keepCompleteMembers()
    {
        // Level 0 is the member value, level 1 the member of it in progress, and level 2 or deeper
        // lies inside that one. With fewer than two levels no child is open, so there is nothing
        // to drop.
        if (m_builder.empty() || m_builder.levels() < 2) {
            return;
        }
        const std::string &inProgress = m_builder.keyAt(0);
        Json &child = m_builder.level(1);
        if (inProgress == kMeasurements && child.is_array()) {
            // Three or more levels means an element of the list was under construction: that last
            // element goes, and the complete ones before it stay.
            if (m_builder.levels() >= 3 && !child.empty()) {
                child.erase(child.size() - 1);
            }
            return;
        }
        // Any other member in progress is removed whole, including its complete parts.
        m_member.erase(inProgress);
    }

    const char *m_base;
    const char **m_cursor;
    Contents &m_out;
    int m_depth = 0;
    bool m_refusing = false;
    bool m_rootClosed = false;
    bool m_seenKey = false;
    bool m_memberOpen = false;
    std::size_t m_memberStart = 0;
    std::string m_memberKey;
    Json m_member;
    TreeBuilder m_builder;
    std::optional<std::pair<std::string, Json>> m_pending;
};

// Builds one whole value; gives up on any error and on nesting deeper than kMaxDepth.
class BoundedHandler
{
public:
    // Level 0 is `root` itself: the first value replaces it, whatever its kind.
    explicit BoundedHandler(Json &root) { m_builder.begin(root); }

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t &) { return add(Json(value)); }
    bool string(Json::string_t &value) { return add(Json(std::move(value))); }
    bool binary(Json::binary_t &) { return false; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Json::string_t &key)
    {
        m_builder.setKey(std::move(key));
        return true;
    }
    // Any syntax error gives up the whole value.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }
    // The value was given up for its depth.
    bool tooDeep() const { return m_tooDeep; }

private:
    // Depth 0 means the whole text is one primitive.
    bool add(Json value)
    {
        if (m_depth == 0) {
            m_builder.level(0) = std::move(value);
        } else {
            m_builder.add(std::move(value));
        }
        return true;
    }
    bool open(Json empty)
    {
        // The level is counted before the check, so opening one level past kMaxDepth fails and
        // sets m_tooDeep. The caller can then skip the value instead of building it.
        if (++m_depth > kMaxDepth) {
            m_tooDeep = true;
            return false;
        }
        if (m_depth == 1) {
            m_builder.level(0) = std::move(empty);
        } else {
            m_builder.open(std::move(empty));
        }
        return true;
    }
    bool close()
    {
        // Depth 1 is `root`, which was never pushed by open, so closing it pops nothing.
        if (m_depth > 1) {
            m_builder.close();
        }
        --m_depth;
        return true;
    }

    TreeBuilder m_builder;
    int m_depth = 0;
    bool m_tooDeep = false;
};

// Reads one value to its end without building anything.
struct SkipHandler
{
    // Every event is accepted, so sax_parse only checks the syntax and advances the cursor; no
    // value is kept.
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t &) { return true; }
    bool string(Json::string_t &) { return true; }
    bool binary(Json::binary_t &) { return false; }
    bool start_object(std::size_t) { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_object() { return true; }
    bool end_array() { return true; }
    bool key(Json::string_t &) { return true; }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }
};

// Length of the valid UTF-8 sequence at `at`, 0 when there is none.
int validSequence(const unsigned char *at, const unsigned char *end)
{
    // The bounds follow UTF-8's rules. 0x80 to 0xC1 and 0xF5 to 0xFF never lead a sequence. After
    // 0xE0 the next byte must be 0xA0 to 0xBF, after 0xED 0x80 to 0x9F, after 0xF0 0x90 to 0xBF,
    // and after 0xF4 0x80 to 0x8F. Example: E2 82 AC gives 3, ED A0 80 gives 0.
    const unsigned char lead = at[0];
    if (lead < 0x80) {
        return 1;
    }
    // The check against `end` makes a sequence cut off by the end of the text count as invalid.
    auto continuation = [&](int index, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return at + index < end && at[index] >= low && at[index] <= high;
    };
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
    }
    return 0;
}

} // namespace

// The first pass only looks for the first invalid byte; input that is valid throughout is returned
// unchanged, with `repaired` at 0.
QByteArray repairUtf8(const QByteArray &bytes, std::size_t &repaired)
{
    repaired = 0;
    const auto *begin = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *end = begin + bytes.size();
    const unsigned char *at = begin;
    while (at != end) {
        const int length = validSequence(at, end);
        if (length == 0) {
            break;
        }
        at += length;
    }
    if (at == end) {
        return bytes;
    }
    QByteArray out;
    // Each repaired byte grows by one or two bytes, so 16 bytes of room covers at least eight
    // repairs before the array has to grow.
    out.reserve(bytes.size() + 16);
    out.append(bytes.constData(), at - begin);
    while (at != end) {
        const int length = validSequence(at, end);
        if (length > 0) {
            out.append(reinterpret_cast<const char *>(at), length);
            at += length;
            continue;
        }
        // Repairs go one byte at a time, and the scan resumes at the next byte. Example: E2 82
        // followed by "a" counts 2 repairs, E2 and then 82.
        const unsigned char byte = *at++;
        ++repaired;
        // A byte from 0xA0 to 0xFF becomes the two-byte UTF-8 form of the code point with the same
        // value: 0xE9 gives 0xC0|3 = C3 and 0x80|0x29 = A9. A byte from 0x80 to 0x9F becomes the
        // three fixed bytes below.
        if (byte >= 0xA0) {
            out.append(static_cast<char>(0xC0 | (byte >> 6)));
            out.append(static_cast<char>(0x80 | (byte & 0x3F)));
        } else {
            out.append("\xEF\xBF\xBD", 3);
        }
    }
    return out;
}

Contents read(const QByteArray &bytes)
{
    Contents contents;
    const QByteArray text = repairUtf8(bytes, contents.repairedBytes);
    const char *base = text.constData();
    const char *cursor = base;
    FileHandler handler(base, &cursor, contents);
    // The handler and the begin iterator share `cursor`; the end iterator carries none.
    const TrackingIterator first {base, &cursor};
    const TrackingIterator last {base + text.size(), nullptr};
    // Strict by default, so text after the object is also reported through parse_error.
    const bool whole = Json::sax_parse(first, last, &handler);
    // A handler that returns false, as notAnObject does, ends parsing without a call to
    // parse_error, so the damage is set here.
    if (!whole && !contents.damaged) {
        // Stopped by the reader itself: the text is no JSON object.
        contents.damaged = true;
    }
    return contents;
}

// The whole text must be one value within the depth bound: trailing text, a syntax error or too
// deep a nesting gives a discarded value, which is_discarded() tells apart.
Json parseBounded(const std::string &text)
{
    Json root;
    BoundedHandler handler(root);
    if (!Json::sax_parse(text.begin(), text.end(), &handler)) {
        return Json(Json::value_t::discarded);
    }
    return root;
}

namespace {

constexpr const char *kSeriesKey = "measurement_series";
// The shortest text a readable measurement can have: its six required fields, empty.
constexpr std::size_t kShortestMeasurement = 90;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads the file from a position on, value by value, never more than one value as a tree.
class Salvager
{
public:
    // The sink gets each readable measurement in order, and std::nullopt wherever measurements may
    // be missing: across damage, for an unreadable element, or for a series with no readable list.
    Salvager(const QByteArray &text, Salvage &out, const MeasurementSink &sink)
        : m_begin(text.constData())
        , m_end(text.constData() + text.size())
        , m_out(out)
        , m_sink(sink)
    { }

    // Reads key, colon and value in turn. After damage it jumps to the next place where one of
    // ownKeys begins a member. keys and damageBefore grow together, and damageBefore gets one
    // extra entry at the end.
    void run()
    {
        const char *p = skip(m_begin);
        bool resync = false;
        // A text that does not begin with "{" is damaged from its first character, and reading
        // starts with a search for a key.
        if (p >= m_end || *p != '{') {
            damage(p);
            resync = true;
        } else {
            ++p;
        }
        bool expectMember = true;
        for (;;) {
            if (resync) {
                const char *from = p;
                p = nextOwnKey(from);
                // Damage that took the series' key, or its start: its list is read from the
                // next whole measurement on.
                if (!m_out.hasSeries) {
                    const char *measurement = nextMeasurement(from, m_pending);
                    // Taken only when it lies before the next own key; otherwise that member is
                    // read under its key.
                    if (measurement && (!p || m_pendingStart < p)) {
                        m_out.hasSeries = true;
                        m_out.keys.emplace_back(kSeriesKey);
                        m_out.damageBefore.push_back(true);
                        m_damageSinceKey = false;
                        m_sink(std::nullopt);
                        const char *after = listFrom(m_pendingStart, true);
                        p = after ? after : m_failedAt;
                        // Whatever key comes next is marked as having damage before it.
                        m_damageSinceKey = true;
                        continue;
                    }
                }
                if (!p) {
                    break;
                }
                resync = false;
                expectMember = true;
            }
            p = skip(p);
            if (p >= m_end) {
                damage(p);
                break;
            }
            if (*p == '}') {
                // A comma just before the closing brace counts as damage, yet the object still
                // counts as closed.
                if (m_afterComma) {
                    damage(p);
                }
                m_closed = true;
                break;
            }
            if (!expectMember) {
                if (*p == ',') {
                    m_afterComma = true;
                    expectMember = true;
                    ++p;
                    continue;
                }
                damage(p);
                resync = true;
                continue;
            }
            std::string key;
            const char *afterKey = readString(p, key);
            const char *colon = afterKey ? skip(afterKey) : nullptr;
            if (!colon || colon >= m_end || *colon != ':') {
                damage(p);
                resync = true;
                continue;
            }
            m_out.keys.push_back(key);
            m_out.damageBefore.push_back(std::exchange(m_damageSinceKey, false));
            m_afterComma = false;
            const char *valueAt = skip(colon + 1);
            // The series has its own reader, which streams its measurements; any other key is read
            // as one bounded value.
            const char *after = key == kSeriesKey ? series(valueAt) : value(valueAt, key);
            if (!after) {
                m_out.damagedKeys.push_back(key);
                resync = true;
                // When set, m_failedAt lies past what was read, so the search for the next key
                // starts there instead of rescanning the value.
                p = m_failedAt ? m_failedAt : valueAt;
                continue;
            }
            p = after;
            expectMember = false;
        }
        // This is damage after the last key, or an object that never closed.
        m_out.damageBefore.push_back(m_damageSinceKey || !m_closed);
        if (!m_closed) {
            m_out.damaged = true;
        }
    }

private:
    const char *skip(const char *p) const
    {
        while (p < m_end && isSpace(*p)) {
            ++p;
        }
        return p;
    }

    void damage(const char *at)
    {
        if (!m_out.damaged) {
            m_out.damaged = true;
            m_out.damageAt = static_cast<std::size_t>(at - m_begin);
        }
        m_damageSinceKey = true;
    }

    // The next place from `from` on where one of the store's keys begins a member: its quote,
    // preceded by "{" or "," (white space aside). Null when there is none.
    const char *nextOwnKey(const char *from) const
    {
        // Example: in `, "partners" : [` the quote follows "," and the name is followed by a colon
        // past the spaces, so the quote's position is returned.
        for (const char *p = from; p < m_end; ++p) {
            if (*p != '"') {
                continue;
            }
            const char *before = p;
            while (before != m_begin && isSpace(before[-1])) {
                --before;
            }
            if (before == m_begin || (before[-1] != ',' && before[-1] != '{')) {
                continue;
            }
            for (const std::string &key : ownKeys()) {
                const std::size_t size = key.size();
                // `m_end - p > size + 1` keeps `p[size + 1]`, the closing quote, inside the text.
                if (static_cast<std::size_t>(m_end - p) > size + 1
                    && std::memcmp(p + 1, key.data(), size) == 0 && p[size + 1] == '"') {
                    const char *colon = skip(p + size + 2);
                    if (colon < m_end && *colon == ':') {
                        return p;
                    }
                }
            }
        }
        return nullptr;
    }

    // A JSON string at `p`; the position past it, or null.
    const char *readString(const char *p, std::string &out)
    {
        if (p >= m_end || *p != '"') {
            return nullptr;
        }
        Json value;
        const char *after = parseOne(p, value);
        if (!after || !value.is_string()) {
            return nullptr;
        }
        out = std::move(value.get_ref<std::string &>());
        return after;
    }

    // One whole JSON value at `p` as a tree (bounded in depth); the position past it, or null.
    // A number counts only when what follows shows where it ends.
    const char *parseOne(const char *p, Json &value, bool *tooDeep = nullptr)
    {
        // Non-strict parsing stops after one value, whatever text follows it.
        value = Json();
        const char *cursor = p;
        BoundedHandler handler(value);
        const TrackingIterator first {p, &cursor};
        const TrackingIterator last {m_end, nullptr};
        const bool whole = Json::sax_parse(first, last, &handler, Json::input_format_t::json, false);
        if (!whole) {
            if (tooDeep) {
                *tooDeep = handler.tooDeep();
            }
            return nullptr;
        }
        // For a number, the tracked cursor is not used: its end is found by scanning number
        // characters from `p`. Example: `12,` returns the comma's position, while `12` at the very
        // end of the text returns null, since it may have been cut.
        if (value.is_number()) {
            const char *q = p;
            while (q < m_end
                   && (std::isdigit(static_cast<unsigned char>(*q)) || *q == '-' || *q == '+' || *q == '.'
                       || *q == 'e' || *q == 'E')) {
                ++q;
            }
            return q >= m_end ? nullptr : q;
        }
        return cursor;
    }

    // Skips one whole JSON value at `p` without building it (a value nested too deep).
    const char *skipOne(const char *p)
    {
        const char *cursor = p;
        SkipHandler handler;
        const TrackingIterator first {p, &cursor};
        const TrackingIterator last {m_end, nullptr};
        if (!Json::sax_parse(first, last, &handler, Json::input_format_t::json, false)) {
            return nullptr;
        }
        return cursor;
    }

    // A value under another key than the series', followed by "," or "}".
    const char *value(const char *p, const std::string &key)
    {
        // This is cleared so that after a failure here, run resyncs from the value's start.
        m_failedAt = nullptr;
        Json parsed;
        bool tooDeep = false;
        const char *after = parseOne(p, parsed, &tooDeep);
        // A value too deep to build is kept as raw text in refused, provided that the text shows
        // where it ends.
        if (!after && tooDeep) {
            after = skipOne(p);
            if (after && followedByEnd(after)) {
                m_out.refused.push_back({key, std::string(p, after)});
                return after;
            }
        }
        // A number is whole only where the text shows its end; other values end on their own.
        if (!after || (parsed.is_number() && !followedByEnd(after))) {
            damage(after ? after : p);
            return nullptr;
        }
        m_out.values[key] = std::move(parsed);
        return after;
    }

    bool followedByEnd(const char *after) const
    {
        const char *next = skip(after);
        return next < m_end && (*next == ',' || *next == '}');
    }

    // The working series at `p`; the position past it, or null after damage (m_failedAt says
    // where reading on at the top level may start).
    const char *series(const char *p)
    {
        // Set on entry, so a damaged series still counts as present.
        m_out.hasSeries = true;
        m_failedAt = nullptr;
        // A series that is no object, for instance null, is stored whole when it ends properly.
        if (p >= m_end || *p != '{') {
            Json parsed;
            const char *after = parseOne(p, parsed);
            if (after && followedByEnd(after)) {
                m_out.seriesValue = std::move(parsed);
                return after;
            }
            damage(p);
            return nullptr;
        }
        const char *q = skip(p + 1);
        bool haveId = false;
        bool haveName = false;
        bool listDone = false;
        bool first = true;
        std::optional<QString> id;
        std::optional<QString> name;
        for (;;) {
            if (q >= m_end) {
                break;
            }
            if (*q == '}') {
                if (!listDone) {
                    // A series closing without a list gives the sink one nullopt.
                    m_sink(std::nullopt);
                }
                return q + 1;
            }
            if (!first) {
                if (*q != ',') {
                    break;
                }
                q = skip(q + 1);
            }
            first = false;
            std::string key;
            const char *afterKey = readString(q, key);
            const char *colon = afterKey ? skip(afterKey) : nullptr;
            if (!colon || colon >= m_end || *colon != ':') {
                break;
            }
            const char *valueAt = skip(colon + 1);
            // The list is streamed element by element, never built as one tree.
            if (key == "measurements") {
                const char *after = measurements(valueAt);
                if (!after) {
                    // The list ran into damage it could not read past: the series is done.
                    return nullptr;
                }
                listDone = true;
                q = skip(after);
                continue;
            }
            Json parsed;
            const char *after = parseOne(valueAt, parsed);
            if (!after) {
                break;
            }
            // id and name must be strings or null; anything else counts as damage. headWhole is
            // set only once both have been read, in either order, and a repeated key overwrites
            // the earlier value.
            if (key == "id" || key == "name") {
                std::optional<QString> text;
                if (parsed.is_string()) {
                    text = QString::fromStdString(parsed.get_ref<const std::string &>());
                } else if (!parsed.is_null()) {
                    break;
                }
                (key == "id" ? id : name) = std::move(text);
                (key == "id" ? haveId : haveName) = true;
                if (haveId && haveName) {
                    m_out.headWhole = true;
                    m_out.seriesId = id;
                    m_out.seriesName = name;
                }
            }
            q = skip(after);
        }
        // Damage in the series outside its list (or before it): its measurements are read on
        // from the next whole one.
        damage(q);
        // Damage after the list ends the series, and run resumes at `q`; damage before it leads to
        // a search for measurements from there on.
        if (listDone) {
            m_failedAt = q;
            return nullptr;
        }
        m_sink(std::nullopt);
        return listFrom(q, true);
    }

    // The measurement list at `p` ("[" ...); the position past it, or null.
    const char *measurements(const char *p)
    {
        if (p >= m_end || *p != '[') {
            damage(p);
            m_sink(std::nullopt);
            return listFrom(p, true);
        }
        return listFrom(p + 1, false);
    }

    // Reads measurements from `p` on. After damage (`resync`), the next whole measurement is
    // looked for first.
    const char *listFrom(const char *p, bool resync)
    {
        // `lastEnd` is the end of the last thing read, where top-level reading resumes when the
        // list cannot be finished.
        bool first = true;
        const char *lastEnd = p;
        for (;;) {
            if (resync) {
                const char *next = nextMeasurement(p, m_pending);
                if (!next) {
                    m_sink(std::nullopt);
                    m_failedAt = lastEnd;
                    return nullptr;
                }
                // Damage shorter than any measurement took none.
                if (static_cast<std::size_t>(m_pendingStart - lastEnd) >= kShortestMeasurement) {
                    m_sink(std::nullopt);
                }
                resync = false;
                // This is the measurement that nextMeasurement has already read; `next` lies past
                // it.
                take(std::move(m_pending));
                p = lastEnd = next;
                first = false;
                continue;
            }
            const char *q = skip(p);
            if (q >= m_end) {
                damage(q);
                m_sink(std::nullopt);
                m_failedAt = lastEnd;
                return nullptr;
            }
            if (*q == ']') {
                return q + 1;
            }
            if (!first) {
                if (*q != ',') {
                    damage(q);
                    resync = true;
                    p = q;
                    continue;
                }
                q = skip(q + 1);
            }
            first = false;
            Item item;
            const char *after = element(q, item);
            if (!after) {
                damage(q);
                resync = true;
                // Starts the search one byte past the element just tried, so it is not tried
                // again.
                p = q + 1;
                continue;
            }
            take(std::move(item));
            p = lastEnd = after;
        }
    }

    struct Item
    {
        std::optional<Measurement> measurement;
        QString error;
    };

    // A measurement goes to the sink. A whole element that does not convert gives the sink a
    // nullopt and is counted, and only the first such error is kept.
    void take(Item item)
    {
        if (item.measurement) {
            m_sink(std::move(item.measurement));
            return;
        }
        // Whole, but not readable: in a damaged file most likely damaged itself.
        m_sink(std::nullopt);
        if (m_out.unreadable++ == 0) {
            m_out.firstError = std::move(item.error);
        }
    }

    // One element of the list at `p`, whole and followed by "," or "]"; the position past it.
    const char *element(const char *p, Item &item)
    {
        if (p >= m_end) {
            return nullptr;
        }
        // The direct reader is tried first. If it fails, the element is parsed as a generic value
        // and converted by fromMap, and a conversion error leaves it whole but unreadable.
        Measurement measurement;
        // An object ends at its own brace: damage right after it leaves it whole.
        if (const char *after = LocalJson::readMeasurement(p, m_end, measurement)) {
            item.measurement = std::move(measurement);
            return after;
        }
        Json parsed;
        const char *after = parseOne(p, parsed);
        // A number element must be followed by "," or "]", for the same reason as in parseOne.
        if (!after || (parsed.is_number() && !endsElement(after))) {
            return nullptr;
        }
        try {
            item.measurement = Measurement::fromMap(parsed);
        } catch (const std::exception &error) {
            item.error = QStringLiteral("measurement: ") + QString::fromUtf8(error.what());
        }
        return after;
    }

    bool endsElement(const char *after) const
    {
        const char *next = skip(after);
        return next < m_end && (*next == ',' || *next == ']');
    }

    // The next whole, readable measurement from `from` on: an object that reads as one and is
    // followed by "," or "]". Null when none is left.
    const char *nextMeasurement(const char *from, Item &item)
    {
        // Every "{" is tried in turn, skipping those that open a series, until one reads as a
        // measurement.
        for (const char *p = from; p < m_end; ++p) {
            if (*p != '{' || startsSeries(p)) {
                continue;
            }
            Item candidate;
            const char *after = element(p, candidate);
            if (after && candidate.measurement) {
                m_pendingStart = p;
                item = std::move(candidate);
                return after;
            }
        }
        return nullptr;
    }

    // Whether the object at `p` begins with a member of the series itself (never of a
    // measurement): it is not read as one, which would build the whole series as a tree.
    bool startsSeries(const char *p) const
    {
        // Only the first key after the brace is checked, and only when it follows directly after
        // white space.
        const char *q = skip(p + 1);
        for (const std::string_view key : {std::string_view("\"id\""), std::string_view("\"name\""),
                                           std::string_view("\"measurements\"")}) {
            if (static_cast<std::size_t>(m_end - q) >= key.size()
                && std::memcmp(q, key.data(), key.size()) == 0) {
                return true;
            }
        }
        return false;
    }

    const char *m_begin;
    const char *m_end;
    Salvage &m_out;
    const MeasurementSink &m_sink;
    bool m_closed = false;
    bool m_afterComma = false;
    bool m_damageSinceKey = false;
    const char *m_failedAt = nullptr;
    Item m_pending;
    const char *m_pendingStart = nullptr;
};

} // namespace

const std::vector<std::string> &ownKeys()
{
    // These are the only names that run can find again after damage; any other key is read only in
    // sequence.
    static const std::vector<std::string> keys {
        "measurement_series",    "measurement_columns", "measurement_log_columns",  "partners",
        "authenticated_user_id", "onboarded_user_ids",  "anonymous_user_onboarded", "last_used_baud_rate",
        "lost_upload_attempts"};
    return keys;
}

Salvage salvage(const QByteArray &bytes, const MeasurementSink &sink)
{
    // The repair is the same as in read, so damage offsets refer to the repaired text, which can
    // be longer than `bytes`.
    Salvage out;
    const QByteArray text = repairUtf8(bytes, out.repairedBytes);
    Salvager(text, out, sink).run();
    return out;
}

QString identity(const Measurement &measurement)
{
    // The four fields are joined with QChar(0) between them, so that "ab" followed by "c" and "a"
    // followed by "bc" give different keys. The 24 extra characters of room cover up to 20
    // characters of a signed 64-bit millisecond count plus the three separators.
    QString key;
    key.reserve(measurement.serialNumber.size() + measurement.calibration.size() + measurement.sensor.size()
                + 24);
    key += measurement.serialNumber;
    key += QChar(0);
    key += QString::number(measurement.startDateTime.toMSecsSinceEpoch());
    key += QChar(0);
    key += measurement.calibration;
    key += QChar(0);
    key += measurement.sensor;
    return key;
}

} // namespace PreferenceFile
