#pragma once

#include <QColor>
#include <QMap>

// A colour with its ten shades, keyed 50, 100, 200, ... 900.
struct MaterialColor
{
    QColor primary;
    QMap<int, QColor> shades;

    // The shade at `key` (50, 100, ... 900); an invalid colour for any other key.
    QColor shade(int key) const { return shades.value(key); }
};

namespace MaterialColorExtension {

// The ten-shade swatch of `color`: shade 500 is the colour itself, lighter shades below it and
// darker ones above.
MaterialColor from(const QColor &color);

} // namespace MaterialColorExtension
