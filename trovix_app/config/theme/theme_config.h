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
    // Style sheet for the widgets whose look the palette does not cover (buttons, rail, bars,
    // tooltips).
    QString styleSheet() const;
};

class QApplication;
class QPushButton;

namespace ThemeConfig {
// Created once on first use.
const Theme &lightTheme();

// Gives every window of `app` the light theme: the main window and every dialog, menu, pop-up
// and tooltip, ours and Qt's own (the save dialog, message boxes). A palette or style sheet set
// on a widget reaches only the widgets inside its window, so the theme is the application's.
void applyTo(QApplication &app);

// Draws a button's text in the theme's error colour (for destructive actions such as Delete).
// The application's style sheet colours flat buttons and wins over a palette, so the colour is a
// style sheet rule of the button's own.
void useErrorTextColour(QPushButton *button);
} // namespace ThemeConfig
