#pragma once

#include "widgets/resizable_list_header_controller.h"

#include <QFont>
#include <QPainter>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

// Painting and pointer handling shared by every resizable list header; the typed half is
// ResizableListHeader<T>. A header is not a widget of its own: lists with thousands of rows
// paint it (and one per expanded row) into their viewport and forward the pointer to it.
class ResizableListHeaderBase
{
public:
    static constexpr double height = 32.0;
    static constexpr double handleWidth = 12.0;
    static constexpr double arrowSize = 16.0;
    // A press that travels less than this counts as a tap.
    static constexpr double tapSlop = 4.0;

    enum class Arrow { none, up, down };
    struct Cell
    {
        QString text;
        double width = 0;
        Arrow arrow = Arrow::none;
    };

    // Paints the cells from `origin` to the right; every cell but the last gets a resize handle.
    static void paintCells(QPainter &painter, QPointF origin, const std::vector<Cell> &cells,
                           const QFont &font);

    // The cell under `x` (header coordinates) and whether `x` is on its resize handle.
    struct Hit
    {
        std::size_t cell = 0;
        bool onHandle = false;
    };
    static std::optional<Hit> hitTest(const std::vector<double> &widths, double x);

    static QFont headerFont(const QFont &base);
};

template<typename T> class ResizableListHeader : public ResizableListHeaderBase
{
public:
    using Controller = ResizableListHeaderController<T>;
    using TextOf = std::function<QString(T)>;
    using OnSort = std::function<void(std::optional<T>, SortDirection)>;

    ResizableListHeader() = default;
    ResizableListHeader(Controller *controller, TextOf textOf, OnSort onSort)
        : m_controller(controller)
        , m_textOf(std::move(textOf))
        , m_onSort(std::move(onSort))
    { }

    Controller *controller() const { return m_controller.data(); }
    void setController(Controller *controller)
    {
        m_controller = controller;
        m_gesture.reset();
    }

    std::vector<Cell> cells() const
    {
        std::vector<Cell> out;
        if (!m_controller) {
            return out;
        }
        const auto &state = m_controller->value();
        out.reserve(state.columnWidths.size());
        for (const auto &[column, width] : state.columnWidths) {
            Arrow arrow = Arrow::none;
            if (state.columnToSort && *state.columnToSort == column) {
                if (state.sortDirection == SortDirection::ascending) {
                    arrow = Arrow::up;
                } else if (state.sortDirection == SortDirection::descending) {
                    arrow = Arrow::down;
                }
            }
            out.push_back(Cell {m_textOf ? m_textOf(column) : QString(), width, arrow});
        }
        return out;
    }

    void paint(QPainter &painter, QPointF origin, const QFont &font) const
    {
        paintCells(painter, origin, cells(), font);
    }

    bool isOnHandle(double x) const
    {
        const auto hit = hitTest(widths(), x);
        return hit && hit->onHandle;
    }

    // Pointer down at `x` (header coordinates). Answers whether the header took the press.
    bool press(double x)
    {
        m_gesture.reset();
        const auto hit = hitTest(widths(), x);
        if (!hit || !m_controller) {
            return false;
        }
        m_gesture = Gesture {m_controller->value().columnWidths[hit->cell].first, hit->onHandle, x, x, false};
        return true;
    }

    // Pointer moved while pressed: a drag on a handle resizes its column step by step.
    void move(double x)
    {
        if (!m_gesture || !m_controller) {
            return;
        }
        if (std::abs(x - m_gesture->pressX) >= tapSlop) {
            m_gesture->dragged = true;
        }
        if (m_gesture->onHandle && m_gesture->dragged) {
            const double delta = x - m_gesture->lastX;
            m_gesture->lastX = x;
            if (delta != 0) {
                m_controller->resizeColumn(m_gesture->column, delta);
            }
        }
    }

    // Pointer up: a press that did not travel is a tap, which cycles that column's sort.
    void release(double x)
    {
        move(x);
        if (!m_gesture || !m_controller) {
            m_gesture.reset();
            return;
        }
        const Gesture gesture = *m_gesture;
        m_gesture.reset();
        if (gesture.dragged) {
            return;
        }
        m_controller->tapColumn(gesture.column);
        if (m_onSort && m_controller) {
            const auto &state = m_controller->value();
            m_onSort(state.columnToSort, state.sortDirection);
        }
    }

    void cancel() { m_gesture.reset(); }
    bool isPressed() const { return m_gesture.has_value(); }

private:
    struct Gesture
    {
        T column;
        bool onHandle;
        double pressX;
        double lastX;
        bool dragged;
    };

    std::vector<double> widths() const
    {
        std::vector<double> out;
        if (m_controller) {
            for (const auto &entry : m_controller->value().columnWidths) {
                out.push_back(entry.second);
            }
        }
        return out;
    }

    QPointer<Controller> m_controller;
    TextOf m_textOf;
    OnSort m_onSort;
    std::optional<Gesture> m_gesture;
};
