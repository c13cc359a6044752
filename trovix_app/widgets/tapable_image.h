#pragma once

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QString>
#include <QWidget>

class QLabel;

enum class TapableImageType { memory, file };

// A picture from bytes or from a file; a click opens it in a modal full-window viewer with
// zoom (wheel) and pan (drag). When the picture cannot be loaded the text "Error loading
// image" is shown in its place, in the theme's error colour.
class TapableImage : public QWidget
{
    Q_OBJECT
public:
    static TapableImage *memory(const QByteArray &bytes, QWidget *parent = nullptr);
    static TapableImage *file(const QString &imagePath, QWidget *parent = nullptr);

    TapableImageType type() const { return m_type; }
    bool hasImage() const { return !m_image.isNull(); }
    const QImage &image() const { return m_image; }

    // Opens the viewer (also what a click does); answers it (it deletes itself when closed).
    QDialog *openViewer();

    // The view that stands for a picture that cannot be loaded.
    static QLabel *createErrorLabel(QWidget *parent);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TapableImage(TapableImageType type, QImage image, QWidget *parent);
    void updatePicture();

    TapableImageType m_type;
    QImage m_image;
    QLabel *m_view = nullptr;
};

// The full-window viewer of TapableImage: a transparent dialog with a margin of 16 whose
// whole area closes it when clicked; the picture in the middle can be zoomed and panned.
class ImageViewerDialog : public QDialog
{
    Q_OBJECT
public:
    ImageViewerDialog(const QImage &image, QWidget *parent);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};
