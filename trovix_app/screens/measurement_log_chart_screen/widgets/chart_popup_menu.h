#pragma once

#include <QMenu>
#include <QPointer>
#include <QToolButton>

enum class ChartPopupMenuAction { configureAxes, toggleLegend };

// The chart screen's menu: a button with three vertical dots that opens a pop-up menu with
// "Configure axes" and "Hide legend" / "Show legend".
class ChartPopupMenu : public QToolButton
{
    Q_OBJECT
public:
    explicit ChartPopupMenu(bool showLegend = true, QWidget *parent = nullptr);

    void setShowLegend(bool showLegend) { m_showLegend = showLegend; }
    bool showLegend() const { return m_showLegend; }

    // Opens the pop-up menu below the button (without blocking) and returns it; its entries are
    // in the order of ChartPopupMenuAction.
    QMenu *openMenu();
    QMenu *menu() const { return m_menu; }
    // Where a menu of `menuSize` opens (global): below the button, inside the window.
    QPoint menuPosition(QSize menuSize) const;

Q_SIGNALS:
    // The user chose an entry.
    void selected(ChartPopupMenuAction action);

private:
    void retranslate();

    bool m_showLegend = true;
    QPointer<QMenu> m_menu;
};
