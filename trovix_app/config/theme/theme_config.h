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

class QPushButton;

namespace ThemeConfig {
// Created once on first use.
const Theme &lightTheme();

// Draws a button's text in the theme's error colour (for destructive actions such as Delete).
// The window's style sheet colours flat buttons and wins over a palette, so the colour is a
// style sheet rule of the button's own.
void useErrorTextColour(QPushButton *button);
} // namespace ThemeConfig
