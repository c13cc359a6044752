#pragma once

#include <QString>

// Texts that come from outside (names from the backend, the store or a nearby device) shown in a
// place one line high, or named inside a sentence. Such a text can be any length: only a prefix
// bounded by what the place can show is ever measured or laid out, so the work of showing it does
// not grow with its length. The cuts that need no font; widgets/shown_text.h adds the ones that do.
namespace ShownText {

// No line ever measures more characters than this.
inline constexpr qsizetype maxLineLength = 4096;

// A text named inside a sentence (a serial number in a notice) keeps at most this many.
inline constexpr qsizetype maxFieldLength = 64;

// The text as one line: at most `limit` characters of it (never half a surrogate pair), line
// breaks and tabs as blanks, and "…" at the end when it was cut.
QString line(const QString &text, qsizetype limit = maxLineLength);

// One field of a line that joins several: enclosed in FIRST STRONG ISOLATE ... POP DIRECTIONAL
// ISOLATE, so that a direction override or embedding inside it ends with the field and never
// reorders the texts after it. Isolate marks of its own that would end the enclosure early are
// left out, and isolates it opens are closed before it ends. The marks are invisible.
QString isolated(const QString &field);

// A text named inside a sentence: its line of at most `maxFieldLength` characters, isolated.
QString field(const QString &text);

} // namespace ShownText
