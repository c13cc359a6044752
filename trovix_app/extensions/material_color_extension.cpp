/*
 * Derives a ten-shade swatch from a colour by moving each RGB channel toward white or black by a
 * fraction set by the shade's strength, keyed by strength times 1000.
 */
#include "extensions/material_color_extension.h"

#include <cmath>

namespace MaterialColorExtension {

namespace {
int roundHalfAway(double x)
{
    return static_cast<int>(std::round(x));
}

int shadeChannel(int channel, double d)
{
    // A positive d moves toward 255, a negative d toward 0. For strength 0.1, d is 0.4, so channel
    // 100 becomes 100 + round(0.4 × 155) = 162, stored at key 100.
    return d >= 0 ? channel + roundHalfAway(d * (255 - channel)) : channel + roundHalfAway(d * channel);
}
} // namespace

MaterialColor from(const QColor &color)
{
    MaterialColor swatch;
    swatch.primary = color;
    const int r = color.red();
    const int g = color.green();
    const int b = color.blue();
    const auto add = [&](double strength) {
        const double d = 0.5 - strength;
        swatch.shades.insert(roundHalfAway(strength * 1000),
                             QColor(shadeChannel(r, d), shadeChannel(g, d), shadeChannel(b, d)));
    };
    add(0.05);
    for (int i = 1; i < 10; ++i) {
        add(0.1 * i);
    }
    return swatch;
}

} // namespace MaterialColorExtension
