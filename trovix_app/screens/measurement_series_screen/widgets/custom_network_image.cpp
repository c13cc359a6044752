/*
 * Shows a cloud picture by id in a stacked layout with three pages: a drawn placeholder while
 * loading, an error page with a "Reload" link, and the decoded picture. The first showEvent
 * creates the ImageCubit and starts loading in a detached task. Every state change of the cubit
 * calls render(), which picks the page. The widget deletes the cubit in its destructor, and its
 * QPointer fields let it notice when the cubit or the picture is gone. The error texts are set
 * again whenever the locale changes.
 */
#include "screens/measurement_series_screen/widgets/custom_network_image.h"

#include "i18n/strings.h"
#include "screens/measurement_series_screen/cubits/image_cubit.h"
#include "screens/measurement_series_screen/widgets/measurement_tile.h"
#include "util/detached_task.h"
#include "util/logger.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

const QColor errorColor(0xB0, 0x00, 0x20);

// The image outline icon shown while a picture loads.
class ImageOutlineIcon : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The icon is at most 24 px and shrinks to the widget's smaller side. Pen width and corner
        // radius scale with it, so at 24 px the pen is 2 px.
        const double s = std::min(24.0, double(std::min(width(), height())));
        const QRectF box(width() / 2.0 - s / 2, height() / 2.0 - s / 2, s, s);
        QPen pen(QColor(0x44, 0x47, 0x4E), s / 12);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The frame is inset by an eighth of the size on each side, 3 px at full size, which
        // leaves an 18 px square.
        const QRectF frame = box.adjusted(s * 0.125, s * 0.125, -s * 0.125, -s * 0.125);
        p.drawRoundedRect(frame, s * 0.06, s * 0.06);
        QPainterPath mountains;
        mountains.moveTo(frame.left() + frame.width() * 0.15, frame.bottom() - frame.height() * 0.2);
        mountains.lineTo(frame.left() + frame.width() * 0.4, frame.top() + frame.height() * 0.5);
        mountains.lineTo(frame.left() + frame.width() * 0.6, frame.top() + frame.height() * 0.7);
        mountains.lineTo(frame.left() + frame.width() * 0.72, frame.top() + frame.height() * 0.55);
        mountains.lineTo(frame.right() - frame.width() * 0.15, frame.bottom() - frame.height() * 0.2);
        mountains.closeSubpath();
        p.drawPath(mountains);
    }
};

} // namespace

CustomNetworkImage::CustomNetworkImage(QString imageId, QWidget *parent)
    : QWidget(parent)
    , m_imageId(std::move(imageId))
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_placeholder = new ImageOutlineIcon(this);
    m_stack->addWidget(m_placeholder);

    m_errorPage = new QWidget(this);
    auto *errorLayout = new QVBoxLayout(m_errorPage);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(0);
    errorLayout->addStretch();
    QFont small = font();
    small.setPixelSize(11);
    m_errorText = new QLabel(m_errorPage);
    m_reload = new QLabel(m_errorPage);
    m_errorText->setTextFormat(Qt::PlainText);
    // Both labels share the 11 px font and the error colour. The link colour is set too, so the
    // rich-text "Reload" link uses the error colour rather than the palette's link colour.
    for (QLabel *label : {m_errorText, m_reload}) {
        label->setFont(small);
        label->setAlignment(Qt::AlignCenter);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, errorColor);
        pal.setColor(QPalette::Link, errorColor);
        label->setPalette(pal);
        errorLayout->addWidget(label);
    }
    m_errorText->setWordWrap(true);
    m_reload->setTextFormat(Qt::RichText);
    m_reload->setCursor(Qt::PointingHandCursor);
    // Any link in the label starts a reload; the href value is not checked.
    connect(m_reload, &QLabel::linkActivated, this, [this] { reload(); });
    errorLayout->addStretch();
    m_stack->addWidget(m_errorPage);
    // Sets the texts once now; the connection below keeps them current when the locale changes.
    retranslate();
    connect(&LocaleSettings::instance(), &LocaleSettings::localeChanged, this, [this] { retranslate(); });
}

CustomNetworkImage::~CustomNetworkImage()
{
    if (m_cubit) {
        // The cubit is created without a parent, so the widget must close and delete it here
        // itself. The QPointer makes this step skip when the cubit is already gone.
        m_cubit->close();
        delete m_cubit.data();
    }
}

void CustomNetworkImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show starts loading. Later shows keep the existing cubit and its state.
    if (!m_cubit) {
        start();
    }
}

void CustomNetworkImage::start()
{
    try {
        m_cubit = new ImageCubit(m_imageId);
    } catch (const std::exception &e) {
        // No backend or cache registered: the picture cannot load, but the table goes on.
        logWarning() << "Failed to set up loading of a cloud picture, error: " << e.what();
        m_stack->setCurrentWidget(m_errorPage);
        return;
    }
    connect(m_cubit.data(), &StateHolder::stateChanged, this, [this] { render(); });
    runDetached(m_cubit->loadImage(), QStringLiteral("loading a cloud picture"));
    // Shows the cubit's current state right away, which is the placeholder for initial or loading.
    // Later changes arrive through stateChanged.
    render();
}

void CustomNetworkImage::reload()
{
    if (!m_cubit) {
        start();
        return;
    }
    // With a cubit in place, only a new load is started; render() follows through stateChanged.
    runDetached(m_cubit->loadImage(), QStringLiteral("loading a cloud picture"));
}

void CustomNetworkImage::retranslate()
{
    m_errorText->setText(i18n::t(u"widgets.customNetworkImage.errorLoadingImage"));
    m_reload->setText(QStringLiteral("<a href=\"reload\">%1</a>")
                          .arg(i18n::t(u"widgets.customNetworkImage.reload").toHtmlEscaped()));
}

void CustomNetworkImage::render()
{
    if (!m_cubit) {
        return;
    }
    const ImageState &state = m_cubit->state();
    switch (state.status) {
    case ImageStatus::initial:
    case ImageStatus::loading:
        m_stack->setCurrentWidget(m_placeholder);
        break;
    case ImageStatus::success: {
        // Each success replaces the previous picture widget. Deleting it also drops it from the
        // stack, so the stack holds at most one picture, and deleting a null pointer does nothing.
        delete m_picture.data();
        // Missing bytes are passed to MeasurementTile::createPicture as an empty array.
        m_picture = MeasurementTile::createPicture(state.imageBytes.value_or(QByteArray()), this);
        m_stack->addWidget(m_picture);
        m_stack->setCurrentWidget(m_picture);
        break;
    }
    case ImageStatus::error:
        m_stack->setCurrentWidget(m_errorPage);
        break;
    }
}
