#include "util/image_content.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>

#include <cmath>
#include <variant>

namespace {

struct Decoded
{
    QImage image;
    QByteArray format;
    // Read at a size reduced to fit the bounds given.
    bool reduced = false;
};

enum class ReadFailure { notPicture, unreadable };

std::variant<Decoded, ReadFailure> decode(const QByteArray &bytes, QSize fit)
{
    ImageContent::BoundedRead read = ImageContent::readBounded(bytes, fit);
    if (read.format.isEmpty()) {
        return ReadFailure::notPicture;
    }
    if (read.image.isNull()) {
        return read.reduced ? ReadFailure::unreadable : ReadFailure::notPicture;
    }
    return Decoded {std::move(read.image), std::move(read.format), read.reduced};
}

QString mimeTypeOfFormat(const QByteArray &format)
{
    if (format == "jpeg" || format == "jpg") {
        return QStringLiteral("image/jpeg");
    }
    const QMimeType byName = QMimeDatabase().mimeTypeForFile(
        QStringLiteral("x.") + QString::fromLatin1(format), QMimeDatabase::MatchExtension);
    if (byName.isValid() && !byName.isDefault()) {
        return byName.name();
    }
    return QStringLiteral("image/") + QString::fromLatin1(format);
}

QSize boundsOf(double maxWidth, double maxHeight)
{
    return {std::max(1, int(std::floor(maxWidth))), std::max(1, int(std::floor(maxHeight)))};
}

// The picture written again in `format`, or none when there is no writer for it.
std::optional<QByteArray> encoded(const QImage &image, const QByteArray &format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (format == "jpeg" || format == "jpg") {
        writer.setQuality(90);
    }
    if (!writer.canWrite() || !writer.write(image)) {
        return std::nullopt;
    }
    return out;
}

} // namespace

namespace ImageContent {

BoundedRead readBounded(const QByteArray &bytes, QSize bound, bool autoTransform)
{
    BoundedRead read;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format comes from the content only; the reader never trusts a name.
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(autoTransform);
    read.format = reader.format();
    if (read.format.isEmpty()) {
        read.error = reader.errorString();
        return read;
    }
    read.fullSize = reader.size();
    read.turned = autoTransform && reader.transformation() != QImageIOHandler::TransformationNone;
    // The scaled size is that of the picture as stored: a quarter turn swaps the bound.
    const bool quarterTurn
        = read.turned && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize fit = quarterTurn ? bound.transposed() : bound;
    const QSize size = read.fullSize;
    if (fit.isValid() && size.isValid() && (size.width() > fit.width() || size.height() > fit.height())) {
        reader.setScaledSize(size.scaled(fit, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        // Smooth scaling from the decoder's reduced size to the exact one.
        reader.setQuality(100);
        read.reduced = true;
    }
    if (!reader.read(&read.image) || read.image.isNull()) {
        read.image = QImage();
        read.error = reader.errorString();
    }
    return read;
}

std::optional<QString> decodableMimeType(const QByteArray &bytes)
{
    const auto decoded = decode(bytes, checkBound);
    if (!std::holds_alternative<Decoded>(decoded)) {
        return std::nullopt;
    }
    return mimeTypeOfFormat(std::get<Decoded>(decoded).format);
}

QByteArray scaledToFit(const QByteArray &bytes, double maxWidth, double maxHeight)
{
    const auto decoded = decode(bytes, boundsOf(maxWidth, maxHeight));
    if (!std::holds_alternative<Decoded>(decoded) || !std::get<Decoded>(decoded).reduced) {
        return bytes;
    }
    const Decoded &picture = std::get<Decoded>(decoded);
    // No writer for this format: the picture stays as it was (the field's size and type checks
    // still apply to it).
    return encoded(picture.image, picture.format).value_or(bytes);
}

FittedPicture fitted(const QByteArray &bytes, double maxWidth, double maxHeight)
{
    const auto decoded = decode(bytes, boundsOf(maxWidth, maxHeight));
    if (const auto *failure = std::get_if<ReadFailure>(&decoded)) {
        return {*failure == ReadFailure::unreadable ? FittedPicture::Outcome::unreadable
                                                    : FittedPicture::Outcome::notPicture,
                {},
                {}};
    }
    const Decoded &picture = std::get<Decoded>(decoded);
    QByteArray shown = bytes;
    if (picture.reduced) {
        shown = encoded(picture.image, picture.format).value_or(bytes);
    }
    return {FittedPicture::Outcome::picture, mimeTypeOfFormat(picture.format), shown};
}

} // namespace ImageContent
