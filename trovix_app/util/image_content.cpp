#include "util/image_content.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>

#include <cmath>

namespace {

struct Decoded
{
    QImage image;
    QByteArray format;
};

std::optional<Decoded> decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format comes from the content only; the reader never trusts a name.
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QByteArray format = reader.format();
    if (format.isEmpty()) {
        return std::nullopt;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        return std::nullopt;
    }
    return Decoded {image, format};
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

} // namespace

namespace ImageContent {

std::optional<QString> decodableMimeType(const QByteArray &bytes)
{
    const std::optional<Decoded> decoded = decode(bytes);
    if (!decoded) {
        return std::nullopt;
    }
    return mimeTypeOfFormat(decoded->format);
}

QByteArray scaledToFit(const QByteArray &bytes, double maxWidth, double maxHeight)
{
    const std::optional<Decoded> decoded = decode(bytes);
    if (!decoded) {
        return bytes;
    }
    const QSize size = decoded->image.size();
    const int width = std::max(1, int(std::floor(maxWidth)));
    const int height = std::max(1, int(std::floor(maxHeight)));
    if (size.width() <= width && size.height() <= height) {
        return bytes;
    }
    const QImage scaled = decoded->image.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, decoded->format);
    if (decoded->format == "jpeg" || decoded->format == "jpg") {
        writer.setQuality(90);
    }
    if (!writer.canWrite() || !writer.write(scaled)) {
        // No writer for this format: the picture stays as it was (the field's size and type
        // checks still apply to it).
        return bytes;
    }
    return out;
}

} // namespace ImageContent
