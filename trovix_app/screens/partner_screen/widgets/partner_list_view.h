#pragma once

#include "data/model/partner.h"

#include <QAbstractScrollArea>
#include <QList>
#include <QPoint>

#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;
class QTimer;

// The scrolling column of the partner list: every partner row (painted, only those on screen,
// dividers between them) and below them a footer 100 high that shows a small progress
// indicator while the next page loads, or the failure of the next page with "Load again".
//
// It can be scrolled with the wheel, the keyboard, the scroll bar and by dragging with the
// mouse or a finger; dragging down at the top and letting go past the threshold asks for a
// refresh (the pull indicator stays until endRefresh()). Scrolling to within 100 px of the
// end, also in a list too short to scroll, reports nearEnd().
class PartnerListView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int footerHeight = 100;
    static constexpr int nearEndDistance = 100;
    static constexpr int dividerHeight = 1;
    static constexpr int pullThreshold = 64;

    enum class Footer { none, loading, error };

    explicit PartnerListView(QWidget *parent = nullptr);

    // The list is shared with the state holder and only read here.
    void setPartners(QList<Partner> partners);
    const QList<Partner> &partners() const { return m_partners; }
    void setFooter(Footer footer);
    Footer footer() const { return m_footer; }
    QPushButton *loadAgainButton() const { return m_loadAgain; }

    // The pull indicator: shown from a completed pull until the owner ends it.
    bool isRefreshIndicatorShown() const { return m_refreshing; }
    void endRefresh();

    // Viewport rectangle of a row (empty when it is not on screen); the row at a viewport point.
    QRect rowRect(qsizetype row) const;
    std::optional<qsizetype> rowAt(QPoint viewportPos) const;
    int contentHeight() const;
    void scrollToRow(qsizetype row);

Q_SIGNALS:
    void rowActivated(qsizetype row);
    void nearEnd();
    void refreshRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void updateScrollBar();
    void placeFooter();
    void checkNearEnd();
    int rowsHeight() const;

    QList<Partner> m_partners;
    Footer m_footer = Footer::none;
    QWidget *m_footerWidget = nullptr;
    QStackedWidget *m_footerPages = nullptr;
    QPushButton *m_loadAgain = nullptr;
    qsizetype m_focusedRow = -1;

    // Dragging: where the press was, the scroll position then, whether it became a drag.
    std::optional<QPoint> m_pressPos;
    int m_pressScroll = 0;
    bool m_dragging = false;
    int m_pull = 0;
    bool m_refreshing = false;
    QTimer *m_spin = nullptr;
    int m_spinAngle = 0;
};
