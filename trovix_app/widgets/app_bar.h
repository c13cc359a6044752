#pragma once

#include <QMenu>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QString;
class QToolButton;

// The bar at the top of a screen: 56 high, the screen's title in 22 px type, the screen's
// buttons at the right end and, on some screens, one button (back, help) before the title.
//
// Deliberately without Q_OBJECT: to style sheets the bar stays a plain QWidget (named
// "appBar"), which is what they paint a background for.
class AppBar : public QWidget
{
public:
    static constexpr int barHeight = 56;

    explicit AppBar(QWidget *parent = nullptr);

    QLabel *title() const { return m_title; }
    QHBoxLayout *row() const { return m_row; }

    // Puts `widget` before the title, `gap` more pixels apart from it; the bar's start moves
    // in from 16 to 8.
    void addLeading(QWidget *widget, int gap = 0);
    // Adds `widget` at the right end, after those added before.
    void addTrailing(QWidget *widget);

    // The look of a button in the bar: 40 x 40, the 24 px icon `asset` in the bar's icon
    // colour, round and tinted when hovered, framed in the focus colour when focused; its tooltip
    // is its accessible name as well.
    static void setUpIconButton(QToolButton *button, const QString &asset);

    // Keeps the accessible name of an icon-only button equal to its tooltip (set now or later,
    // in any language), so that a screen reader names what the pointer's tooltip names.
    static void nameAfterToolTip(QAbstractButton *button);

private:
    QHBoxLayout *m_row;
    QLabel *m_title;
};

// The pop-up menu of a bar's three-dot button: the theme's menu look, the current entry
// highlighted, entries in black or (destructive actions) in the error colour, and opened below
// its button but always inside the button's window.
class AppBarMenu : public QMenu
{
    Q_OBJECT
public:
    explicit AppBarMenu(QWidget *parent = nullptr);

    // Draws the entry of `action` in the error colour.
    static void markDestructive(QAction *action);
    // Where a menu of `menuSize` opens below `button` (global): its right edge on the button's
    // right edge, then moved inside the button's window where it would leave it.
    static QPoint positionBelow(const QWidget *button, QSize menuSize);
    // Opens the menu (without blocking) at positionBelow(button).
    void popupBelow(const QWidget *button);

protected:
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override;
};
