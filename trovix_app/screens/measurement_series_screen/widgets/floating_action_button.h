#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QTimer>

// A round floating button of the workspace's button panels: regular (56 px) or small (40 px),
// with a background colour, an icon and, while busy, a 14 px spinner in place of the icon.
// A busy button still takes presses; its owner decides what a press does.
class FloatingActionButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Size { small, regular };

    static constexpr int smallDiameter = 40;
    static constexpr int regularDiameter = 56;
    static constexpr int spinnerDiameter = 14;
    // The focus ring: its width and its distance from the disc's edge.
    static constexpr int focusRingWidth = 2;
    static constexpr int focusRingInset = 2;

    FloatingActionButton(Size size, const QIcon &icon, const QColor &background, const QString &toolTip,
                         QWidget *parent = nullptr);

    Size buttonSize() const { return m_size; }
    QColor backgroundColor() const { return m_background; }
    // Icon inset from the button's edge (default: the toolkit's 24 px icon centred).
    void setIconInset(int inset);
    int iconInset() const { return m_inset; }

    bool isBusy() const { return m_busy; }
    void setBusy(bool busy, const QColor &spinnerColor = {});
    QColor spinnerColor() const { return m_spinnerColor; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QPixmap discPixmap(const QRectF &disc, const QColor &fill, bool focused) const;

    Size m_size;
    QColor m_background;
    int m_inset = -1;
    bool m_busy = false;
    bool m_hovered = false;
    QColor m_spinnerColor;
    QTimer m_spinTimer;
};
