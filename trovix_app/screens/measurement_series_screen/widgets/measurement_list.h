#pragma once

#include "data/model/measurement.h"
#include "data/model/measurement_log_column.h"
#include "data/model/sort_direction.h"
#include "widgets/resizable_list_header.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class QVariantAnimation;

// The measurement table: a header of the visible measurement columns over one expandable row
// per measurement. Rows are painted into the viewport, only those on screen, so series of
// thousands of measurements stay fast; a row's expansion belongs to its measurement (by id),
// not to its position.
//
// The list shows what it is given and changes nothing itself: a right click or long press on a
// row reports selectionToggled(), and the owner answers with new inputs.
//
// From the keyboard: Up and Down (Home, End, Page Up, Page Down) move the current row, framed
// while the table has the focus (the top row on screen when the focus arrives without one);
// Enter opens or closes its logs and Space selects or deselects it as a right click does.
class MeasurementList : public QAbstractScrollArea
{
    Q_OBJECT
public:
    static constexpr double minimumColumnWidth = 75;
    static constexpr double defaultColumnWidth = 120;
    // W = available width - 64; the scrolled box is W + 64 wide.
    static constexpr double outerMargin = 64;
    static constexpr double headerLeft = 48;
    static constexpr double headerRight = 16;
    static constexpr double headerHeight = ResizableListHeaderBase::height;
    static constexpr double rowDivider = 1;

    using HeaderController = ResizableListHeaderController<MeasurementColumn>;
    using LogHeaderController = ResizableListHeaderController<MeasurementLogColumn>;

    explicit MeasurementList(QWidget *parent = nullptr);
    ~MeasurementList() override;

    // New inputs. `measurements` are the ones to show (already filtered), in series order;
    // `columns` and `logColumns` the visible columns in enum order. A list with the same ids in
    // the same order (measurements changed in place) keeps the shown order; another list is
    // sorted again by the current sort.
    void setInputs(QList<Measurement> measurements, QSet<QString> selectedMeasurementIds,
                   QList<MeasurementColumn> columns, QList<MeasurementLogColumn> logColumns);
    void setSelectedMeasurementIds(QSet<QString> ids);

    const QList<Measurement> &measurements() const { return m_measurements; }
    // Ids in the order shown.
    QStringList shownMeasurementIds() const;
    // The measurement at a shown position.
    const Measurement &shownMeasurement(qsizetype row) const;

    // Sorts as a tap on the header would leave it (used to restore a sort).
    void setSort(std::optional<MeasurementColumn> column, SortDirection direction);
    std::optional<MeasurementColumn> sortColumn() const;
    SortDirection sortDirection() const;

    bool isExpanded(const QString &measurementId) const;
    void setExpanded(const QString &measurementId, bool expanded);

    // Positions of the logs of a measurement in the order its expanded row shows them.
    std::vector<qsizetype> logOrder(const Measurement &measurement) const;

    std::optional<double> tableWidth() const { return m_tableWidth; }
    HeaderController *headerController() const { return m_headerController.get(); }
    LogHeaderController *logHeaderController() const { return m_logHeaderController.get(); }

    // Viewport rectangles (for the owner's scrolling and for tests): the header band, a row's
    // title, a row's log header; empty when not on screen.
    QRectF headerRect() const;
    QRectF titleRect(const QString &measurementId) const;
    QRectF logHeaderRect(const QString &measurementId) const;
    // Brings a row into view.
    void scrollToMeasurement(const QString &measurementId);
    // Room below the last row, so that it can be scrolled clear of what floats over the lower
    // part of the table (the action panel).
    void setBottomInset(double inset);
    double bottomInset() const { return m_bottomInset; }

    // The row that the keyboard works on (the last one clicked or moved to); empty when none.
    QString currentMeasurementId() const { return m_currentId; }
    // Makes a shown measurement the current row (an id not shown leaves it as it is).
    void setCurrentMeasurementId(const QString &measurementId);
    // The table shows where the keyboard is as soon as it has the focus: without a current row
    // (or with one that is no longer shown) the top row on screen becomes the current one. The
    // selection stays as it is. Called when the focus arrives.
    void ensureCurrentRow();

    bool isScrollBlocked() const { return m_scrollBlocked; }
    // Long press that toggles the selection (500 ms) and the arrow's turn (150 ms).
    void setLongPressInterval(int ms) { m_longPress.setInterval(ms); }
    void setArrowAnimationDuration(int ms) { m_arrowDuration = ms; }
    // Number of picture widgets alive (only rows on screen have one).
    int imageWidgetCount() const { return int(m_imageWidgets.size()); }

Q_SIGNALS:
    void selectionToggled(const QString &measurementId);
    void expansionChanged(const QString &measurementId, bool expanded);
    void sortChanged(std::optional<MeasurementColumn> column, SortDirection direction);
    void logSortChanged(std::optional<MeasurementLogColumn> column, SortDirection direction);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    enum class Zone { none, header, title, logHeader, body };
    struct Hit
    {
        Zone zone = Zone::none;
        qsizetype row = -1;
        double headerX = 0; // x in header coordinates for the two header zones
    };

    void layoutTable();
    void replaceControllers(double width);
    // The room a date and time needs in a cell.
    double dateTimeWidth() const;
    void onHeaderChanged();
    void onLogHeaderChanged();
    void sortMeasurements(std::optional<MeasurementColumn> column, SortDirection direction);
    void rebuildGeometry();
    void updateScrollBars();
    void syncImageWidgets();
    void toggleExpanded(qsizetype row);
    void updateCursor(QPointF pos);
    qsizetype currentRow() const;
    void setCurrentRow(qsizetype row);

    Hit hitTest(QPointF viewportPos) const;
    qsizetype rowAtContentY(double y) const;
    double contentYOffset() const;
    double contentXOffset() const;
    double arrowTurn(const QString &id) const;
    bool inAnyHeaderBand(double viewportY) const;

    QString headerText(MeasurementColumn column) const;
    QString logHeaderText(MeasurementLogColumn column) const;

    QList<Measurement> m_measurements;
    QSet<QString> m_selected;
    QList<MeasurementColumn> m_columns;
    QList<MeasurementLogColumn> m_logColumns;

    std::unique_ptr<HeaderController> m_headerController;
    std::unique_ptr<LogHeaderController> m_logHeaderController;
    ResizableListHeader<MeasurementColumn> m_header;
    ResizableListHeader<MeasurementLogColumn> m_logHeader;
    std::optional<double> m_tableWidth;

    // Positions in m_measurements in the shown order, and the top of each shown row in the
    // scrolled content (one more entry: the total height).
    std::vector<qsizetype> m_shown;
    std::vector<double> m_rowTop;
    QSet<QString> m_expanded;
    QHash<QString, QVariantAnimation *> m_arrowAnimations;
    int m_arrowDuration = 150;
    mutable QHash<QString, std::vector<qsizetype>> m_logOrders;

    bool m_scrollBlocked = false;
    QString m_currentId;
    double m_bottomInset = 0;

    // Pointer gesture on a row.
    struct RowPress
    {
        QString id;
        Qt::MouseButton button = Qt::NoButton;
        QPointF pos;
        bool titleZone = false;
        bool moved = false;
        bool longPressed = false;
    };
    std::optional<RowPress> m_rowPress;
    Zone m_headerPress = Zone::none;
    QTimer m_longPress;

    // Picture widgets of the rows on screen, by measurement id.
    struct ImageWidget
    {
        QPointer<QWidget> widget;
        QString signature;
    };
    QHash<QString, ImageWidget> m_imageWidgets;
};
