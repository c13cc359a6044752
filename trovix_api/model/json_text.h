#pragma once

// A JSON writer and reader that work on the text directly. The records are written and read
// through these rather than through a JSON tree: a page of 10,000 measurements is about 20 MB,
// and building or walking a tree of it costs several times what the records themselves do.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trovix::api {

class JsonWriter
{
public:
    JsonWriter() = default;

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The key of the next value inside an object (names are plain ASCII field names).
    void key(std::string_view name);

    void text(QStringView value);
    void text(std::string_view utf8);
    void integer(std::int64_t value);
    // Finite values as JSON numbers (whole values keep ".0"); not-a-number and the infinities
    // as the texts "NaN", "INF" and "-INF".
    void real(double value);
    void boolean(bool value);

    const std::string &result() const noexcept { return m_out; }
    std::string take() { return std::move(m_out); }
    void reserve(std::size_t bytes) { m_out.reserve(bytes); }

private:
    void beforeValue();

    std::string m_out;
    // One entry per open object or array: whether a value was written in it already.
    std::vector<bool> m_hasValue;
    bool m_afterKey = false;
};

// The shortest text that reads back as `value`, whole values with ".0"; "NaN", "INF", "-INF".
std::string realText(double value);

class JsonReader
{
public:
    enum class Kind { object, array, string, number, boolean, null };

    explicit JsonReader(std::string_view text);

    // The kind of the next value (white space skipped); fails at the end of the text.
    Kind peek();

    // Objects: beginObject() consumes "{"; nextKey() gives the next key and consumes its ":",
    // or consumes "}" and answers false. `first` starts true for each object.
    void beginObject();
    bool nextKey(bool &first, std::string_view &key);
    // Arrays likewise: nextElement() answers false after consuming "]".
    void beginArray();
    bool nextElement(bool &first);

    // A string value, unescaped (the view stays valid until the next read).
    std::string_view readString();
    QString readQString();
    struct Number
    {
        std::string_view text;
        bool integer = false; // no fraction part and no exponent
    };
    Number readNumber();
    bool readBoolean();
    void readNull();
    void skipValue();
    // Only white space may follow.
    void expectEnd();

    [[noreturn]] void fail(const std::string &what) const;

    static const char *kindName(Kind kind);

private:
    void skipWhitespace();
    void expect(char c);
    std::string_view readStringToken(std::string &scratch);

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::string m_scratch;
    std::string m_keyScratch;
    int m_depth = 0;
};

// Parses a number token read as integer; fails on values outside 64 bits.
std::int64_t integerValue(const JsonReader &reader, std::string_view text);
double realValue(const JsonReader &reader, std::string_view text);

} // namespace trovix::api
