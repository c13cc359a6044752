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
// back unchanged. Decodes the whole picture: call it off the event loop.
QByteArray scaledToFit(const QByteArray &bytes, double maxWidth, double maxHeight);

} // namespace ImageContent
