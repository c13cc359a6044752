#pragma once

#include "extensions/material_color_extension.h"

#include <QColor>
#include <QPalette>
#include <QString>

// The application's one (light) theme.
struct Theme
{
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor background;
    QColor navigationBackground;
    MaterialColor primarySwatch;
    double dividerThickness = 0.25;

    QPalette palette() const;
    // Style sheet for the widgets whose look the palette does not cover (buttons, rail, bars).
    QString styleSheet() const;
};

namespace ThemeConfig {
// Created once on first use.
const Theme &lightTheme();
} // namespace ThemeConfig
