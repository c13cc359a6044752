#pragma once

#include "data/model/unit.h"

#include <QLatin1StringView>
#include <QStringView>

#include <optional>
#include <utility>

namespace UnitValueFactory {

// The value and unit of a value text such as "12.5%" or "7 kg/m³ A": each unit is tried in
// declaration order, first with its label and then with its alternative label; the first that
// yields a finite number wins. Throws FormatException
// "Can not parse <text> to value and unit" when none does.
std::pair<double, Unit> from(QStringView text);
// The same on device text (Latin-1, one byte one character: "\xB0" is the degree sign).
std::pair<double, Unit> from(QLatin1StringView text);

// As from(), none instead of the error.
std::optional<std::pair<double, Unit>> tryFrom(QStringView text);
std::optional<std::pair<double, Unit>> tryFrom(QLatin1StringView text);

} // namespace UnitValueFactory
