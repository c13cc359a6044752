#pragma once

#include "data/model/image_info.h"
#include "services/image_picker_service.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;

// Holds the bytes of the picture that an image pick field shows, so that its owner can preset
// and read them. Tells its listeners about every change.
class ImagePickController : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<QByteArray> &value() const { return m_value; }
    void setValue(std::optional<QByteArray> bytes);

    // Presets the picture once: sets the value and marks the controller initialised.
    void init(std::optional<QByteArray> bytes);
    bool initialized() const { return m_initialized; }

Q_SIGNALS:
    void changed();

private:
    std::optional<QByteArray> m_value;
    bool m_initialized = false;
};

// The box inside the dashed frame: the picture scaled down to fit and centred, or nothing.
class ImagePickBox : public QWidget
{
    Q_OBJECT
public:
    explicit ImagePickBox(QWidget *parent = nullptr);

    // The picture shown (null when the bytes are empty or do not decode), read at most at `bound`.
    void setImageBytes(const std::optional<QByteArray> &bytes, QSize bound);
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};

// The form input for one picture: a dashed box that offers to pick a picture from the picture
// library (and, where allowed, to take one with the camera), shows the chosen picture with
// buttons to remove or replace it, and refuses pictures of a wrong type or too large a size with
// the caller's texts.
//
// A picture is accepted only when its file name names one of `supportedMimeTypes`, its byte count
// is at most `maxSizeInBytes`, and its bytes really are a complete picture of that type (a PNG
// renamed to ".jpg" is refused). A picture larger than maxWidth x maxHeight that the picker did
// not scale down is scaled down here (read at the reduced size, so a photo of any number of
// megapixels is taken); one that cannot be read even so is refused with a text that says so.
class ImagePickField : public QWidget
{
    Q_OBJECT
public:
    using OnChanged = std::function<void(const std::optional<ImageInfo> &)>;

    ImagePickField(ImagePickController *controller, OnChanged onChanged, double height, bool allowCamera,
                   double maxWidth, double maxHeight, qint64 maxSizeInBytes, QString sizeErrorText,
                   QStringList supportedMimeTypes, QString mimeTypeErrorText, QWidget *parent = nullptr);

    ImagePickController *controller() const { return m_controller; }
    bool showSizeError() const { return m_showSizeError; }
    bool showMimeTypeError() const { return m_showMimeTypeError; }
    bool showUnreadableError() const { return m_showUnreadableError; }
    bool allowCamera() const { return m_allowCamera; }

    // Views, for tests and screenshots.
    ImagePickBox *box() const { return m_box; }
    QWidget *emptyLayout() const { return m_empty; }
    QWidget *filledLayout() const { return m_filled; }
    QToolButton *pickButton() const { return m_pick; }
    QLabel *orLabel() const { return m_or; }
    QToolButton *takeButton() const { return m_take; }
    QToolButton *removeButton() const { return m_remove; }
    QToolButton *replaceByCameraButton() const { return m_replaceByCamera; }
    QToolButton *replaceButton() const { return m_replace; }
    QLabel *mimeTypeErrorLabel() const { return m_mimeTypeError; }
    QLabel *sizeErrorLabel() const { return m_sizeError; }
    QLabel *unreadableErrorLabel() const { return m_unreadableError; }

    // Picks a picture from `source` and takes it when it passes the checks.
    QCoro::Task<> pick(ImageSource source);
    // Removes the picture.
    void remove();

Q_SIGNALS:
    // A pick has ended (taken, refused, cancelled or failed).
    void pickFinished();

private:
    void redraw();
    enum class Refusal { type, size, unreadable };
    void refuse(Refusal refusal);

    QPointer<ImagePickController> m_controller;
    OnChanged m_onChanged;
    bool m_allowCamera;
    double m_maxWidth;
    double m_maxHeight;
    qint64 m_maxSizeInBytes;
    QString m_sizeErrorText;
    QStringList m_supportedMimeTypes;
    QString m_mimeTypeErrorText;
    bool m_showSizeError = false;
    bool m_showMimeTypeError = false;
    bool m_showUnreadableError = false;
    bool m_picking = false;

    ImagePickBox *m_box = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_filled = nullptr;
    QToolButton *m_pick = nullptr;
    QLabel *m_or = nullptr;
    QToolButton *m_take = nullptr;
    QToolButton *m_remove = nullptr;
    QToolButton *m_replaceByCamera = nullptr;
    QToolButton *m_replace = nullptr;
    QLabel *m_mimeTypeError = nullptr;
    QLabel *m_sizeError = nullptr;
    QLabel *m_unreadableError = nullptr;
};
