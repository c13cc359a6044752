/*
 * A picture widget that loads an image from bytes or a file and, on a click, opens a modal
 * frameless viewer over its window. Loading happens once, in the static factories, and the image
 * is kept unchanged in m_image; the visible label is refilled from it on every resize. A null
 * image, from unreadable bytes or a file that fails to open, makes both the widget and the viewer
 * show the shared error label instead of the picture. The viewer owns a ZoomView that zooms and
 * pans, and it closes on a click that does not move, either on the picture or on the dimmed margin
 * around it.
 */
#include "widgets/tapable_image.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"

#include <QFile>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Zoom with the wheel (within 0.1x and 10x), pan by dragging; a click without drag closes
// the viewer like a click elsewhere.
class ZoomView : public QGraphicsView
{
public:
    ZoomView(const QImage &image, QDialog *viewer)
        : m_viewer(viewer)
    {
        setScene(new QGraphicsScene(this));
        scene()->addPixmap(QPixmap::fromImage(image));
        setDragMode(QGraphicsView::ScrollHandDrag);
        setFrameShape(QFrame::NoFrame);
        setStyleSheet(QStringLiteral("background: transparent"));
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        // Each wheel event is one fixed step, whatever the size of its delta; a purely horizontal
        // wheel has y == 0 and so zooms out. From 1.0, sixteen steps in reach about 9.36 and a
        // seventeenth (about 10.76) is refused, so 10x itself is never reached.
        const double factor = event->angleDelta().y() > 0 ? 1.15 : 1 / 1.15;
        const double next = m_scale * factor;
        // The cumulative scale is tracked in m_scale rather than read back from the view's
        // transform; a refused step leaves the view unchanged.
        if (next < 0.1 || next > 10) {
            return;
        }
        m_scale = next;
        scale(factor, factor);
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        m_pressAt = event->position().toPoint();
        QGraphicsView::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        QGraphicsView::mouseReleaseEvent(event);
        // A release less than 4 pixels (Manhattan distance) from the press counts as a click and
        // closes the viewer; a longer movement was a pan drag.
        if ((event->position().toPoint() - m_pressAt).manhattanLength() < 4) {
            m_viewer->accept();
        }
    }

private:
    QDialog *m_viewer;
    QPoint m_pressAt;
    double m_scale = 1.0;
};

} // namespace

TapableImage *TapableImage::memory(const QByteArray &bytes, QWidget *parent)
{
    return new TapableImage(TapableImageType::memory, QImage::fromData(bytes), parent);
}

TapableImage *TapableImage::file(const QString &imagePath, QWidget *parent)
{
    // If the file cannot be opened, the image stays null and the constructor shows the error
    // label.
    QImage image;
    QFile input(imagePath);
    if (input.open(QIODevice::ReadOnly)) {
        image = QImage::fromData(input.readAll());
    }
    return new TapableImage(TapableImageType::file, image, parent);
}

QLabel *TapableImage::createErrorLabel(QWidget *parent)
{
    auto *label = new QLabel(i18n::t(u"widgets.tapableImage.errorLoadingImage"), parent);
    label->setObjectName(QStringLiteral("imageError"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ThemeConfig::lightTheme().error);
    label->setPalette(palette);
    return label;
}

TapableImage::TapableImage(TapableImageType type, QImage image, QWidget *parent)
    : QWidget(parent)
    , m_type(type)
    , m_image(std::move(image))
{
    setObjectName(QStringLiteral("tapableImage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // No m_view is created for a null image, so updatePicture() returns early and the pointing
    // cursor is not set.
    if (m_image.isNull()) {
        layout->addWidget(createErrorLabel(this));
        return;
    }
    m_view = new QLabel(this);
    m_view->setAlignment(Qt::AlignCenter);
    m_view->setMinimumSize(1, 1);
    layout->addWidget(m_view);
    setCursor(Qt::PointingHandCursor);
    updatePicture();
}

void TapableImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updatePicture();
}

void TapableImage::updatePicture()
{
    if (!m_view || m_image.isNull()) {
        return;
    }
    // Before the first layout the size is empty, so the image's own size is used. For example, an
    // 800x600 image in a 200x100 widget becomes 133x100. Scaling always starts from the original
    // m_image, so repeated resizes do not lose quality.
    const QSize target = size().isEmpty() ? m_image.size() : size();
    m_view->setPixmap(
        QPixmap::fromImage(m_image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TapableImage::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // A release outside the widget does not open the viewer, so a press that is dragged off is
    // cancelled.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        openViewer();
    }
}

QDialog *TapableImage::openViewer()
{
    auto *viewer = new ImageViewerDialog(m_image, window());
    // open() returns at once and the dialog frees itself when closed, so the returned pointer must
    // not be used after that.
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->open();
    return viewer;
}

ImageViewerDialog::ImageViewerDialog(const QImage &image, QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog)
{
    setObjectName(QStringLiteral("imageViewer"));
    setModal(true);
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    if (image.isNull()) {
        layout->addWidget(TapableImage::createErrorLabel(this));
    } else {
        layout->addWidget(new ZoomView(image, this));
    }
    if (parent) {
        // Covers the parent window's area, mapped to screen coordinates, so the dim layer lies
        // exactly over it.
        setGeometry(QRect(parent->mapToGlobal(QPoint()), parent->size()));
    }
}

void ImageViewerDialog::mouseReleaseEvent(QMouseEvent *event)
{
    QDialog::mouseReleaseEvent(event);
    // Any release that reaches the dialog itself, such as one on the 16-pixel margin, closes it.
    accept();
}

void ImageViewerDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Alpha 110 of 255 dims the window behind the viewer; WA_TranslucentBackground lets this show
    // through.
    painter.fillRect(rect(), QColor(0, 0, 0, 110));
}
