/*
 * Draws a list of measurements as custom-painted rows inside a scroll area: each row has a title
 * strip and, when expanded, a log sub-table with its own sortable header. setInputs stores the
 * measurements, selection and columns; m_shown holds indices into m_measurements in display order,
 * and rebuildGeometry turns that order into the row tops in m_rowTop that painting, hit testing,
 * keyboard moves and image placement all read. Because of that, every change to order or expansion
 * has to be followed by rebuildGeometry before anything paints or hit-tests. layoutTable rebuilds
 * both header controllers whenever the table width changes, keeping their sort. Presses go either
 * to a header drag or to a row press (click, long press, right click). The current row is tracked
 * by id, and image cells are real child widgets of the viewport, kept only for visible rows.
 */
#include "screens/measurement_series_screen/widgets/measurement_list.h"

#include "config/theme/theme_config.h"
#include "screens/measurement_series_screen/widgets/measurement_list_sort.h"
#include "screens/measurement_series_screen/widgets/measurement_log_tile.h"
#include "screens/measurement_series_screen/widgets/measurement_tile.h"
#include "util/text_format.h"

#include <QDateTime>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// Equal shares, unless they leave a date and time too little room: then each date-time column
// gets the width `need` (no more than leaves every other column the minimum) and the other
// columns share the rest.
template<typename T>
void keepDateTimeRoom(ResizableListHeaderController<T> &controller, std::initializer_list<T> dateTimes,
                      double need)
{
    // widths holds (column, width) pairs in header order, and count is the number of them that are
    // date-time columns.
    const auto &widths = controller.value().columnWidths;
    const auto isDateTime = [&dateTimes](T column) {
        return std::find(dateTimes.begin(), dateTimes.end(), column) != dateTimes.end();
    };
    const auto count = double(std::count_if(
        widths.begin(), widths.end(), [&isDateTime](const auto &entry) { return isDateTime(entry.first); }));
    const double rest = double(widths.size()) - count;
    // With no date-time column, or with nothing but date-time columns, there is nothing to
    // rebalance; returning here also keeps the divisions by count and rest below from dividing by
    // zero.
    if (count == 0 || rest == 0) {
        return;
    }
    const double total = controller.value().totalWidth();
    // For example, with total 800, two date-time columns and two others, need 150 and a minimum of
    // 60: (800 - 2*60) / 2 = 340, so the date-time width is 150. With total 300 the cap gives (300
    // - 120) / 2 = 90 instead.
    const double dateTimeWidth = std::min(need, (total - rest * MeasurementList::minimumColumnWidth) / count);
    // Called on fresh equal shares: every date-time column is as wide as the first.
    const auto first = std::find_if(widths.begin(), widths.end(),
                                    [&isDateTime](const auto &entry) { return isDateTime(entry.first); });
    // If the equal share already reaches the target, the widths stay as they are, so a date-time
    // column is only ever widened here, never narrowed.
    if (first->second >= dateTimeWidth) {
        return;
    }
    std::vector<std::pair<T, double>> next = widths;
    for (auto &entry : next) {
        // Continuing the example with total 800 and date-time width 150, each of the two other
        // columns gets (800 - 300) / 2 = 250, so the widths still add up to the total.
        entry.second = isDateTime(entry.first) ? dateTimeWidth : (total - count * dateTimeWidth) / rest;
    }
    controller.setColumnWidths(std::move(next));
}

// How many pixels a pressed pointer may travel before the press counts as a drag; a drag cancels
// both the long press and the click on release.
constexpr double pressSlop = 8.0;

template<typename T> std::vector<T> toVector(const QList<T> &list)
{
    return std::vector<T>(list.begin(), list.end());
}

// Compares only the ids, position by position, so a refresh that changes measurement contents but
// keeps the same ids in the same order counts as the same list.
bool sameIds(const QList<Measurement> &a, const QList<Measurement> &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id) {
            return false;
        }
    }
    return true;
}

} // namespace

MeasurementList::MeasurementList(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // The horizontal bar is also always shown, so the viewport height never changes when the table
    // gets wider than the window.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Always there, so that it appearing never changes the available width (which would reset
    // every column width).
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Thin bars; the arrow buttons get zero size, so only the handle and the track remain.
    const QString bar = QStringLiteral(
        "QScrollBar:horizontal { height: 8px; background: #E0E0E0; margin: 0; }"
        "QScrollBar:vertical { width: 8px; background: #E0E0E0; margin: 0; }"
        "QScrollBar::handle { background: #9E9E9E; border-radius: 4px; min-width: 24px; min-height: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: none; }");
    horizontalScrollBar()->setStyleSheet(bar);
    verticalScrollBar()->setStyleSheet(bar);
    // With tracking on, moves arrive without a pressed button, which lets mouseMoveEvent switch to
    // the resize cursor while the pointer hovers over a column handle.
    viewport()->setMouseTracking(true);
    // The viewport is filled with the odd-row colour, so the space below the last row matches the
    // header band, which paintEvent fills with the same colour.
    viewport()->setAutoFillBackground(true);
    QPalette pal = viewport()->palette();
    pal.setColor(QPalette::Window, MeasurementTile::oddRowColor());
    viewport()->setPalette(pal);

    // Long press: started on a left press in a row. If it fires while that press is still held and
    // has not moved, it toggles the selection and marks the press, so the release that follows
    // does nothing else.
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(500);
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        if (!m_rowPress || m_rowPress->moved || m_rowPress->button != Qt::LeftButton) {
            return;
        }
        m_rowPress->longPressed = true;
        Q_EMIT selectionToggled(m_rowPress->id);
    });

    // Both headers start without a controller; replaceControllers attaches one once a table width
    // is known. A sort picked in the main header reorders the rows and is reported through
    // sortChanged.
    m_header = ResizableListHeader<MeasurementColumn>(
        nullptr, [this](MeasurementColumn c) { return headerText(c); },
        [this](std::optional<MeasurementColumn> column, SortDirection direction) {
            sortMeasurements(column, direction);
            Q_EMIT sortChanged(column, direction);
        });
    m_logHeader = ResizableListHeader<MeasurementLogColumn>(
        nullptr, [this](MeasurementLogColumn c) { return logHeaderText(c); },
        [this](std::optional<MeasurementLogColumn> column, SortDirection direction) {
            // A new log sort makes every cached log order stale; logOrder recomputes them lazily
            // during the next paint.
            m_logOrders.clear();
            viewport()->update();
            Q_EMIT logSortChanged(column, direction);
        });

    // Dates and times are formatted for the current locale, so a locale change needs a repaint.
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this,
            [this] { viewport()->update(); });
}

MeasurementList::~MeasurementList()
{
    // The image cells are children of the viewport, held through QPointer; data() is null for a
    // widget that is already gone, and deleting null does nothing.
    for (auto &entry : m_imageWidgets) {
        delete entry.widget.data();
    }
}

// ----- inputs -----

void MeasurementList::setInputs(QList<Measurement> measurements, QSet<QString> selectedMeasurementIds,
                                QList<MeasurementColumn> columns, QList<MeasurementLogColumn> logColumns)
{
    // Before the first layout there is no controller yet; the columns are only stored and are used
    // when replaceControllers creates the controllers.
    if (columns != m_columns) {
        m_columns = std::move(columns);
        if (m_headerController) {
            m_headerController->updateColumns(toVector(m_columns));
            keepDateTimeRoom(*m_headerController, {MeasurementColumn::start, MeasurementColumn::end},
                             dateTimeWidth());
        }
    }
    if (logColumns != m_logColumns) {
        m_logColumns = std::move(logColumns);
        if (m_logHeaderController) {
            m_logHeaderController->updateColumns(toVector(m_logColumns));
            keepDateTimeRoom(*m_logHeaderController, {MeasurementLogColumn::time}, dateTimeWidth());
        }
    }
    // When the ids are the same and in the same order and m_shown covers all of them, the current
    // display order and expansion are kept as they are, even though the contents may have changed.
    const bool same
        = sameIds(measurements, m_measurements) && m_shown.size() == std::size_t(measurements.size());
    m_measurements = std::move(measurements);
    m_selected = std::move(selectedMeasurementIds);
    // Logs may have changed even when the ids did not, so the cached log orders are always
    // dropped.
    m_logOrders.clear();
    if (!same) {
        // Expansion follows the measurement; ids that left the list are forgotten.
        QSet<QString> present;
        present.reserve(m_measurements.size());
        for (const Measurement &m : std::as_const(m_measurements)) {
            present.insert(m.id);
        }
        m_expanded.intersect(present);
        if (m_headerController && m_headerController->value().columnToSort) {
            const auto &state = m_headerController->value();
            // A new or changed list is ordered by the header's sort column if there is one;
            // otherwise by serial number with no direction.
            m_shown = MeasurementListSort::measurementOrder(m_measurements, *state.columnToSort,
                                                            state.sortDirection);
        } else {
            m_shown = MeasurementListSort::measurementOrder(m_measurements, MeasurementColumn::serialNumber,
                                                            SortDirection::none);
        }
    }
    // The order matters: geometry is built from m_shown, layoutTable may create the controllers,
    // and syncImageWidgets needs both the geometry and the column widths.
    rebuildGeometry();
    layoutTable();
    syncImageWidgets();
    viewport()->update();
}

void MeasurementList::setSelectedMeasurementIds(QSet<QString> ids)
{
    m_selected = std::move(ids);
    viewport()->update();
}

QStringList MeasurementList::shownMeasurementIds() const
{
    QStringList ids;
    ids.reserve(qsizetype(m_shown.size()));
    // m_shown holds indices into m_measurements, listed in display order.
    for (qsizetype i : m_shown) {
        ids << m_measurements[i].id;
    }
    return ids;
}

const Measurement &MeasurementList::shownMeasurement(qsizetype row) const
{
    // row is a display row in [0, shown count); std::vector::at throws std::out_of_range outside
    // that range.
    return m_measurements[m_shown.at(std::size_t(row))];
}

// ----- sort -----

void MeasurementList::setSort(std::optional<MeasurementColumn> column, SortDirection direction)
{
    // layoutTable runs first so that the controllers exist (it creates them when there is no table
    // width yet) before the sort is passed on.
    layoutTable();
    if (!m_headerController) {
        return;
    }
    m_headerController->updateSort(column, direction);
    // The rows are reordered here directly instead of through the header's sort callback, and no
    // sortChanged is emitted from here.
    sortMeasurements(column, direction);
}

std::optional<MeasurementColumn> MeasurementList::sortColumn() const
{
    return m_headerController ? m_headerController->value().columnToSort : std::nullopt;
}

SortDirection MeasurementList::sortDirection() const
{
    return m_headerController ? m_headerController->value().sortDirection : SortDirection::none;
}

void MeasurementList::sortMeasurements(std::optional<MeasurementColumn> column, SortDirection direction)
{
    // With no sort column the order falls back to serial number with no direction, which is the
    // same default setInputs uses.
    m_shown = MeasurementListSort::measurementOrder(m_measurements,
                                                    column.value_or(MeasurementColumn::serialNumber),
                                                    column ? direction : SortDirection::none);
    rebuildGeometry();
    syncImageWidgets();
    viewport()->update();
}

std::vector<qsizetype> MeasurementList::logOrder(const Measurement &measurement) const
{
    const auto cached = m_logOrders.constFind(measurement.id);
    // A cached order is reused only while its length still matches the number of logs; otherwise
    // it is rebuilt and stored again under the measurement id.
    if (cached != m_logOrders.constEnd() && cached->size() == std::size_t(measurement.logs.size())) {
        return *cached;
    }
    std::vector<qsizetype> order;
    if (m_logHeaderController && m_logHeaderController->value().columnToSort) {
        const auto &state = m_logHeaderController->value();
        order = MeasurementListSort::logOrder(measurement.logs, *state.columnToSort, state.sortDirection);
    } else {
        // Without a log sort column, the logs are ordered by position with no direction.
        order
            = MeasurementListSort::logOrder(measurement.logs, MeasurementLogColumn::pos, SortDirection::none);
    }
    m_logOrders.insert(measurement.id, order);
    return order;
}

// ----- expansion -----

bool MeasurementList::isExpanded(const QString &measurementId) const
{
    return m_expanded.contains(measurementId);
}

void MeasurementList::setExpanded(const QString &measurementId, bool expanded)
{
    if (isExpanded(measurementId) == expanded) {
        return;
    }
    // The start angle is read before the set changes, so an arrow that is reversed halfway through
    // a turn continues from where it is instead of jumping.
    const double from = arrowTurn(measurementId);
    if (expanded) {
        m_expanded.insert(measurementId);
    } else {
        m_expanded.remove(measurementId);
    }
    // The arrow turns by half a turn.
    if (QVariantAnimation *old = m_arrowAnimations.take(measurementId)) {
        old->stop();
        old->deleteLater();
    }
    // A duration of zero means no animation; arrowTurn then reads the end angle straight from
    // m_expanded.
    if (m_arrowDuration > 0) {
        auto *animation = new QVariantAnimation(this);
        animation->setStartValue(from);
        animation->setEndValue(expanded ? 0.5 : 0.0);
        animation->setDuration(m_arrowDuration);
        connect(animation, &QVariantAnimation::valueChanged, viewport(), qOverload<>(&QWidget::update));
        connect(animation, &QVariantAnimation::finished, this, [this, measurementId, animation] {
            // The map entry is removed only if it still points to this animation, because a later
            // toggle may already have replaced it with a newer one.
            if (m_arrowAnimations.value(measurementId) == animation) {
                m_arrowAnimations.remove(measurementId);
            }
            animation->deleteLater();
            viewport()->update();
        });
        m_arrowAnimations.insert(measurementId, animation);
        animation->start();
    }
    // Expansion changes the row height, so the row tops, scroll range and image positions all
    // change.
    rebuildGeometry();
    syncImageWidgets();
    viewport()->update();
    Q_EMIT expansionChanged(measurementId, expanded);
}

void MeasurementList::toggleExpanded(qsizetype row)
{
    const QString id = shownMeasurement(row).id;
    setExpanded(id, !isExpanded(id));
}

double MeasurementList::arrowTurn(const QString &id) const
{
    // Turns are fractions of a full turn: 0 when collapsed, 0.5 when expanded, and values in
    // between while animating.
    if (const QVariantAnimation *animation = m_arrowAnimations.value(id)) {
        return animation->currentValue().toDouble();
    }
    return isExpanded(id) ? 0.5 : 0.0;
}

// ----- layout -----

void MeasurementList::layoutTable()
{
    // The available width is the table's whole width: the vertical scroll bar lies over the
    // right margin of the scrolled box, as it does in the box's own coordinates.
    const double available = width();
    // The measurement columns keep their default width; the log columns, inside an expanded
    // row, share the row's width down to the minimum instead of widening the whole table, so
    // the usual four columns with all six log columns fit a narrow window without scrolling.
    const double width
        = std::max({available - outerMargin, double(m_columns.size()) * defaultColumnWidth + outerMargin,
                    double(m_logColumns.size()) * minimumColumnWidth + outerMargin});
    // For example, with four columns, six log columns and a narrow window, the width is the larger
    // of four default widths and six minimum widths, plus the margin. Controllers are replaced
    // only when this width changes, because replacing them resets any widths the user dragged.
    if (!m_tableWidth || *m_tableWidth != width) {
        replaceControllers(width);
    }
    updateScrollBars();
}

double MeasurementList::dateTimeWidth() const
{
    // The width of a fixed sample date-time formatted in the cell font for the current locale,
    // plus the cell padding and one pixel, rounded up to a whole pixel.
    const QFontMetricsF metrics(MeasurementTile::cellFont(font()));
    const QDateTime widest(QDate(2024, 12, 28), QTime(20, 58, 58));
    return std::ceil(metrics.horizontalAdvance(
                         TextFormat::formatDateTime(widest, LocaleSettings::instance().currentLocale()))
                     + MeasurementTile::cellPadding + 1);
}

void MeasurementList::replaceControllers(double width)
{
    // A new width gives every column an equal share again; the sort survives.
    m_tableWidth = width;
    // The sort of each header is saved before its controller is destroyed, so that the new
    // controller starts with the same sort.
    std::optional<MeasurementColumn> sortColumn;
    SortDirection sortDirection = SortDirection::none;
    if (m_headerController) {
        sortColumn = m_headerController->value().columnToSort;
        sortDirection = m_headerController->value().sortDirection;
    }
    std::optional<MeasurementLogColumn> logSortColumn;
    SortDirection logSortDirection = SortDirection::none;
    if (m_logHeaderController) {
        logSortColumn = m_logHeaderController->value().columnToSort;
        logSortDirection = m_logHeaderController->value().sortDirection;
    }
    // The headers let go of their controllers first, because the assignments below destroy the old
    // controllers, and a header must not keep a pointer to a deleted one.
    m_header.setController(nullptr);
    m_logHeader.setController(nullptr);
    m_headerController
        = std::make_unique<HeaderController>(toVector(m_columns), sortColumn, sortDirection, width);
    m_logHeaderController = std::make_unique<LogHeaderController>(toVector(m_logColumns), logSortColumn,
                                                                  logSortDirection, width);
    // keepDateTimeRoom expects fresh equal shares, which new controllers provide.
    keepDateTimeRoom(*m_headerController, {MeasurementColumn::start, MeasurementColumn::end},
                     dateTimeWidth());
    keepDateTimeRoom(*m_logHeaderController, {MeasurementLogColumn::time}, dateTimeWidth());
    m_header.setController(m_headerController.get());
    m_logHeader.setController(m_logHeaderController.get());
    // The new controllers need their own connections; the old controllers' connections went away
    // when those controllers were deleted.
    connect(m_headerController.get(), &ResizableListHeaderControllerBase::valueChanged, this,
            &MeasurementList::onHeaderChanged);
    connect(m_logHeaderController.get(), &ResizableListHeaderControllerBase::valueChanged, this,
            &MeasurementList::onLogHeaderChanged);
    syncImageWidgets();
    viewport()->update();
}

// Column widths may have moved the image cell, so the image widgets are placed again.
void MeasurementList::onHeaderChanged()
{
    syncImageWidgets();
    viewport()->update();
}

void MeasurementList::onLogHeaderChanged()
{
    // A change in the log header may be a new sort, so the cached log orders are dropped.
    m_logOrders.clear();
    viewport()->update();
}

void MeasurementList::rebuildGeometry()
{
    // m_rowTop has one more entry than there are rows: the last entry is the full content height.
    // For example, rows of height 40 and 100 with a divider of 1 give tops 0 and 41, and 141 as
    // the last entry.
    m_rowTop.resize(m_shown.size() + 1);
    double y = 0;
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        m_rowTop[i] = y;
        const Measurement &m = std::as_const(m_measurements)[m_shown[i]];
        y += MeasurementTile::rowHeight(m.logs.size(), m_expanded.contains(m.id));
        if (i + 1 < m_shown.size()) {
            y += rowDivider;
        }
    }
    m_rowTop[m_shown.size()] = y;
    updateScrollBars();
}

void MeasurementList::updateScrollBars()
{
    // The horizontal range is how far the content, with its outer margin, reaches past the
    // widget's own width, and never less than zero.
    const int contentWidth = int(std::ceil(m_tableWidth.value_or(0) + outerMargin));
    horizontalScrollBar()->setRange(0, std::max(0, contentWidth - width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(20);
    // The rows scroll in the height left below the header band; the bottom inset lets the last
    // rows scroll that much further up.
    const double listHeight = std::max(0.0, double(viewport()->height()) - headerHeight);
    const double total = m_rowTop.empty() || m_shown.empty() ? 0.0 : m_rowTop.back() + m_bottomInset;
    // For example, content of 141 with an inset of 20 in a list height of 100 gives a range of 0
    // to 61.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(total - listHeight))));
    verticalScrollBar()->setPageStep(int(listHeight));
    verticalScrollBar()->setSingleStep(int(MeasurementTile::titleHeight));
}

void MeasurementList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutTable();
    syncImageWidgets();
}

// The default implementation would scroll the viewport's pixels; here painting reads the scroll
// bar values directly, so only a repaint and a new placement of the image widgets are needed.
void MeasurementList::scrollContentsBy(int, int)
{
    syncImageWidgets();
    viewport()->update();
}

double MeasurementList::contentXOffset() const
{
    return horizontalScrollBar()->value();
}

double MeasurementList::contentYOffset() const
{
    return verticalScrollBar()->value();
}

qsizetype MeasurementList::rowAtContentY(double y) const
{
    // Returns -1 for positions outside the content and for geometry that does not match m_shown,
    // such as between a change of order and rebuildGeometry.
    if (m_shown.empty() || m_rowTop.size() != m_shown.size() + 1 || y < 0 || y >= m_rowTop.back()) {
        return -1;
    }
    // The search leaves out the last entry. With tops 0, 41 and 141: y = 50 finds the end of the
    // range, index 2, which gives row 1; y = 10 finds index 1, which gives row 0. A y inside the
    // divider belongs to the row above it.
    const auto it = std::upper_bound(m_rowTop.begin(), m_rowTop.end() - 1, y);
    return qsizetype(it - m_rowTop.begin()) - 1;
}

QRectF MeasurementList::headerRect() const
{
    // The header starts headerLeft into the content and moves sideways with the horizontal scroll.
    return QRectF(headerLeft - contentXOffset(), 0, m_tableWidth.value_or(0), headerHeight);
}

QRectF MeasurementList::titleRect(const QString &measurementId) const
{
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        if (std::as_const(m_measurements)[m_shown[i]].id == measurementId) {
            const double top = headerHeight + m_rowTop[i] - contentYOffset();
            const QRectF rect(-contentXOffset(), top, m_tableWidth.value_or(0) + outerMargin,
                              MeasurementTile::titleHeight);
            // Gives an empty rect when the title is entirely outside the viewport.
            return rect.intersects(QRectF(viewport()->rect())) ? rect : QRectF();
        }
    }
    return {};
}

QRectF MeasurementList::logHeaderRect(const QString &measurementId) const
{
    if (!isExpanded(measurementId)) {
        return {};
    }
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        if (std::as_const(m_measurements)[m_shown[i]].id == measurementId) {
            const double top
                = headerHeight + m_rowTop[i] + MeasurementTile::logHeaderTop() - contentYOffset();
            const QRectF rect(headerLeft - contentXOffset(), top, m_tableWidth.value_or(0),
                              MeasurementTile::logHeaderHeight);
            // The rect is also empty while the log header's top lies under the fixed header band.
            return rect.intersects(QRectF(viewport()->rect())) && top >= headerHeight ? rect : QRectF();
        }
    }
    return {};
}

void MeasurementList::setBottomInset(double inset)
{
    // A negative inset is treated as zero, and an unchanged inset leaves the scroll bars alone.
    inset = std::max(0.0, inset);
    if (inset == m_bottomInset) {
        return;
    }
    m_bottomInset = inset;
    updateScrollBars();
}

void MeasurementList::scrollToMeasurement(const QString &measurementId)
{
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        if (std::as_const(m_measurements)[m_shown[i]].id == measurementId) {
            // Puts the row's top at the top of the list area; the scroll bar limits the value to
            // its range.
            verticalScrollBar()->setValue(int(m_rowTop[i]));
            return;
        }
    }
}

// ----- texts -----

QString MeasurementList::headerText(MeasurementColumn column) const
{
    // Header texts come from translation keys, so they follow the current language each time the
    // header asks for them.
    return i18n::t(translationKey(column));
}

QString MeasurementList::logHeaderText(MeasurementLogColumn column) const
{
    return i18n::t(translationKey(column));
}

// ----- painting -----

void MeasurementList::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRectF area = QRectF(event->rect());
    const AppLocale locale = LocaleSettings::instance().currentLocale();
    // x0 is where content x = 0 lands in the viewport.
    const double x0 = -contentXOffset();
    const double width = m_tableWidth.value_or(0) + outerMargin;
    const QFont base = font();

    // Rows first, clipped below the header band.
    painter.save();
    // The rows are clipped to below the header band because the band is painted afterwards,
    // outside the clip.
    painter.setClipRect(QRectF(0, headerHeight, viewport()->width(), viewport()->height() - headerHeight));
    const double yOffset = contentYOffset();
    const double listBottom = yOffset + viewport()->height() - headerHeight;
    qsizetype first = rowAtContentY(yOffset);
    // When the lookup fails while the offset is still inside the content, painting starts at the
    // first row.
    if (first < 0 && !m_shown.empty() && yOffset < m_rowTop.back()) {
        first = 0;
    }
    const QFont cellFont = MeasurementTile::cellFont(base);
    if (first >= 0) {
        const auto &columnWidths = m_headerController->value().columnWidths;
        const auto &logWidths = m_logHeaderController->value().columnWidths;
        // The loop stops at the first row whose top lies below the visible part of the list.
        for (std::size_t i = std::size_t(first); i < m_shown.size() && m_rowTop[i] < listBottom; ++i) {
            const Measurement &m = std::as_const(m_measurements)[m_shown[i]];
            const bool expanded = m_expanded.contains(m.id);
            const double top = headerHeight + m_rowTop[i] - yOffset;
            const double height = MeasurementTile::rowHeight(m.logs.size(), expanded);
            const QRectF rowRect(x0, top, width, height);
            // Rows outside the area being repainted are skipped, but the loop keeps going because
            // later rows may still intersect it.
            if (!rowRect.intersects(area)) {
                continue;
            }
            // The stripes follow the display index, so they stay alternating after a sort.
            const bool odd = i % 2 == 1;
            painter.fillRect(rowRect, odd ? MeasurementTile::oddRowColor() : MeasurementTile::evenRowColor());
            MeasurementTile::Look look {odd, m_selected.contains(m.id), arrowTurn(m.id)};
            MeasurementTile::paintTitle(painter, QPointF(x0, top), width, m, columnWidths, look, locale,
                                        base);
            if (hasFocus() && m.id == m_currentId) {
                // The keyboard's current row: a dark ring with a white line inside, apart from
                // the blue of a selected row and seen on it as on the grey rows.
                painter.save();
                painter.setBrush(Qt::NoBrush);
                const QRectF frame(x0, top, width, MeasurementTile::titleHeight);
                painter.setPen(QPen(ThemeConfig::lightTheme().onSurface, 2.0));
                painter.drawRect(frame.adjusted(1, 1, -1, -1));
                painter.setPen(QPen(ThemeConfig::lightTheme().onPrimary, 1.0));
                painter.drawRect(frame.adjusted(2.5, 2.5, -2.5, -2.5));
                painter.restore();
            }

            // An expanded body is drawn as: a thin line under the title, the shared log header,
            // another thin line, then the log rows with thin lines only between them.
            if (expanded) {
                const double left = x0 + headerLeft;
                const double right = left + m_tableWidth.value_or(0);
                const auto thin = [&](double y) {
                    painter.setPen(QPen(MeasurementTile::thinDividerColor(), 1.0));
                    painter.drawLine(QPointF(left, y), QPointF(right, y));
                };
                thin(top + MeasurementTile::titleHeight + MeasurementTile::dividerBand / 2);
                painter.setPen(MeasurementTile::textColor());
                m_logHeader.paint(painter, QPointF(left, top + MeasurementTile::logHeaderTop()), base);
                thin(top + MeasurementTile::logHeaderTop() + MeasurementTile::logHeaderHeight
                     + MeasurementTile::dividerBand / 2);
                const std::vector<qsizetype> order = logOrder(m);
                double y = top + MeasurementTile::logsTop();
                for (std::size_t k = 0; k < order.size(); ++k) {
                    // Log rows below the repaint area end the loop; rows above it are not drawn,
                    // but y still advances past them.
                    if (y > area.bottom()) {
                        break;
                    }
                    if (y + MeasurementLogTile::height >= area.top()) {
                        MeasurementLogTile::paint(painter, QPointF(left, y), m.logs[order[k]], logWidths,
                                                  locale, base, MeasurementTile::textColor());
                    }
                    y += MeasurementLogTile::height;
                    if (k + 1 < order.size()) {
                        thin(y + MeasurementTile::dividerBand / 2);
                        y += MeasurementTile::dividerBand;
                    }
                }
            }
            // A black divider is drawn between rows but not after the last one, matching the
            // dividers rebuildGeometry counts in.
            if (i + 1 < m_shown.size()) {
                painter.fillRect(QRectF(x0, top + height, width, rowDivider), Qt::black);
            }
        }
    }
    painter.restore();

    // The header band stays on top while the rows scroll under it.
    painter.fillRect(QRectF(0, 0, viewport()->width(), headerHeight), MeasurementTile::oddRowColor());
    if (m_headerController) {
        painter.setPen(MeasurementTile::textColor());
        m_header.paint(painter, QPointF(x0 + headerLeft, 0), base);
    }
}

// ----- pointer -----

MeasurementList::Hit MeasurementList::hitTest(QPointF pos) const
{
    Hit hit;
    // headerX is the pointer's position in the header's own coordinates: content x minus
    // headerLeft.
    const double headerX = pos.x() + contentXOffset() - headerLeft;
    if (pos.y() < headerHeight) {
        hit.zone = Zone::header;
        hit.headerX = headerX;
        return hit;
    }
    const double y = pos.y() - headerHeight + contentYOffset();
    const qsizetype row = rowAtContentY(y);
    if (row < 0) {
        return hit;
    }
    const Measurement &m = shownMeasurement(row);
    const double local = y - m_rowTop[std::size_t(row)];
    const double height = MeasurementTile::rowHeight(m.logs.size(), isExpanded(m.id));
    // The position falls in the divider below the row, so it hits nothing.
    if (local >= height) {
        return hit; // the divider between two rows
    }
    hit.row = row;
    // Inside a row: the title strip, the log header band (present only when the row is expanded,
    // since only then does the row reach that far) and everything else as the body.
    if (local < MeasurementTile::titleHeight) {
        hit.zone = Zone::title;
    } else if (local >= MeasurementTile::logHeaderTop()
               && local < MeasurementTile::logHeaderTop() + MeasurementTile::logHeaderHeight) {
        hit.zone = Zone::logHeader;
        hit.headerX = headerX;
    } else {
        hit.zone = Zone::body;
    }
    return hit;
}

bool MeasurementList::inAnyHeaderBand(double viewportY) const
{
    // Both bounds are strict, so y = 0 is not treated as inside the main header band.
    if (viewportY > 0 && viewportY < headerHeight) {
        return true;
    }
    // Log headers of the rows on screen; only the height counts.
    const double y = viewportY - headerHeight + contentYOffset();
    const qsizetype row = rowAtContentY(y);
    // Positions above the list area are never inside a log header.
    if (row < 0 || viewportY < headerHeight) {
        return false;
    }
    const Measurement &m = shownMeasurement(row);
    if (!isExpanded(m.id)) {
        return false;
    }
    const double local = y - m_rowTop[std::size_t(row)];
    // Only vertical position matters here; the log header's exact edges count as outside.
    return local > MeasurementTile::logHeaderTop()
        && local < MeasurementTile::logHeaderTop() + MeasurementTile::logHeaderHeight;
}

void MeasurementList::mousePressEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    // A press that starts in any header band blocks sideways wheel scrolling until the release.
    m_scrollBlocked = inAnyHeaderBand(pos.y());
    m_rowPress.reset();
    m_headerPress = Zone::none;
    m_longPress.stop();
    const Hit hit = hitTest(pos);
    // Left presses on a header go to that header. Later moves and the release are routed to it
    // only if it takes the press, but the event is accepted either way so the rows do not react.
    if (event->button() == Qt::LeftButton && (hit.zone == Zone::header || hit.zone == Zone::logHeader)) {
        const bool taken
            = hit.zone == Zone::header ? m_header.press(hit.headerX) : m_logHeader.press(hit.headerX);
        if (taken) {
            m_headerPress = hit.zone;
        }
        event->accept();
        return;
    }
    if (hit.row >= 0 && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)) {
        setCurrentRow(hit.row);
        // The press records the measurement id rather than the row, so the release can check that
        // it lands on the same measurement even if the rows were reordered in between.
        m_rowPress = RowPress {shownMeasurement(hit.row).id, event->button(), pos, hit.zone == Zone::title};
        if (event->button() == Qt::LeftButton) {
            m_longPress.start();
        }
    }
    event->accept();
}

void MeasurementList::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    const double headerX = pos.x() + contentXOffset() - headerLeft;
    if (m_headerPress == Zone::header) {
        m_header.move(headerX);
    } else if (m_headerPress == Zone::logHeader) {
        m_logHeader.move(headerX);
    } else if (m_rowPress && QLineF(m_rowPress->pos, pos).length() > pressSlop) {
        m_rowPress->moved = true;
        m_longPress.stop();
    }
    // The cursor is updated while hovering or while dragging a header, but not during a row drag.
    if (event->buttons() == Qt::NoButton || m_headerPress != Zone::none) {
        updateCursor(pos);
    }
}

void MeasurementList::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF pos = event->position();
    const double headerX = pos.x() + contentXOffset() - headerLeft;
    m_longPress.stop();
    m_scrollBlocked = false;
    // A header press ends here regardless of which button is released, and the release goes to the
    // header that took the press.
    if (m_headerPress != Zone::none) {
        const Zone zone = m_headerPress;
        m_headerPress = Zone::none;
        if (zone == Zone::header) {
            m_header.release(headerX);
        } else {
            m_logHeader.release(headerX);
        }
        updateCursor(pos);
        return;
    }
    // Releasing a button other than the one that started the press does nothing, and the press
    // stays pending.
    if (!m_rowPress || m_rowPress->button != event->button()) {
        return;
    }
    const RowPress press = *m_rowPress;
    m_rowPress.reset();
    // A drag or a long press has already used up the press.
    if (press.moved || press.longPressed) {
        return;
    }
    const Hit hit = hitTest(pos);
    // The release has to land on the same measurement the press started on.
    if (hit.row < 0 || shownMeasurement(hit.row).id != press.id) {
        return;
    }
    // A right click toggles the selection anywhere in the row; a left click toggles expansion only
    // when both press and release are on the title strip.
    if (press.button == Qt::RightButton) {
        Q_EMIT selectionToggled(press.id);
    } else if (press.titleZone && hit.zone == Zone::title) {
        toggleExpanded(hit.row);
    }
}

qsizetype MeasurementList::currentRow() const
{
    // The current row is kept as an id so it survives sorting; -1 means there is none or its
    // measurement is no longer shown.
    if (m_currentId.isEmpty()) {
        return -1;
    }
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        if (std::as_const(m_measurements)[m_shown[i]].id == m_currentId) {
            return qsizetype(i);
        }
    }
    return -1;
}

void MeasurementList::setCurrentRow(qsizetype row)
{
    // A row out of range clears the current row.
    m_currentId = row >= 0 && std::size_t(row) < m_shown.size() ? shownMeasurement(row).id : QString();
    viewport()->update();
}

void MeasurementList::setCurrentMeasurementId(const QString &measurementId)
{
    // An id that is not shown leaves the current row unchanged.
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        if (std::as_const(m_measurements)[m_shown[i]].id == measurementId) {
            setCurrentRow(qsizetype(i));
            return;
        }
    }
}

void MeasurementList::keyPressEvent(QKeyEvent *event)
{
    const auto rows = qsizetype(m_shown.size());
    if (rows == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const qsizetype current = currentRow();
    // The page is the visible list height above the bottom inset, at least 1. For example, a page
    // of 400 with a collapsed row height of 40 gives 10 - 1 = 9 rows per Page Up or Page Down.
    const double page = std::max(1.0, viewport()->height() - headerHeight - m_bottomInset);
    // A page of rows, counted in collapsed rows.
    const qsizetype pageRows
        = std::max<qsizetype>(1, qsizetype(page / MeasurementTile::rowHeight(0, false)) - 1);
    qsizetype next = current;
    switch (event->key()) {
    case Qt::Key_Down:
        // Without a current row, the arrow and page keys all go to the first row.
        next = current < 0 ? 0 : std::min(current + 1, rows - 1);
        break;
    case Qt::Key_Up:
        next = current < 0 ? 0 : std::max<qsizetype>(current - 1, 0);
        break;
    case Qt::Key_PageDown:
        next = current < 0 ? 0 : std::min(current + pageRows, rows - 1);
        break;
    case Qt::Key_PageUp:
        next = current < 0 ? 0 : std::max<qsizetype>(current - pageRows, 0);
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = rows - 1;
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // Enter, Return and Space act only when there is a current row and no modifier other than
        // the keypad; anything else is passed to the scroll area.
        if (current < 0
            || (event->modifiers() & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) != Qt::KeyboardModifiers()) {
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
        // Space toggles the selection, while Return and Enter toggle expansion.
        if (event->key() == Qt::Key_Space) {
            Q_EMIT selectionToggled(m_currentId);
        } else {
            toggleExpanded(current);
        }
        event->accept();
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    setCurrentRow(next);
    // Only as far as needed to show the whole title of the current row.
    const double top = m_rowTop[std::size_t(next)];
    const double bottom = top + MeasurementTile::titleHeight;
    const double yOffset = contentYOffset();
    if (top < yOffset) {
        verticalScrollBar()->setValue(int(std::floor(top)));
    } else if (bottom > yOffset + page) {
        verticalScrollBar()->setValue(int(std::ceil(bottom - page)));
    }
    event->accept();
}

void MeasurementList::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    ensureCurrentRow();
    viewport()->update();
}

void MeasurementList::ensureCurrentRow()
{
    // Without a current row, focusing picks the row at the top of the visible list. If there is
    // none there, it picks the last row when the view is scrolled, and the first row otherwise.
    if (currentRow() < 0 && !m_shown.empty()) {
        const qsizetype top = rowAtContentY(contentYOffset());
        setCurrentRow(top >= 0 ? top : (contentYOffset() > 0 ? qsizetype(m_shown.size()) - 1 : 0));
    }
}

void MeasurementList::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void MeasurementList::updateCursor(QPointF pos)
{
    const Hit hit = hitTest(pos);
    // While a header drag is in progress the resize cursor stays, even when the pointer leaves the
    // handle.
    bool onHandle = m_header.isPressed() || m_logHeader.isPressed();
    if (hit.zone == Zone::header) {
        onHandle = onHandle || m_header.isOnHandle(hit.headerX);
    } else if (hit.zone == Zone::logHeader) {
        onHandle = onHandle || m_logHeader.isOnHandle(hit.headerX);
    }
    if (onHandle) {
        viewport()->setCursor(Qt::SizeHorCursor);
    } else {
        viewport()->unsetCursor();
    }
}

void MeasurementList::wheelEvent(QWheelEvent *event)
{
    // While a header is pressed the table does not move sideways, so a drag resizes instead.
    if (m_scrollBlocked && event->angleDelta().x() != 0) {
        event->accept();
        return;
    }
    // Vertical wheel motion still passes through while scrolling is blocked.
    QAbstractScrollArea::wheelEvent(event);
}

bool MeasurementList::viewportEvent(QEvent *event)
{
    // Leaving the viewport resets the cursor, except during a header drag, so the resize cursor
    // stays for the whole drag.
    if (event->type() == QEvent::Leave && !m_header.isPressed() && !m_logHeader.isPressed()) {
        viewport()->unsetCursor();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void MeasurementList::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // The cell font is derived from the widget font when painting, so a font change needs a
    // repaint.
    if (event->type() == QEvent::FontChange) {
        viewport()->update();
    }
}

// ----- pictures -----

void MeasurementList::syncImageWidgets()
{
    QSet<QString> keep;
    // Image widgets exist only for visible rows whose image signature is not empty; any other
    // widget is deleted at the end.
    if (m_headerController && !m_shown.empty()) {
        const QRectF cell = MeasurementTile::imageCellRect(m_headerController->value().columnWidths);
        if (!cell.isEmpty()) {
            const double yOffset = contentYOffset();
            const double listHeight = viewport()->height() - headerHeight;
            qsizetype first = rowAtContentY(yOffset);
            // An offset that lies beyond the rows leaves first at 0; the loop's bound on the row
            // tops still limits which rows are handled.
            if (first < 0) {
                first = 0;
            }
            for (std::size_t i = std::size_t(first); i < m_shown.size() && m_rowTop[i] < yOffset + listHeight;
                 ++i) {
                const Measurement &m = std::as_const(m_measurements)[m_shown[i]];
                const QString signature = MeasurementTile::imageSignature(m);
                if (signature.isEmpty()) {
                    continue;
                }
                const double top = headerHeight + m_rowTop[i] - yOffset;
                const QRect rect = cell.translated(-contentXOffset(), top).toAlignedRect();
                // Cells that lie entirely under the header band, or entirely left or right of the
                // viewport, get no widget.
                if (rect.bottom() < headerHeight || rect.right() < 0 || rect.left() > viewport()->width()) {
                    continue;
                }
                ImageWidget &entry = m_imageWidgets[m.id];
                // A widget is reused while its signature stays the same and is recreated when the
                // signature changes.
                if (!entry.widget || entry.signature != signature) {
                    delete entry.widget.data();
                    entry.widget = MeasurementTile::createImageCell(m, viewport());
                    entry.signature = signature;
                }
                entry.widget->setGeometry(rect);
                // Never over the header band.
                if (rect.top() < headerHeight) {
                    // The mask hides the part of the cell under the header band. For example, with
                    // a header height of 40 and a cell 60 tall starting at 30, the visible region
                    // starts at 10 and is 50 tall.
                    entry.widget->setMask(QRegion(0, int(headerHeight) - rect.top(), rect.width(),
                                                  rect.height() - (int(headerHeight) - rect.top())));
                } else {
                    entry.widget->clearMask();
                }
                entry.widget->show();
                keep.insert(m.id);
            }
        }
    }
    // Widgets for rows that were not kept in this pass are deleted, so each visible row with an
    // image has at most one widget.
    for (auto it = m_imageWidgets.begin(); it != m_imageWidgets.end();) {
        if (!keep.contains(it.key())) {
            delete it->widget.data();
            it = m_imageWidgets.erase(it);
        } else {
            ++it;
        }
    }
}
