#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What picture bytes really hold, whatever the file name says.
namespace ImageContent {

// The MIME type of the picture format the bytes are in ("image/png", "image/jpeg", ...), or
// none when they are not a picture that decodes completely. Decodes the whole picture: call it
// off the event loop for large files.
std::optional<QString> decodableMimeType(const QByteArray &bytes);

// The picture scaled down to fit within maxWidth x maxHeight (keeping its proportions) and
// written again in its own format. Bytes that fit already, or that are no decodable picture, come
// back unchanged. A larger picture is read at the reduced size straight away (a JPEG decodes
// at a fraction of its size), so a photo of many megapixels never needs the memory of all its
// pixels. Call it off the event loop.
QByteArray scaledToFit(const QByteArray &bytes, double maxWidth, double maxHeight);

// A picture for a place that shows pictures up to maxWidth x maxHeight.
struct FittedPicture
{
    enum class Outcome {
        // A picture: `bytes` (scaled down to fit when it was larger) in the format `mimeType`.
        picture,
        // No complete picture of a known format.
        notPicture,
        // A picture larger than the place (its size is known) that cannot be read even at the
        // reduced size, for instance a huge PNG, which always decodes at its full size.
        unreadable,
    };
    Outcome outcome = Outcome::notPicture;
    QString mimeType;
    QByteArray bytes;
};

// Checks the bytes and scales a larger picture down as scaledToFit does. Call it off the
// event loop.
FittedPicture fitted(const QByteArray &bytes, double maxWidth, double maxHeight);

} // namespace ImageContent
