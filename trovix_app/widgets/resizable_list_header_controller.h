#pragma once

#include "data/model/sort_direction.h"

#include <QObject>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Column widths and sort state of a resizable list header. Immutable: every change makes a
// new state with copyWith().
template<typename T> struct ResizableListHeaderState
{
    // Ordered column -> width; the order is the column order of the header and of every row.
    std::vector<std::pair<T, double>> columnWidths;
    std::optional<T> columnToSort;
    SortDirection sortDirection = SortDirection::none;

    // `columnToSort` is passed as a function so that it can be set back to absent.
    ResizableListHeaderState copyWith(std::optional<std::vector<std::pair<T, double>>> widths = std::nullopt,
                                      std::optional<SortDirection> direction = std::nullopt,
                                      std::function<std::optional<T>()> sortColumn = {}) const
    {
        ResizableListHeaderState next = *this;
        if (widths) {
            next.columnWidths = std::move(*widths);
        }
        if (direction) {
            next.sortDirection = *direction;
        }
        if (sortColumn) {
            next.columnToSort = sortColumn();
        }
        return next;
    }

    std::vector<T> columns() const
    {
        std::vector<T> out;
        out.reserve(columnWidths.size());
        for (const auto &entry : columnWidths) {
            out.push_back(entry.first);
        }
        return out;
    }

    std::optional<double> widthOf(T column) const
    {
        for (const auto &entry : columnWidths) {
            if (entry.first == column) {
                return entry.second;
            }
        }
        return std::nullopt;
    }

    double totalWidth() const
    {
        double sum = 0;
        for (const auto &entry : columnWidths) {
            sum += entry.second;
        }
        return sum;
    }

    bool operator==(const ResizableListHeaderState &) const = default;
};

// The non-template half of the controller: Qt signals cannot live in a class template.
class ResizableListHeaderControllerBase : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    static constexpr double minimumColumnWidth = 75.0;

Q_SIGNALS:
    // Emitted after every new value.
    void valueChanged();
};

// Holds the state of one header and shares `totalWidth` out among its columns. Listeners hear
// of every new value through valueChanged().
template<typename T> class ResizableListHeaderController : public ResizableListHeaderControllerBase
{
public:
    using State = ResizableListHeaderState<T>;

    ResizableListHeaderController(const std::vector<T> &columns, std::optional<T> columnToSort,
                                  SortDirection sortDirection, double totalWidth, QObject *parent = nullptr)
        : ResizableListHeaderControllerBase(parent)
        , m_totalWidth(totalWidth)
    {
        m_value.columnWidths = equalShares(columns);
        m_value.columnToSort = columnToSort;
        m_value.sortDirection = sortDirection;
    }

    const State &value() const { return m_value; }
    double totalWidth() const { return m_totalWidth; }

    // Sort cycle: the sorted column moves ascending -> descending -> none -> ascending; any
    // other column starts at ascending.
    void tapColumn(T column)
    {
        if (m_value.columnToSort && *m_value.columnToSort == column) {
            setValue(m_value.copyWith(std::nullopt, nextDirection(m_value.sortDirection)));
        } else {
            setValue(m_value.copyWith(std::nullopt, SortDirection::ascending,
                                      [column] { return std::optional<T>(column); }));
        }
    }

    void updateSort(std::optional<T> column, SortDirection direction)
    {
        setValue(m_value.copyWith(std::nullopt, direction, [column] { return column; }));
    }

    // Moves width between `column` and a later column; the total never changes and no column
    // drops below the minimum by a drag.
    void resizeColumn(T column, double delta)
    {
        auto widths = m_value.columnWidths;
        const auto self = indexOf(widths, column);
        if (!self) {
            return;
        }
        std::optional<std::size_t> other;
        if (delta >= 0) {
            other = nextResizableColumn(widths, *self, delta);
        } else {
            if (widths[*self].second + delta < minimumColumnWidth) {
                return;
            }
            // The last column has no neighbour to give the width to: narrowing it alone would
            // change the total, so it stays.
            if (*self + 1 < widths.size()) {
                other = *self + 1;
            }
        }
        if (!other) {
            return;
        }
        widths[*self].second += delta;
        widths[*other].second -= delta;
        setValue(m_value.copyWith(std::move(widths)));
    }

    // New widths for the same columns, summing to the total width; the sort stays.
    void setColumnWidths(std::vector<std::pair<T, double>> widths)
    {
        setValue(m_value.copyWith(std::move(widths)));
    }

    // Equal shares for the new columns; the sort stays only while its column is still there.
    void updateColumns(const std::vector<T> &columns)
    {
        const bool keepSort = m_value.columnToSort
            && std::find(columns.begin(), columns.end(), *m_value.columnToSort) != columns.end();
        State next = m_value.copyWith(equalShares(columns));
        if (!keepSort) {
            next.columnToSort.reset();
            next.sortDirection = SortDirection::none;
        }
        setValue(std::move(next));
    }

    // The first column after `column` whose width minus `delta` is at least the minimum.
    std::optional<T> _getNextResizableColumn(T column, double delta) const
    {
        const auto self = indexOf(m_value.columnWidths, column);
        if (!self) {
            return std::nullopt;
        }
        const auto found = nextResizableColumn(m_value.columnWidths, *self, delta);
        if (!found) {
            return std::nullopt;
        }
        return m_value.columnWidths[*found].first;
    }

    std::optional<T> _getNextColumn(T column) const
    {
        const auto self = indexOf(m_value.columnWidths, column);
        if (!self || *self + 1 >= m_value.columnWidths.size()) {
            return std::nullopt;
        }
        return m_value.columnWidths[*self + 1].first;
    }

    static SortDirection nextDirection(SortDirection direction)
    {
        switch (direction) {
        case SortDirection::ascending:
            return SortDirection::descending;
        case SortDirection::descending:
            return SortDirection::none;
        case SortDirection::none:
            break;
        }
        return SortDirection::ascending;
    }

private:
    using Widths = std::vector<std::pair<T, double>>;

    Widths equalShares(const std::vector<T> &columns) const
    {
        Widths widths;
        widths.reserve(columns.size());
        const double share = columns.empty() ? 0.0 : m_totalWidth / static_cast<double>(columns.size());
        for (const T &c : columns) {
            widths.emplace_back(c, share);
        }
        return widths;
    }

    static std::optional<std::size_t> indexOf(const Widths &widths, T column)
    {
        for (std::size_t i = 0; i < widths.size(); ++i) {
            if (widths[i].first == column) {
                return i;
            }
        }
        return std::nullopt;
    }

    static std::optional<std::size_t> nextResizableColumn(const Widths &widths, std::size_t self,
                                                          double delta)
    {
        for (std::size_t i = self + 1; i < widths.size(); ++i) {
            if (widths[i].second - delta >= minimumColumnWidth) {
                return i;
            }
        }
        return std::nullopt;
    }

    void setValue(State next)
    {
        m_value = std::move(next);
        Q_EMIT valueChanged();
    }

    State m_value;
    double m_totalWidth;
};
