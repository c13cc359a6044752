#include "data/data_provider/impl/preference_file_reader.h"

#include <cstdint>
#include <iterator>
#include <utility>

namespace PreferenceFile {

namespace {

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
    const char **cursor = nullptr;

    reference operator*() const { return *at; }
    TrackingIterator &operator++()
    {
        ++at;
        if (cursor) {
            *cursor = at;
        }
        return *this;
    }
    TrackingIterator operator++(int)
    {
        TrackingIterator before = *this;
        ++*this;
        return before;
    }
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
        m_stack.clear();
        m_keys.clear();
        m_stack.push_back(&root);
        m_keys.emplace_back();
    }
    bool empty() const { return m_stack.empty(); }
    std::size_t levels() const { return m_stack.size(); }
    Json &level(std::size_t index) { return *m_stack[index]; }
    const std::string &keyAt(std::size_t index) const { return m_keys[index]; }

    void setKey(std::string key) { m_keys.back() = std::move(key); }
    void add(Json value) { slot() = std::move(value); }
    void open(Json empty)
    {
        Json &child = slot();
        child = std::move(empty);
        m_stack.push_back(&child);
        m_keys.emplace_back();
    }
    void close()
    {
        m_stack.pop_back();
        m_keys.pop_back();
    }

private:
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
    FileHandler(const char *base, const char **cursor, Contents &out)
        : m_base(base)
        , m_cursor(cursor)
        , m_out(out)
    { }

    bool null() { return primitive(Json(nullptr), false); }
    bool boolean(bool value) { return primitive(Json(value), false); }
    bool number_integer(Json::number_integer_t value) { return primitive(Json(value), true); }
    bool number_unsigned(Json::number_unsigned_t value) { return primitive(Json(value), true); }
    bool number_float(Json::number_float_t value, const Json::string_t &) { return primitive(Json(value), true); }
    bool string(Json::string_t &value) { return primitive(Json(std::move(value)), false); }
    bool binary(Json::binary_t &) { return primitive(Json(), false); }

    bool start_object(std::size_t) { return start(Json::object()); }
    bool start_array(std::size_t) { return start(Json::array()); }
    bool end_object() { return end(); }
    bool end_array() { return end(); }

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

    bool parse_error(std::size_t position, const std::string &, const nlohmann::detail::exception &)
    {
        m_out.damaged = true;
        m_out.damageAt = position;
        // A number at the very end may have been cut short: it reads as a shorter number.
        m_pending.reset();
        if (m_rootClosed || m_depth == 0) {
            return false;
        }
        if (m_memberOpen) {
            m_out.cutKey = m_memberKey;
        }
        if (m_depth >= 2 && !m_refusing && m_member.is_object()) {
            keepCompleteMembers();
            m_out.cutValue = std::move(m_member);
        }
        return false;
    }

private:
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
            m_memberStart = position() - 1;
            m_refusing = false;
            m_member = std::move(empty);
            m_builder.begin(m_member);
            return true;
        }
        if (m_refusing) {
            return true;
        }
        if (m_depth > kMaxDepth) {
            // Nothing deeper is built; the value is set aside whole once it ends.
            m_refusing = true;
            return true;
        }
        m_builder.open(std::move(empty));
        return true;
    }

    bool end()
    {
        if (m_depth == 1) {
            commitPending();
            m_rootClosed = true;
        } else if (m_depth == 2) {
            if (m_refusing) {
                m_out.refused.push_back({m_memberKey, std::string(m_base + m_memberStart, m_base + position())});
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
        if (m_builder.empty() || m_builder.levels() < 2) {
            return;
        }
        const std::string &inProgress = m_builder.keyAt(0);
        Json &child = m_builder.level(1);
        if (inProgress == kMeasurements && child.is_array()) {
            if (m_builder.levels() >= 3 && !child.empty()) {
                child.erase(child.size() - 1);
            }
            return;
        }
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
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) { return false; }

private:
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
        if (++m_depth > kMaxDepth) {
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
        if (m_depth > 1) {
            m_builder.close();
        }
        --m_depth;
        return true;
    }

    TreeBuilder m_builder;
    int m_depth = 0;
};

// Length of the valid UTF-8 sequence at `at`, 0 when there is none.
int validSequence(const unsigned char *at, const unsigned char *end)
{
    const unsigned char lead = at[0];
    if (lead < 0x80) {
        return 1;
    }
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
    out.reserve(bytes.size() + 16);
    out.append(bytes.constData(), at - begin);
    while (at != end) {
        const int length = validSequence(at, end);
        if (length > 0) {
            out.append(reinterpret_cast<const char *>(at), length);
            at += length;
            continue;
        }
        const unsigned char byte = *at++;
        ++repaired;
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
    const TrackingIterator first {base, &cursor};
    const TrackingIterator last {base + text.size(), nullptr};
    const bool whole = Json::sax_parse(first, last, &handler);
    if (!whole && !contents.damaged) {
        // Stopped by the reader itself: the text is no JSON object.
        contents.damaged = true;
    }
    return contents;
}

Json parseBounded(const std::string &text)
{
    Json root;
    BoundedHandler handler(root);
    if (!Json::sax_parse(text.begin(), text.end(), &handler)) {
        return Json(Json::value_t::discarded);
    }
    return root;
}

} // namespace PreferenceFile
