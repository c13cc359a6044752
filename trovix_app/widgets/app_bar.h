#pragma once

#include <QWidget>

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
    // colour, no frame until hovered.
    static void setUpIconButton(QToolButton *button, const QString &asset);

private:
    QHBoxLayout *m_row;
    QLabel *m_title;
};
