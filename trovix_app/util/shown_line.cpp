/*
 * Turns outside text into one bounded line and wraps fields in direction isolates; field() cuts
 * with line() first, so isolated() scans at most 65 characters.
 */
#include "util/shown_line.h"

#include <algorithm>

namespace ShownText {

namespace {

constexpr char16_t ellipsis = u'\u2026';
constexpr char16_t firstStrongIsolate = u'\u2068';
constexpr char16_t popDirectionalIsolate = u'\u2069';

bool breaksTheLine(char16_t c)
{
    switch (c) {
    case u'\n':
    case u'\r':
    case u'\t':
    case u'\v':
    case u'\f':
    case u'\u0085':
    case u'\u2028':
    case u'\u2029':
        return true;
    default:
        return false;
    }
}

} // namespace

QString line(const QString &text, qsizetype limit)
{
    // A limit below 1 still keeps one character: limit 0 on "abc" gives "a…".
    qsizetype length = std::min(text.size(), std::max<qsizetype>(1, limit));
    const bool cut = length < text.size();
    // Dropping a trailing high surrogate keeps pairs whole: a lone pair with limit 1 becomes just
    // "…".
    if (cut && length > 0 && text.at(length - 1).isHighSurrogate()) {
        --length;
    }
    QString out = text.left(length);
    for (QChar &c : out) {
        if (breaksTheLine(c.unicode())) {
            c = QLatin1Char(' ');
        }
    }
    if (cut) {
        out += QChar(ellipsis);
    }
    return out;
}

QString isolated(const QString &field)
{
    QString out;
    out.reserve(field.size() + 2);
    out += QChar(firstStrongIsolate);
    int open = 0;
    for (const QChar c : field) {
        const char16_t u = c.unicode();
        if (u == u'\u2066' || u == u'\u2067' || u == firstStrongIsolate) {
            ++open;
        } else if (u == popDirectionalIsolate) {
            // A pop with nothing open would end the outer isolate early, so it is dropped.
            if (open == 0) {
                continue;
            }
            --open;
        }
        out += c;
    }
    // Closes the field's own open isolates before the outer pop.
    for (; open > 0; --open) {
        out += QChar(popDirectionalIsolate);
    }
    out += QChar(popDirectionalIsolate);
    return out;
}

QString field(const QString &text)
{
    return isolated(line(text, maxFieldLength));
}

} // namespace ShownText
