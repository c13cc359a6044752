#pragma once

#include "data/model/unit.h"

#include <QStringView>

#include <optional>
#include <utility>

namespace UnitValueFactory {

// The value and unit of a value text such as "12.5%" or "7 kg/m³ A": each unit is tried in
// declaration order, first with its label and then with its alternative label; the first that
// yields a finite number wins. Throws FormatException
// "Can not parse <text> to value and unit" when none does.
std::pair<double, Unit> from(QStringView text);

// As from(), none instead of the error.
std::optional<std::pair<double, Unit>> tryFrom(QStringView text);

} // namespace UnitValueFactory
