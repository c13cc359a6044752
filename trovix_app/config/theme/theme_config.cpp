/*
 * Builds the application's single light theme and installs it application-wide: makeLightTheme
 * fills a Theme, lightTheme caches it, and applyTo hands its palette and style sheet to the
 * QApplication. The palette covers the standard colour roles, with separate greyed colours for the
 * disabled group, while styleSheet fills five placeholders with theme colours for the buttons,
 * bars, rail and menus that the palette does not style. luminance and contrastRatio follow the
 * sRGB relative-luminance formula, and focusOn uses them to pick whichever of the two focus
 * colours stands out more on a given background. setLook and useErrorTextColour adjust single
 * widgets.
 */
#include "config/theme/theme_config.h"

#include "config/theme/color_config.h"

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {
Theme makeLightTheme()
{
    Theme theme;
    theme.primary = QColor(0x36, 0x61, 0x8E);
    theme.onPrimary = Qt::white;
    theme.secondary = QColor(0xD7, 0xE3, 0xF7);
    theme.onSecondary = Qt::black;
    theme.error = QColor(0xB0, 0x00, 0x20);
    theme.onError = Qt::white;
    theme.surface = ColorConfig::backgroundColor;
    theme.onSurface = Qt::black;
    theme.background = ColorConfig::backgroundColor;
    theme.navigationBackground = ColorConfig::navigationColor;
    // The swatch is derived from primary, so changing the primary colour also changes the swatch.
    theme.primarySwatch = MaterialColorExtension::from(theme.primary);
    theme.focus = QColor(0x0D, 0x2F, 0x52);
    theme.focusOnDark = Qt::white;
    // The hover tint is primary at alpha 26 of 255, about 10 percent; styleSheet writes it as rgba
    // with alphaF, about 0.102.
    theme.hover = QColor(0x36, 0x61, 0x8E, 26);
    return theme;
}
} // namespace

namespace {
// Relative luminance of an sRGB colour.
double luminance(const QColor &colour)
{
    // Linearises one gamma-encoded channel in 0..1: small values are divided by 12.92, the rest go
    // through the power curve, so 0.5 becomes about 0.214.
    const auto channel
        = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    // The weights sum to 1, so white has luminance 1 and black 0.
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
}
} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking max over min makes the ratio symmetric and never below 1; the 0.05 offsets keep black
    // from dividing by zero, so black on white gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Theme::focusOn(const QColor &background) const
{
    // A tie keeps focus. On the primary colour (luminance about 0.11) focus scores about 2.1 and
    // white about 6.5, so white is chosen; on the light page the dark focus colour wins.
    return contrastRatio(focus, background) >= contrastRatio(focusOnDark, background) ? focus : focusOnDark;
}

QPalette Theme::palette() const
{
    // Starts from a default palette, so every role not set below keeps the style's default.
    QPalette p;
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, onSurface);
    // Fields take white rather than the grey window colour, so they stand out from the page.
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, background);
    p.setColor(QPalette::Text, onSurface);
    p.setColor(QPalette::Button, background);
    p.setColor(QPalette::ButtonText, primary);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, onPrimary);
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::ToolTipBase, QColor(0x61, 0x61, 0x61));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x75, 0x75, 0x75));
    // setColor(role, colour) sets every colour group, so a disabled field would be drawn like an
    // editable one: disabled text, fields and buttons get greyed colours of their own.
    const QColor disabledText(0x9E, 0x9E, 0x9E);
    p.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, QColor(0xEE, 0xEE, 0xEE));
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(0xE4, 0xE4, 0xE4));
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0xBD, 0xBD, 0xBD));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, QColor(0x61, 0x61, 0x61));
    return p;
}

QString Theme::styleSheet() const
{
    const QString primaryName = primary.name();
    const QString secondaryName = secondary.name();
    const QString navigation = navigationBackground.name();
    const QString focusName = focus.name();
    // QColor::name() drops the alpha channel, so the translucent hover colour is written out as an
    // rgba() value.
    const QString hoverName = QStringLiteral("rgba(%1, %2, %3, %4)")
                                  .arg(hover.red())
                                  .arg(hover.green())
                                  .arg(hover.blue())
                                  .arg(hover.alphaF());
    // Placeholders: %1 primary, %2 secondary, %3 navigation background, %4 focus frame, %5 hover
    // tint; each may appear many times.
    QString sheet = QStringLiteral(
        // Buttons are about 33 px high: a radius above half the height draws square corners.
        "QPushButton[elevated=\"true\"] { background: %1; color: white; border: none; border-radius: "
        "16px;"
        " padding: 8px 20px; }\n"
        "QPushButton[elevated=\"true\"]:disabled { background: #c4c4c4; color: #7a7a7a; }\n"
        "QPushButton[outlined=\"true\"] { background: transparent; color: %1; border: 1px solid %1;"
        " border-radius: 16px; padding: 8px 20px; }\n"
        "QPushButton:flat { color: %1; border: none; padding: 8px 12px; }\n"
        "QPushButton:flat:hover { background: %5; border-radius: 16px; }\n"
        // The button that Enter presses in a dialog stands out from its neighbours.
        "QPushButton:flat:default { background: %2; border-radius: 14px; }\n"
        "QPushButton:flat:default:hover { background: #c6d6f0; }\n"
        "QPushButton:flat:disabled { color: rgba(26, 28, 30, 0.38); background: transparent; }\n"
        // The focused control carries a frame in the focus colour, so that the keyboard's place is
        // always seen; the padding gives up the frame's width, so the control keeps its size.
        "QPushButton[elevated=\"true\"]:focus { border: 2px solid %4; padding: 6px 18px; }\n"
        "QPushButton[outlined=\"true\"]:focus { border: 2px solid %4; padding: 7px 19px; }\n"
        "QPushButton:flat:focus { border: 2px solid %4; border-radius: 16px; padding: 6px 10px; }\n"
        "#navigationRail QToolButton:focus { border: 2px solid %4; padding: 8px 14px; }\n"
        "#navigationBar QToolButton:focus { border: 2px solid %4; padding: 0px; }\n"
        // Tool buttons of the shared looks keep a transparent frame that the focus colours.
        "QToolButton[look=\"iconButton\"], QToolButton[look=\"smallIconButton\"] { border: 2px solid "
        "transparent; border-radius: 20px; background: transparent; padding: 0px; }\n"
        "QToolButton[look=\"smallIconButton\"] { border-radius: 16px; }\n"
        "QToolButton[look=\"iconButton\"]::menu-indicator { image: none; }\n"
        "QToolButton[look=\"rowButton\"] { border: 2px solid transparent; background: transparent;"
        " padding-left: 14px; text-align: left; }\n"
        "QToolButton[look=\"rowButton\"]:disabled { color: #9E9E9E; }\n"
        "QToolButton[look=\"textToolButton\"] { color: %1; border: 2px solid transparent; border-radius: "
        "16px;"
        " background: transparent; padding: 4px 10px; }\n"
        "QToolButton[look=\"overlayButton\"] { background: #E1E2EC; border: 2px solid transparent;"
        " border-radius: 10px; }\n"
        "QToolButton[look=\"overlayButton\"]:hover { background: #D5D7E2; }\n"
        "QToolButton[look=\"iconButton\"]:hover, QToolButton[look=\"smallIconButton\"]:hover,"
        " QToolButton[look=\"rowButton\"]:hover, QToolButton[look=\"textToolButton\"]:hover"
        " { background: %5; }\n"
        "QToolButton[look=\"iconButton\"]:focus, QToolButton[look=\"smallIconButton\"]:focus,"
        " QToolButton[look=\"rowButton\"]:focus, QToolButton[look=\"textToolButton\"]:focus,"
        " QToolButton[look=\"overlayButton\"]:focus { border-color: %4; }\n"
        "QToolTip { color: white; background: #616161; border: none; padding: 4px 8px; }\n"
        "QFrame[divider=\"true\"] { background: #bdbdbd; max-height: 1px; min-height: 1px; border: "
        "none; }\n"
        "#navigationRail, #navigationBar, #navigationFooter { background: %3; }\n"
        "#navigationRail QToolButton, #navigationBar QToolButton { border: none; border-radius: 16px;"
        " background: transparent; color: #1a1c1e; }\n"
        "#navigationRail QToolButton { padding: 10px 16px; text-align: left; }\n"
        "#navigationBar QToolButton { padding: 2px; }\n"
        "#navigationRail QToolButton:checked, #navigationBar QToolButton:checked { background: %2; }\n"
        "#navigationRail QToolButton:hover, #navigationBar QToolButton:hover { background: %5; }\n"
        // Menus: a white sheet with entries 48 high; the current entry (by pointer or keys) takes
        // the secondary colour. Menus of our own bars colour their entries' text themselves (an
        // entry of a destructive action is red), so only Qt's own menus get a text colour here.
        "QMenu { background: white; border: 1px solid #C3C6CF; padding: 8px 0px; }\n"
        "QMenu::item { min-height: 48px; padding: 0px 24px 0px 16px; background: transparent; }\n"
        "QMenu::item:selected { background: %2; }\n"
        ".QMenu::item { color: black; }\n"
        ".QMenu::item:disabled { color: #9E9E9E; }\n"
        "QMenu::separator { height: 1px; background: #C3C6CF; margin: 4px 0px; }\n");
    // The multi-argument arg() replaces all placeholders in one pass, so text inserted for one
    // placeholder is never read as another placeholder.
    return sheet.arg(primaryName, secondaryName, navigation, focusName, hoverName);
}

namespace ThemeConfig {
const Theme &lightTheme()
{
    // A function-local static is built once, on the first call, with thread-safe initialisation,
    // and lives until the program ends, so the returned reference never dangles.
    static const Theme theme = makeLightTheme();
    return theme;
}

void applyTo(QApplication &app)
{
    const Theme &theme = lightTheme();
    // The palette and the style sheet both come from the same cached theme, so the colours set in
    // the two stay consistent.
    QApplication::setPalette(theme.palette());
    app.setStyleSheet(theme.styleSheet());
}
} // namespace ThemeConfig

void ThemeConfig::useErrorTextColour(QPushButton *button)
{
    // setStyleSheet replaces any style sheet set on this button before; the rule applies only to
    // this button, and `button` must not be null.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(lightTheme().error.name()));
}

void ThemeConfig::setLook(QWidget *widget, const char *look)
{
    // The look is stored as a QString property so that the sheet's [look="..."] selectors match
    // it; Qt evaluates such selectors when the widget is polished, so changing the look of a
    // widget already shown needs a re-polish before it takes effect.
    widget->setProperty("look", QString::fromLatin1(look));
}
