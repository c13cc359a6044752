#pragma once

#include "util/shown_line.h"

#include <QString>

class QFontMetrics;
class QFontMetricsF;

// The cuts of util/shown_line.h, and the ones that fit a text to a width in pixels.
namespace ShownText {

// The text as one line, cut with "…" at the right to fit `width` pixels. Only as many characters
// as the width can hold are measured (no visible character is narrower than a pixel).
QString elided(const QFontMetrics &metrics, const QString &text, int width);
QString elided(const QFontMetricsF &metrics, const QString &text, double width);

// How many characters of a text elided() measures for a place `width` pixels wide.
qsizetype measuredLength(double width);

} // namespace ShownText
