#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

class QPainter;

// A circular busy spinner. The small form used by screens and dialogs is 20 x 20 with a stroke
// of 3 and 8 px above and below; buttons paint their own smaller one with paintSpinner().
// The spinner turns only while it is visible.
class BusyIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget *parent = nullptr, int diameter = 20, double strokeWidth = 3.0,
                           int verticalMargin = 8, QColor color = {});

    QColor color() const { return m_color; }

    // Paints one frame of the spinner into `rect` (the arc starts at `angle` degrees).
    static void paintSpinner(QPainter &painter, const QRectF &rect, const QColor &color, double strokeWidth,
                             int angle);
    // The angle of the current frame, shared by every spinner of the application.
    static int currentAngle();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    double m_stroke;
    QColor m_color;
    QTimer m_timer;
};
