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
    // The frame of the control that has the keyboard focus: dark on the light backgrounds (page,
    // fields, bars, the light discs), white on the dark ones (the primary colour of the main discs
    // and of a selected row). Hover only tints a control's background, so the two never look alike.
    QColor focus;
    QColor focusOnDark;
    QColor hover;

    // The focus frame's colour on `background`: the one of the two that stands out more.
    QColor focusOn(const QColor &background) const;

    QPalette palette() const;
    // Style sheet for the widgets whose look the palette does not cover (buttons, rail, bars,
    // tooltips, menus). Controls of a shared look carry it as their "look" property, so their
    // look, hover and focus frame are written once here.
    QString styleSheet() const;
};

// The contrast ratio of two opaque colours as the web's accessibility guidelines define it
// (1 to 21; a focus indicator needs at least 3).
double contrastRatio(const QColor &a, const QColor &b);

class QApplication;
class QPushButton;
class QWidget;

namespace ThemeConfig {
// Names of the shared looks of tool buttons, given with setLook():
// a round icon button of an app bar or a dialog head (Back, help, filter, ⋮, refresh);
inline constexpr char iconButtonLook[] = "iconButton";
// the same, 32 px instead of 40;
inline constexpr char smallIconButtonLook[] = "smallIconButton";
// a full-width row of a list of entries (the settings' rows);
inline constexpr char rowButtonLook[] = "rowButton";
// a text button with an icon beside it (the picture field's Pick and Camera);
inline constexpr char textToolButtonLook[] = "textToolButton";
// a small square button laid over a picture (the picture field's remove, camera, pick).
inline constexpr char overlayButtonLook[] = "overlayButton";

// Gives `widget` one of the shared looks above.
void setLook(QWidget *widget, const char *look);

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
