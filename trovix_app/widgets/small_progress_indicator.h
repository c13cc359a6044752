#pragma once

#include <QTimer>
#include <QWidget>

// A small circular busy indicator (20 x 20, stroke 3, round ends, 8 above and below), shown
// while an operation of a screen or dialog runs.
class SmallProgressIndicator : public QWidget
{
    Q_OBJECT
public:
    static constexpr int diameter = 20;
    static constexpr double strokeWidth = 3.0;
    static constexpr int verticalMargin = 8;

    explicit SmallProgressIndicator(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {diameter, diameter + 2 * verticalMargin}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer m_timer;
    int m_angle = 0;
};
