#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// What picture bytes really hold, whatever the file name says.
namespace ImageContent {

// The one way pictures are decoded here (the picker, the edit dialog, the report): a picture
// larger than `bound` (when valid) is read at the largest size that fits it, keeping its
// proportions, computed from the size its header gives before anything is decoded. A JPEG then
// decodes at a fraction of its size, so a photo of many megapixels never needs the memory of all
// its pixels (the reader refuses pictures beyond its allocation limit, about 33 megapixels of
// colour). With `autoTransform` the picture is turned upright as its metadata says, and `bound`
// holds for the upright picture.
struct BoundedRead
{
    // Null when the bytes are no picture or cannot be read at the bounded size.
    QImage image;
    // The reader's format name ("png", "jpeg", ...), empty when the bytes are no known picture.
    QByteArray format;
    // The size the header gives (before any turn), invalid when unknown.
    QSize fullSize;
    // Read at a size reduced to fit the bound.
    bool reduced = false;
    // Turned upright on reading.
    bool turned = false;
    // The reader's reason when the picture could not be read.
    QString error;
};
BoundedRead readBounded(const QByteArray &bytes, QSize bound, bool autoTransform = false);

// Pictures that are checked only (that they decode completely) are read within this bound.
inline constexpr QSize checkBound {1024, 1024};

// The MIME type of the picture format the bytes are in ("image/png", "image/jpeg", ...), or
// none when they are not a picture that decodes completely. A large picture is checked at a
// reduced size (within checkBound), so it is never refused for its size alone. Call it off the
// event loop for large files.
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
