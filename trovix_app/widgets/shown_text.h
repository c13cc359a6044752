#pragma once

#include <QString>

class QFontMetrics;
class QFontMetricsF;

// Texts that come from outside (names from the backend, the store or a nearby device) shown in a
// place one line high. Such a text can be any length: only a prefix bounded by what the place can
// show is ever measured or laid out, so the work of showing it does not grow with its length.
namespace ShownText {

// No line ever measures more characters than this.
inline constexpr qsizetype maxLineLength = 4096;

// The text as one line: at most `limit` characters of it (never half a surrogate pair), line
// breaks and tabs as blanks, and "…" at the end when it was cut.
QString line(const QString &text, qsizetype limit = maxLineLength);

// The text as one line, cut with "…" at the right to fit `width` pixels. Only as many characters
// as the width can hold are measured (no visible character is narrower than a pixel).
QString elided(const QFontMetrics &metrics, const QString &text, int width);
QString elided(const QFontMetricsF &metrics, const QString &text, double width);

// One field of a line that joins several: enclosed in FIRST STRONG ISOLATE ... POP DIRECTIONAL
// ISOLATE, so that a direction override or embedding inside it ends with the field and never
// reorders the texts after it. Isolate marks of its own that would end the enclosure early are
// left out, and isolates it opens are closed before it ends. The marks are invisible.
QString isolated(const QString &field);

} // namespace ShownText
