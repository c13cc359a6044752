/*
 * Lets the user pick a picture from the gallery or take one with a camera, checks it, and keeps
 * its bytes in an ImagePickController. The buttons start the coroutine pick. It asks
 * ImagePickerService for a picture, checks the type its path names, and fits the bytes on a worker
 * thread. It then refuses the picture by type, readability or size, or else sets the controller's
 * value and calls onChanged. The controller's changed signal makes redraw show either the empty
 * state with pick buttons or the picture with replace and remove buttons, plus whichever refusal
 * messages are flagged.
 */
#include "widgets/image_pick_field.h"

#include "config/theme/theme_config.h"
#include "i18n/strings.h"
#include "screens/measurement_series_screen/widgets/workspace_icons.h"
#include "service_locator.h"
#include "util/detached_task.h"
#include "util/dotted_border_painter.h"
#include "util/image_content.h"
#include "util/logger.h"
#include "util/worker_result.h"
#include "widgets/app_bar.h"
#include "widgets/global_snackbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

// --- ImagePickController ------------------------------------------------------------------------

void ImagePickController::setValue(std::optional<QByteArray> bytes)
{
    // changed is emitted even when the bytes are the same.
    m_value = std::move(bytes);
    Q_EMIT changed();
}

void ImagePickController::init(std::optional<QByteArray> bytes)
{
    // Marks that a value was given, even when it is nullopt.
    m_initialized = true;
    setValue(std::move(bytes));
}

// --- ImagePickBox -------------------------------------------------------------------------------

ImagePickBox::ImagePickBox(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("imagePickBox"));
}

// An empty byte array shows nothing, the same as no value.
void ImagePickBox::setImageBytes(const std::optional<QByteArray> &bytes, QSize bound)
{
    // Read at most at the size it can be shown: a large photo is never refused for its size.
    m_image = bytes && !bytes->isEmpty() ? ImageContent::readBounded(*bytes, bound).image : QImage();
    update();
}

void ImagePickBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The frame lies 1 outside the box and is 2 wide: the box is inset by 2 in this widget.
    const QRectF inner = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (!m_image.isNull()) {
        // A picture is only scaled down, keeping its aspect ratio, and is centred: 400×300 in a
        // 200×100 box is drawn at 133×100, and a small one is never enlarged.
        QSizeF shown = m_image.size();
        if (shown.width() > inner.width() || shown.height() > inner.height()) {
            shown.scale(inner.size(), Qt::KeepAspectRatio);
        }
        const QRectF target(inner.center().x() - shown.width() / 2, inner.center().y() - shown.height() / 2,
                            shown.width(), shown.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(target, m_image);
    }
    // The border is drawn in the box's own coordinates, so the painter's origin moves to the inset
    // corner.
    painter.translate(inner.topLeft());
    DottedBorderPainter::paint(painter, inner.size());
}

// --- ImagePickField -----------------------------------------------------------------------------

namespace {

QString noCameraText()
{
    // The text tables have no entry for this desktop-only case; it follows the interface language.
    return LocaleSettings::instance().currentLocale() == AppLocale::de
        ? QStringLiteral("Keine Kamera verfügbar.")
        : QStringLiteral("No camera is available.");
}

// A flat tool button with a primary-coloured icon and text beside it, used in the empty state.
QToolButton *textButton(const QString &name, const QString &iconAsset, const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    const QColor primary = ThemeConfig::lightTheme().primary;
    button->setIcon(WorkspaceIcons::icon(iconAsset, primary));
    button->setIconSize({20, 20});
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    ThemeConfig::setLook(button, ThemeConfig::textToolButtonLook);
    return button;
}

// A 36×36 icon-only button with a tooltip, used over a shown picture.
QToolButton *floatingButton(const QString &name, const QString &iconAsset, const QString &tooltip,
                            QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(WorkspaceIcons::icon(iconAsset, ThemeConfig::lightTheme().primary));
    button->setIconSize({18, 18});
    button->setToolTip(tooltip);
    button->setFixedSize(36, 36);
    button->setCursor(Qt::PointingHandCursor);
    ThemeConfig::setLook(button, ThemeConfig::overlayButtonLook);
    AppBar::nameAfterToolTip(button);
    return button;
}

// Hidden at first; redraw shows it while its refusal flag is set.
QLabel *errorLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ThemeConfig::lightTheme().error);
    label->setPalette(palette);
    label->hide();
    return label;
}

// The MIME type that a picture's path names: looked up from the path, and when that gives
// nothing from the part after its last backslash (paths of another platform).
QString mimeTypeOfPath(const QString &path)
{
    const QMimeDatabase database;
    QMimeType type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // The default type is the generic fallback and names nothing usable, so it is treated like no
    // match.
    if (!type.isValid() || type.isDefault()) {
        const qsizetype backslash = path.lastIndexOf(QLatin1Char('\\'));
        if (backslash >= 0) {
            type = database.mimeTypeForFile(path.mid(backslash + 1), QMimeDatabase::MatchExtension);
        }
    }
    // pick refuses a picture by type when this answer is empty.
    return type.isValid() && !type.isDefault() ? type.name() : QString();
}

QString fileNameOf(const QString &path)
{
    // Either separator counts: "a/b\c.jpg" gives "c.jpg", and a path without one is returned
    // whole.
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut >= 0 ? path.mid(cut + 1) : path;
}

} // namespace

ImagePickField::ImagePickField(ImagePickController *controller, OnChanged onChanged, double height,
                               bool allowCamera, double maxWidth, double maxHeight, qint64 maxSizeInBytes,
                               QString sizeErrorText, QStringList supportedMimeTypes,
                               QString mimeTypeErrorText, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_onChanged(std::move(onChanged))
    , m_allowCamera(allowCamera)
    , m_maxWidth(maxWidth)
    , m_maxHeight(maxHeight)
    , m_maxSizeInBytes(maxSizeInBytes)
    , m_sizeErrorText(std::move(sizeErrorText))
    , m_supportedMimeTypes(std::move(supportedMimeTypes))
    , m_mimeTypeErrorText(std::move(mimeTypeErrorText))
{
    setObjectName(QStringLiteral("imagePickField"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_box = new ImagePickBox(this);
    // The box plus the frame's 2 on each side.
    m_box->setFixedHeight(int(height) + 4);
    m_box->setMinimumWidth(120);
    auto *boxLayout = new QVBoxLayout(m_box);
    // The margins of 2 keep both states inside the dotted frame.
    boxLayout->setContentsMargins(2, 2, 2, 2);

    // The empty state; redraw shows either it or m_filled, never both.
    m_empty = new QWidget(m_box);
    m_empty->setObjectName(QStringLiteral("imagePickEmpty"));
    auto *emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->setContentsMargins(0, 0, 0, 0);
    emptyLayout->setSpacing(4);
    emptyLayout->addStretch();
    m_pick = textButton(QStringLiteral("pickImage"), WorkspaceIcons::photoLibrary,
                        i18n::t(u"widgets.imagePickField.pickImage"), m_empty);
    emptyLayout->addWidget(m_pick, 0, Qt::AlignHCenter);
    // Without the camera, m_or, m_take and m_replaceByCamera stay null.
    if (m_allowCamera) {
        m_or = new QLabel(i18n::t(u"widgets.imagePickField.or").toUpper(), m_empty);
        m_or->setObjectName(QStringLiteral("or"));
        m_or->setAlignment(Qt::AlignCenter);
        emptyLayout->addWidget(m_or, 0, Qt::AlignHCenter);
        m_take = textButton(QStringLiteral("takeImage"), WorkspaceIcons::camera,
                            i18n::t(u"widgets.imagePickField.takeImage"), m_empty);
        emptyLayout->addWidget(m_take, 0, Qt::AlignHCenter);
    }
    emptyLayout->addStretch();
    boxLayout->addWidget(m_empty);

    m_filled = new QWidget(m_box);
    m_filled->setObjectName(QStringLiteral("imagePickFilled"));
    auto *filledLayout = new QHBoxLayout(m_filled);
    filledLayout->setContentsMargins(0, 0, 0, 0);
    filledLayout->setSpacing(4);
    filledLayout->addStretch();
    m_remove = floatingButton(QStringLiteral("removeImage"), WorkspaceIcons::close,
                              i18n::t(u"widgets.imagePickField.removeImage"), m_filled);
    filledLayout->addWidget(m_remove);
    if (m_allowCamera) {
        m_replaceByCamera = floatingButton(QStringLiteral("replaceByCamera"), WorkspaceIcons::camera,
                                           i18n::t(u"widgets.imagePickField.takeImage"), m_filled);
        filledLayout->addWidget(m_replaceByCamera);
    }
    m_replace = floatingButton(QStringLiteral("replaceImage"), WorkspaceIcons::photoLibrary,
                               i18n::t(u"widgets.imagePickField.pickImage"), m_filled);
    filledLayout->addWidget(m_replace);
    filledLayout->addStretch();
    boxLayout->addWidget(m_filled);
    layout->addWidget(m_box);

    m_mimeTypeError = errorLabel(QStringLiteral("mimeTypeError"), m_mimeTypeErrorText, this);
    m_mimeTypeError->setContentsMargins(0, 12, 0, 0);
    layout->addWidget(m_mimeTypeError);
    m_sizeError = errorLabel(QStringLiteral("sizeError"), m_sizeErrorText, this);
    m_sizeError->setContentsMargins(0, 12, 0, 0);
    layout->addWidget(m_sizeError);
    m_unreadableError = errorLabel(QStringLiteral("unreadableError"),
                                   i18n::t(u"widgets.imagePickField.unreadableImage"), this);
    m_unreadableError->setContentsMargins(0, 12, 0, 0);
    layout->addWidget(m_unreadableError);

    // Each click runs pick as a detached coroutine; pick ignores clicks while an earlier pick is
    // still running.
    const auto pickFrom
        = [this](ImageSource source) { runDetached(pick(source), QStringLiteral("image pick")); };
    connect(m_pick, &QToolButton::clicked, this, [pickFrom] { pickFrom(ImageSource::gallery); });
    connect(m_replace, &QToolButton::clicked, this, [pickFrom] { pickFrom(ImageSource::gallery); });
    // m_replaceByCamera is made under the same condition as m_take, so it is set here too.
    if (m_take) {
        connect(m_take, &QToolButton::clicked, this, [pickFrom] { pickFrom(ImageSource::camera); });
        connect(m_replaceByCamera, &QToolButton::clicked, this,
                [pickFrom] { pickFrom(ImageSource::camera); });
    }
    connect(m_remove, &QToolButton::clicked, this, &ImagePickField::remove);
    if (m_controller) {
        connect(m_controller, &ImagePickController::changed, this, &ImagePickField::redraw);
    }
    // Sets the first visibility from the controller's value.
    redraw();
}

void ImagePickField::redraw()
{
    const std::optional<QByteArray> value = m_controller ? m_controller->value() : std::nullopt;
    // The bound is at least 1×1, so a zero or negative maximum still gives a valid size.
    m_box->setImageBytes(value, QSize(std::max(1, int(m_maxWidth)), std::max(1, int(m_maxHeight))));
    m_empty->setVisible(!value);
    m_filled->setVisible(value.has_value());
    // The flags stay set until the next pick clears them, so a refusal message stays while the
    // earlier picture is still shown.
    m_mimeTypeError->setVisible(m_showMimeTypeError);
    m_sizeError->setVisible(m_showSizeError);
    m_unreadableError->setVisible(m_showUnreadableError);
}

void ImagePickField::refuse(Refusal refusal)
{
    // Each refusal sets only its own flag; pick ends after one refusal, so one message shows per
    // attempt.
    switch (refusal) {
    case Refusal::type:
        m_showMimeTypeError = true;
        break;
    case Refusal::size:
        m_showSizeError = true;
        break;
    case Refusal::unreadable:
        m_showUnreadableError = true;
        break;
    }
    redraw();
}

void ImagePickField::remove()
{
    if (!m_controller) {
        return;
    }
    // The controller's changed signal redraws the field in its empty state. Without a controller
    // nothing changes and onChanged is not called.
    m_controller->setValue(std::nullopt);
    if (m_onChanged) {
        m_onChanged(std::nullopt);
    }
}

QCoro::Task<> ImagePickField::pick(ImageSource source)
{
    // A second pick while one is awaited does nothing.
    if (m_picking) {
        co_return;
    }
    // The widget may be destroyed while the coroutine waits, so every use after an await goes
    // through self.
    QPointer<ImagePickField> self(this);
    m_picking = true;
    // The messages of an earlier attempt are cleared at the start.
    m_showSizeError = false;
    m_showMimeTypeError = false;
    m_showUnreadableError = false;
    redraw();

    // Every ending after this point, except one with a destroyed widget, runs finish. So m_picking
    // cannot stay set, and pickFinished is emitted once per attempt.
    const auto finish = [self]() {
        if (self) {
            self->m_picking = false;
            Q_EMIT self->pickFinished();
        }
    };

    std::optional<PickedImage> picked;
    bool failed = false;
    bool noCamera = false;
    try {
        const std::shared_ptr<ImagePickerService> picker = locator<ImagePickerService>();
        // The maximum size is passed on to the picker, and the rear camera is asked for.
        picked = co_await picker->pickImage(source, m_maxWidth, m_maxHeight, CameraDevice::rear);
    } catch (const NoCameraAvailableError &) {
        // A missing camera is reported in a snack bar, not under the field.
        noCamera = true;
    } catch (const std::exception &e) {
        // Other failures are logged with the exception's text.
        logWarning() << QStringLiteral("Failed to pick an image, error: ") + QString::fromUtf8(e.what());
        failed = true;
    }
    if (!self) {
        co_return;
    }
    if (noCamera) {
        GlobalSnackBar::show(self, noCameraText());
        finish();
        co_return;
    }
    if (failed) {
        // An unreadable or vanished file: refused like any other file that is no usable picture.
        self->refuse(Refusal::type);
        finish();
        co_return;
    }
    // With no picture and no error, the attempt ends without a message.
    if (!picked) {
        finish();
        co_return;
    }

    const QString mimeType = mimeTypeOfPath(picked->path);
    // The type named by the path must be in the supported list; an unknown extension gives an
    // empty type and is refused.
    if (mimeType.isEmpty() || !self->m_supportedMimeTypes.contains(mimeType)) {
        self->refuse(Refusal::type);
        finish();
        co_return;
    }
    // The name is not enough: the bytes must be a complete picture of the named type, so that no
    // picture is ever kept with a type its bytes do not have. A picture larger than asked (a
    // picker that did not scale it) is read at the reduced size and scaled down here.
    const QByteArray bytes = picked->bytes;
    const double maxWidth = self->m_maxWidth;
    const double maxHeight = self->m_maxHeight;
    // The bytes and maxima are copied into the task, so the worker thread never touches the
    // widget.
    QFuture<ImageContent::FittedPicture> work = QtConcurrent::run(
        [bytes, maxWidth, maxHeight] { return ImageContent::fitted(bytes, maxWidth, maxHeight); });
    // No temporaries in the awaiting expression: GCC 12 mishandles their lifetime there.
    ImageContent::FittedPicture content = co_await workerResult(work);
    if (!self) {
        co_return;
    }
    using Outcome = ImageContent::FittedPicture::Outcome;
    if (content.outcome == Outcome::unreadable) {
        self->refuse(Refusal::unreadable);
        finish();
        co_return;
    }
    // The size check uses the fitted bytes when the picture was read, else the picked bytes.
    const QByteArray &kept = content.outcome == Outcome::picture ? content.bytes : picked->bytes;
    // Size is checked before content type, so a file that is too large gets the size message even
    // if its bytes are of another type.
    if (kept.size() > self->m_maxSizeInBytes) {
        self->refuse(Refusal::size);
        finish();
        co_return;
    }
    // Bytes of another type than the path names are refused: a file named .png that holds JPEG
    // data is refused by type.
    if (content.outcome != Outcome::picture || content.mimeType != mimeType) {
        self->refuse(Refusal::type);
        finish();
        co_return;
    }
    if (self->m_controller) {
        // Setting the value emits changed, which redraws the field with the picture.
        self->m_controller->setValue(kept);
    }
    if (self->m_onChanged) {
        // onChanged receives the path, its last segment, the type, and the kept bytes.
        self->m_onChanged(ImageInfo {picked->path, fileNameOf(picked->path), mimeType, kept});
    }
    finish();
}
