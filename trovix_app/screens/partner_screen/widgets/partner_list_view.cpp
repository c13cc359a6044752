#include "screens/partner_screen/widgets/partner_list_view.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/partner_screen/widgets/partner_list_tile.h"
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
constexpr int rowStride = PartnerListTile::height + PartnerListView::dividerHeight;
constexpr int dragStart = 8;
constexpr double pullStrokeWidth = 2.5;
const QColor dividerColor(0xD0, 0xD0, 0xD0);
} // namespace

PartnerListView::PartnerListView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("partnerList"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::PointingHandCursor);
    verticalScrollBar()->setSingleStep(rowStride / 2);

    m_footerWidget = new QWidget(viewport());
    m_footerWidget->setObjectName(QStringLiteral("partnerListFooter"));
    m_footerWidget->setCursor(Qt::ArrowCursor);
    auto *footerLayout = new QVBoxLayout(m_footerWidget);
    footerLayout->setContentsMargins(16, 8, 16, 8);
    m_footerPages = new QStackedWidget(m_footerWidget);
    footerLayout->addWidget(m_footerPages);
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
    auto *errorText = new QLabel(i18n::t(u"screens.partnerScreen.failedToLoadNextPartners"), error);
    errorText->setObjectName(QStringLiteral("nextPageError"));
    errorText->setAlignment(Qt::AlignCenter);
    errorText->setWordWrap(true);
    errorLayout->addWidget(errorText);
    m_loadAgain = new QPushButton(i18n::t(u"common.loadAgain"), error);
    m_loadAgain->setObjectName(QStringLiteral("loadAgainButton"));
    m_loadAgain->setAutoDefault(false);
    errorLayout->addWidget(m_loadAgain, 0, Qt::AlignCenter);
    m_footerPages->addWidget(error);

    m_spin = new QTimer(this);
    m_spin->setInterval(16);
    connect(m_spin, &QTimer::timeout, this, [this]() {
        m_spinAngle = (m_spinAngle + 8) % 360;
        viewport()->update(QRect(viewport()->width() / 2 - 24, 0, 48, 72));
    });
    updateScrollBar();
}

void PartnerListView::setPartners(QList<Partner> partners)
{
    m_partners = std::move(partners);
    if (m_focusedRow >= m_partners.size()) {
        m_focusedRow = m_partners.isEmpty() ? -1 : m_partners.size() - 1;
    }
    updateScrollBar();
    viewport()->update();
}

void PartnerListView::setFooter(Footer footer)
{
    m_footer = footer;
    m_footerPages->setCurrentIndex(footer == Footer::none ? 0 : footer == Footer::loading ? 1 : 2);
}

void PartnerListView::endRefresh()
{
    if (!m_refreshing) {
        return;
    }
    m_refreshing = false;
    m_spin->stop();
    viewport()->update();
}

int PartnerListView::rowsHeight() const
{
    const auto count = int(m_partners.size());
    return count == 0 ? 0 : count * PartnerListTile::height + (count - 1) * dividerHeight;
}

int PartnerListView::contentHeight() const
{
    return rowsHeight() + footerHeight;
}

QRect PartnerListView::rowRect(qsizetype row) const
{
    if (row < 0 || row >= m_partners.size()) {
        return {};
    }
    const QRect rect(0, int(row) * rowStride - verticalScrollBar()->value(), viewport()->width(),
                     PartnerListTile::height);
    return rect.intersects(viewport()->rect()) ? rect : QRect();
}

std::optional<qsizetype> PartnerListView::rowAt(QPoint viewportPos) const
{
    const int y = viewportPos.y() + verticalScrollBar()->value();
    if (y < 0 || y >= rowsHeight() || y % rowStride >= PartnerListTile::height) {
        return std::nullopt;
    }
    return y / rowStride;
}

void PartnerListView::scrollToRow(qsizetype row)
{
    const int top = int(row) * rowStride;
    QScrollBar *bar = verticalScrollBar();
    if (top < bar->value()) {
        bar->setValue(top);
    } else if (top + PartnerListTile::height > bar->value() + viewport()->height()) {
        bar->setValue(top + PartnerListTile::height - viewport()->height());
    }
}

void PartnerListView::updateScrollBar()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    placeFooter();
}

void PartnerListView::placeFooter()
{
    m_footerWidget->setGeometry(0, rowsHeight() - verticalScrollBar()->value(), viewport()->width(),
                                footerHeight);
}

void PartnerListView::checkNearEnd()
{
    QScrollBar *bar = verticalScrollBar();
    if (bar->value() >= bar->maximum() - nearEndDistance) {
        Q_EMIT nearEnd();
    }
}

void PartnerListView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    const int offset = verticalScrollBar()->value();
    const int first = std::max(0, (dirty.top() + offset) / rowStride);
    const int last = std::min(int(m_partners.size()) - 1, (dirty.bottom() + offset) / rowStride);
    const QFont font = this->font();
    const QPalette palette = this->palette();
    const bool focusShown = hasFocus();
    for (int row = first; row <= last; ++row) {
        const QRect rect(0, row * rowStride - offset, viewport()->width(), PartnerListTile::height);
        PartnerListTile::paint(painter, rect, m_partners[row], font, palette,
                               focusShown && row == m_focusedRow);
        if (row + 1 < m_partners.size()) {
            painter.fillRect(QRect(0, rect.bottom() + 1, rect.width(), dividerHeight), dividerColor);
        }
    }

    // The pull indicator: follows the pull, then spins until the owner ends it.
    if (m_pull > 0 || m_refreshing) {
        painter.setRenderHint(QPainter::Antialiasing);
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
        const int start = m_refreshing ? -m_spinAngle * 16 : 90 * 16;
        const int span = m_refreshing ? 270 * 16 : -int(progress * 300 * 16);
        painter.drawArc(disc.adjusted(10, 10, -10, -10), start, span);
    }
}

void PartnerListView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
}

void PartnerListView::scrollContentsBy(int, int)
{
    placeFooter();
    viewport()->update();
    checkNearEnd();
}

void PartnerListView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_pressPos = event->position().toPoint();
    m_pressScroll = verticalScrollBar()->value();
    m_dragging = false;
    m_pull = 0;
}

void PartnerListView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressPos || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const int dy = event->position().toPoint().y() - m_pressPos->y();
    if (!m_dragging && std::abs(dy) < dragStart) {
        return;
    }
    m_dragging = true;
    const int wanted = m_pressScroll - dy;
    QScrollBar *bar = verticalScrollBar();
    bar->setValue(wanted);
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

void PartnerListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressPos) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    const QPoint pressed = *m_pressPos;
    m_pressPos.reset();
    if (m_dragging) {
        m_dragging = false;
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
    if (row && rowAt(event->position().toPoint()) == row) {
        m_focusedRow = *row;
        viewport()->update();
        Q_EMIT rowActivated(*row);
    }
}

void PartnerListView::wheelEvent(QWheelEvent *event)
{
    QAbstractScrollArea::wheelEvent(event);
    // A list too short to scroll still asks for more when the user scrolls it.
    if (verticalScrollBar()->maximum() == 0 && event->angleDelta().y() < 0) {
        checkNearEnd();
    }
}

void PartnerListView::keyPressEvent(QKeyEvent *event)
{
    const auto count = m_partners.size();
    qsizetype row = m_focusedRow;
    switch (event->key()) {
    case Qt::Key_Down:
        row = std::min(count - 1, row + 1);
        break;
    case Qt::Key_Up:
        row = std::max<qsizetype>(0, row - 1);
        break;
    case Qt::Key_PageDown:
        row = std::min(count - 1, row + std::max(1, viewport()->height() / rowStride));
        break;
    case Qt::Key_PageUp:
        row = std::max<qsizetype>(0, row - std::max(1, viewport()->height() / rowStride));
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

void PartnerListView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (m_focusedRow < 0 && !m_partners.isEmpty()) {
        m_focusedRow = std::min<qsizetype>(m_partners.size() - 1, verticalScrollBar()->value() / rowStride);
    }
    viewport()->update();
}

void PartnerListView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}
