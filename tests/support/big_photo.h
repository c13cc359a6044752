#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>

// A colour photo of 8000 x 6000 (48 megapixels), written at a low quality so that it stays small.
// Decoded whole it needs 192 MB, beyond the reader's allocation limit.
inline const QByteArray &bigPhotoBytes()
{
    static const QByteArray bytes = [] {
        QImage image(8000, 6000, QImage::Format_RGB888);
        image.fill(QColor(0x8B, 0x5A, 0x2B));
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(10);
        writer.write(image);
        return out;
    }();
    return bytes;
}
