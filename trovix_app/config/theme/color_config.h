#pragma once

#include <QColor>

namespace ColorConfig {
// Grey 50: page background and the background of odd table rows.
inline const QColor backgroundColor {0xFA, 0xFA, 0xFA};
// Navigation bar, navigation rail, its footer and floating action buttons.
inline const QColor navigationColor {0xEC, 0xEE, 0xF4};
} // namespace ColorConfig
