/*
 * Draws a list whose rows are not widgets: the owner's RowPainter paints only the rows that the
 * dirty rectangle covers, while a real footer widget rides just below the last row. All geometry
 * rests on rowStride, the row height plus a 1 px divider, so a row's top is row times stride and
 * the scroll range spans the rows plus the footer. Scrolling that changes the bar's value lands in
 * scrollContentsBy, which moves the footer, repaints and checks for nearEnd. Mouse drags scroll by
 * hand and, past the top, grow a pull indicator that becomes a spinning refresh indicator until
 * endRefresh().
 */
#include "widgets/paged_list_view.h"

#include "config/theme/theme_config.h"
#include "widgets/small_progress_indicator.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Pixels a press must move vertically before it becomes a drag; a smaller move still counts as a
// click.
constexpr int dragStart = 8;
constexpr double pullStrokeWidth = 2.5;
const QColor dividerColor(0xD0, 0xD0, 0xD0);
} // namespace

PagedListView::PagedListView(int rowHeight, RowPainter painter, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_rowHeight(rowHeight)
    , m_painter(std::move(painter))
{
    setObjectName(QStringLiteral("pagedList"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::PointingHandCursor);
    // A single scroll-bar step moves half a row.
    verticalScrollBar()->setSingleStep(rowStride() / 2);

    m_footerWidget = new QWidget(viewport());
    m_footerWidget->setObjectName(QStringLiteral("pagedListFooter"));
    m_footerWidget->setCursor(Qt::ArrowCursor);
    auto *footerLayout = new QVBoxLayout(m_footerWidget);
    footerLayout->setContentsMargins(16, 8, 16, 8);
    m_footerPages = new QStackedWidget(m_footerWidget);
    footerLayout->addWidget(m_footerPages);
    // Footer page 0 is empty, 1 the progress indicator and 2 the error; setFooter maps Footer onto
    // these indices.
    m_footerPages->addWidget(new QWidget(m_footerPages));

    auto *loading = new QWidget(m_footerPages);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->addWidget(new SmallProgressIndicator(loading), 0, Qt::AlignCenter);
    m_footerPages->addWidget(loading);

    auto *error = new QWidget(m_footerPages);
    auto *errorLayout = new QVBoxLayout(error);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(8);
    m_errorText = new QLabel(error);
    m_errorText->setObjectName(QStringLiteral("nextPageError"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    errorLayout->addWidget(m_errorText);
    m_loadAgain = new QPushButton(error);
    m_loadAgain->setObjectName(QStringLiteral("loadAgainButton"));
    m_loadAgain->setAutoDefault(false);
    errorLayout->addWidget(m_loadAgain, 0, Qt::AlignCenter);
    m_footerPages->addWidget(error);

    // About 60 ticks a second, each turning the arc by 8 degrees, so a full turn takes 45 ticks,
    // roughly 0.72 s.
    m_spin = new QTimer(this);
    m_spin->setInterval(16);
    connect(m_spin, &QTimer::timeout, this, [this]() {
        m_spinAngle = (m_spinAngle + 8) % 360;
        // Repaints only the strip around the spinning disc: 48 wide at the centre and 72 high
        // covers the 40 px disc drawn at y 16.
        viewport()->update(QRect(viewport()->width() / 2 - 24, 0, 48, 72));
    });
    updateScrollBar();
}

void PagedListView::setNextPageErrorText(const QString &text)
{
    m_errorText->setText(text);
}

void PagedListView::setRowCount(qsizetype count)
{
    m_count = count;
    // Keeps the focus on an existing row when the list shrinks; a count of 0 gives -1, meaning no
    // focused row.
    if (m_focusedRow >= m_count) {
        m_focusedRow = m_count - 1;
    }
    updateScrollBar();
    viewport()->update();
}

void PagedListView::setFooter(Footer footer)
{
    m_footer = footer;
    m_footerPages->setCurrentIndex(footer == Footer::none ? 0 : footer == Footer::loading ? 1 : 2);
}

void PagedListView::endRefresh()
{
    // Ending a refresh that was never started does nothing.
    if (!m_refreshing) {
        return;
    }
    m_refreshing = false;
    m_spin->stop();
    viewport()->update();
}

int PagedListView::rowsHeight() const
{
    const auto count = int(m_count);
    // Dividers lie only between rows: 3 rows of 50 give 150 + 2 = 152.
    return count == 0 ? 0 : count * m_rowHeight + (count - 1) * dividerHeight;
}

int PagedListView::contentHeight() const
{
    return rowsHeight() + footerHeight;
}

QRect PagedListView::rowRect(qsizetype row) const
{
    if (row < 0 || row >= m_count) {
        return {};
    }
    // Content coordinates put a row at row times stride; subtracting the scroll value turns that
    // into a viewport position.
    const QRect rect(0, int(row) * rowStride() - verticalScrollBar()->value(), viewport()->width(),
                     m_rowHeight);
    return rect.intersects(viewport()->rect()) ? rect : QRect();
}

std::optional<qsizetype> PagedListView::rowAt(QPoint viewportPos) const
{
    const int y = viewportPos.y() + verticalScrollBar()->value();
    // A y on a divider (remainder past the row height) or below the last row, such as in the
    // footer, is no row. With rows of 50, y 50 is the divider after row 0 and gives nullopt; y 51
    // gives row 1.
    if (y < 0 || y >= rowsHeight() || y % rowStride() >= m_rowHeight) {
        return std::nullopt;
    }
    return y / rowStride();
}

void PagedListView::scrollToRow(qsizetype row)
{
    // Scrolls only as far as needed: up to the row's top when it is above view, or until its
    // bottom meets the viewport bottom when below; a visible row leaves the scroll as it is.
    const int top = int(row) * rowStride();
    QScrollBar *bar = verticalScrollBar();
    if (top < bar->value()) {
        bar->setValue(top);
    } else if (top + m_rowHeight > bar->value() + viewport()->height()) {
        bar->setValue(top + m_rowHeight - viewport()->height());
    }
}

void PagedListView::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // The range covers rows plus footer, so the footer can always be scrolled fully into view;
    // content shorter than the viewport gives a maximum of 0.
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    placeFooter();
}

void PagedListView::placeFooter()
{
    // The footer sits directly under the last row, with no divider, in viewport coordinates, so it
    // must be moved on every scroll.
    m_footerWidget->setGeometry(0, rowsHeight() - verticalScrollBar()->value(), viewport()->width(),
                                footerHeight);
}

void PagedListView::checkNearEnd()
{
    QScrollBar *bar = verticalScrollBar();
    // With a maximum of 0 the value 0 always passes, so any call in a list too short to scroll
    // reports nearEnd.
    if (bar->value() >= bar->maximum() - nearEndDistance) {
        Q_EMIT nearEnd();
    }
}

void PagedListView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    const int offset = verticalScrollBar()->value();
    // Only rows whose stride overlaps the dirty rectangle are painted; last is clamped to the
    // final row, so an empty list gives last = -1 and paints none.
    const int first = std::max(0, (dirty.top() + offset) / rowStride());
    const int last = std::min(int(m_count) - 1, (dirty.bottom() + offset) / rowStride());
    const bool focusShown = hasFocus();
    for (int row = first; row <= last; ++row) {
        const QRect rect(0, row * rowStride() - offset, viewport()->width(), m_rowHeight);
        // save and restore keep any pen, brush or clip the owner's painter sets from leaking into
        // the next row or the dividers.
        painter.save();
        m_painter(painter, rect, row, focusShown && row == m_focusedRow);
        painter.restore();
        if (row + 1 < m_count) {
            painter.fillRect(QRect(0, rect.bottom() + 1, rect.width(), dividerHeight), dividerColor);
        }
    }

    // The pull indicator: follows the pull, then spins until the owner ends it.
    if (m_pull > 0 || m_refreshing) {
        painter.setRenderHint(QPainter::Antialiasing);
        // Before release the arc grows with the pull: a pull of 32 is half the threshold, giving
        // progress 0.5 and an arc of 150 degrees, and the disc descends half as far as the pull,
        // at most 32 px.
        const double progress = m_refreshing ? 1.0 : std::min(1.0, double(m_pull) / pullThreshold);
        const int y = m_refreshing ? 16 : std::min(m_pull, pullThreshold) / 2;
        const QRectF disc(viewport()->width() / 2.0 - 20, y, 40, 40);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(disc);
        QPen pen(ThemeConfig::lightTheme().primary, pullStrokeWidth);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree; the growing arc starts at the top and runs
        // clockwise, while the refreshing 270-degree arc starts at minus the spin angle and so
        // turns clockwise as the timer advances.
        const int start = m_refreshing ? -m_spinAngle * 16 : 90 * 16;
        const int span = m_refreshing ? 270 * 16 : -int(progress * 300 * 16);
        painter.drawArc(disc.adjusted(10, 10, -10, -10), start, span);
    }
}

void PagedListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
}

void PagedListView::scrollContentsBy(int, int)
{
    placeFooter();
    viewport()->update();
    checkNearEnd();
}

void PagedListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // A left press only records where a click or drag starts, and is not passed to the base class.
    m_pressPos = event->position().toPoint();
    m_pressScroll = verticalScrollBar()->value();
    m_dragging = false;
    m_pull = 0;
}

void PagedListView::mouseMoveEvent(QMouseEvent *event)
{
    // Moves without a recorded left press, or after the button was let go, are ignored.
    if (!m_pressPos || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const int dy = event->position().toPoint().y() - m_pressPos->y();
    if (!m_dragging && std::abs(dy) < dragStart) {
        return;
    }
    m_dragging = true;
    // The content follows the pointer: moving down by dy scrolls up by dy from the press-time
    // position. The bar clamps the value, but wanted keeps its negative part for the pull.
    const int wanted = m_pressScroll - dy;
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(wanted);
    // A bar whose maximum is 0 keeps its value, so scrollContentsBy never runs and the check is
    // made here instead.
    if (bar->maximum() == 0) {
        checkNearEnd();
    }
    // Dragging down beyond the top pulls the refresh indicator.
    const int pull = std::max(0, -wanted);
    if (pull != m_pull) {
        m_pull = pull;
        viewport()->update();
    }
}

void PagedListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressPos) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    const QPoint pressed = *m_pressPos;
    m_pressPos.reset();
    if (m_dragging) {
        m_dragging = false;
        // Only a drag released at 64 px or more past the top starts a refresh; a shorter pull just
        // springs back.
        const bool pulled = m_pull >= pullThreshold;
        m_pull = 0;
        if (pulled) {
            m_refreshing = true;
            m_spin->start();
            Q_EMIT refreshRequested();
        }
        viewport()->update();
        return;
    }
    const std::optional<qsizetype> row = rowAt(pressed);
    // A click activates a row only when press and release land on the same row, so releasing on a
    // divider or another row does nothing.
    if (row && rowAt(event->position().toPoint()) == row) {
        m_focusedRow = *row;
        viewport()->update();
        Q_EMIT rowActivated(*row);
    }
}

void PagedListView::wheelEvent(QWheelEvent *event)
{
    QAbstractScrollArea::wheelEvent(event);
    // A list too short to scroll still asks for more when the user scrolls it.
    if (verticalScrollBar()->maximum() == 0 && event->angleDelta().y() < 0) {
        checkNearEnd();
    }
}

void PagedListView::keyPressEvent(QKeyEvent *event)
{
    const auto count = m_count;
    qsizetype row = m_focusedRow;
    switch (event->key()) {
    case Qt::Key_Down:
        row = std::min(count - 1, row + 1);
        break;
    case Qt::Key_Up:
        row = std::max<qsizetype>(0, row - 1);
        break;
    case Qt::Key_PageDown:
        // A page moves by as many whole rows as fit in the viewport, at least one.
        row = std::min(count - 1, row + std::max(1, viewport()->height() / rowStride()));
        break;
    case Qt::Key_PageUp:
        row = std::max<qsizetype>(0, row - std::max(1, viewport()->height() / rowStride()));
        break;
    case Qt::Key_Home:
        row = 0;
        break;
    case Qt::Key_End:
        row = count - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_focusedRow >= 0 && m_focusedRow < count) {
            Q_EMIT rowActivated(m_focusedRow);
        }
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // An empty list swallows navigation keys but focuses nothing; without this check row would
    // become -1.
    if (count == 0) {
        return;
    }
    m_focusedRow = row;
    scrollToRow(row);
    if (row == count - 1) {
        // The end of the list: the footer (and the next page) comes into view.
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        checkNearEnd();
    }
    viewport()->update();
}

void PagedListView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (m_focusedRow < 0 && !(m_count == 0)) {
        // Focus arriving with no focused row picks the row at the top of the view, clamped to the
        // last row.
        m_focusedRow = std::min<qsizetype>(m_count - 1, verticalScrollBar()->value() / rowStride());
    }
    viewport()->update();
}

void PagedListView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    // paintEvent shows the focus look only while the widget has focus, so the focused row is
    // repainted without it.
    viewport()->update();
}
