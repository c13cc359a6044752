#pragma once

#include <QAbstractScrollArea>
#include <QPoint>

#include <functional>
#include <optional>

class QLabel;
class QPainter;
class QPushButton;
class QStackedWidget;
class QTimer;

// The scrolling column of a paged list: rows of one height (painted by the owner, only those
// on screen, dividers between them) and below them a footer 100 high that shows a small
// progress indicator while the next page loads, or the failure of the next page with
// "Load again".
//
// It can be scrolled with the wheel, the keyboard, the scroll bar and by dragging with the
// mouse or a finger; dragging down at the top and letting go past the threshold asks for a
// refresh (the pull indicator stays until endRefresh()). Scrolling to within 100 px of the
// end, also in a list too short to scroll, reports nearEnd().
class PagedListView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr int footerHeight = 100;
    static constexpr int nearEndDistance = 100;
    static constexpr int dividerHeight = 1;
    static constexpr int pullThreshold = 64;

    enum class Footer { none, loading, error };

    // Paints row `row` into `rect`; `focused` marks the row chosen with the keyboard.
    using RowPainter = std::function<void(QPainter &painter, const QRect &rect, qsizetype row, bool focused)>;

    PagedListView(int rowHeight, RowPainter painter, QWidget *parent = nullptr);

    void setRowCount(qsizetype count);
    qsizetype rowCount() const { return m_count; }
    int rowHeight() const { return m_rowHeight; }
    void setFooter(Footer footer);
    Footer footer() const { return m_footer; }
    // The footer's text for a failed next page.
    void setNextPageErrorText(const QString &text);
    QLabel *nextPageErrorLabel() const { return m_errorText; }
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
    int rowStride() const { return m_rowHeight + dividerHeight; }

    int m_rowHeight;
    RowPainter m_painter;
    qsizetype m_count = 0;
    Footer m_footer = Footer::none;
    QWidget *m_footerWidget = nullptr;
    QStackedWidget *m_footerPages = nullptr;
    QLabel *m_errorText = nullptr;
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
