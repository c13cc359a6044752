#pragma once

#include "data/model/unit.h"

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <optional>

namespace DoubleExtension {

// The value rounded to one decimal place: the nearest text with exactly one decimal (an exact
// half goes away from zero), read back as a number. 2.25 -> 2.3, 7.04 -> 7.0. Finite for
// every finite value (whole values of 2^52 and more come back unchanged); infinities and NaN
// come back as they are.
double toPrecision(double value);

// The shortest text that reads back as the same value, whole values with ".0" (12 -> "12.0").
// Non-finite values give "NaN", "Infinity" and "-Infinity".
QString toShortestString(double value);
// Appends toShortestString(value) to `out`.
void appendShortestString(QString &out, double value);

// Reads a number followed by the unit's label (or, failing that, its alternative label).
// Throws FormatException when the text does not end with the label, the rest is not a finite
// decimal number, or the label is not shorter than the text.
double parseUnit(QStringView text, Unit unit);
// As parseUnit, but none instead of a format error.
std::optional<double> tryParseUnit(QStringView text, Unit unit);
// The same on device text (Latin-1, one byte one character).
std::optional<double> tryParseUnit(QLatin1StringView text, Unit unit);
// As that, the number written to `value` (left as it was on false): for the many values of a
// device transfer.
bool readUnit(QLatin1StringView text, Unit unit, double &value);
// Reads a number followed by `label`; the rest may have surrounding white space.
double parseUnitLabel(QStringView text, QStringView label);

// A decimal number (optional sign, fraction and exponent; surrounding white space ignored),
// finite only. None for anything else.
std::optional<double> tryParseDecimal(QStringView text);
std::optional<double> tryParseDecimal(QLatin1StringView text);

} // namespace DoubleExtension
