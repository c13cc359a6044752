#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

// Picked pictures that wait for their upload are kept as files of their own in the
// application's image folder, named "<UUID v4>.<extension of the MIME type>".
namespace ImageFiles {

// The application's own image folder (inside the application data folder).
QString applicationImageFolder();

// Whether `path` names a file inside the application's image folder (after resolving "." and
// ".." and following symbolic links of existing parts). Paths read back from outside, such as
// the preference file, are used only when this holds.
bool isInApplicationImageFolder(const QString &path);

// The registered file extension of a MIME type (looked up in lower case), empty when none.
QString extensionForMimeType(const QString &mimeType);

// Writes the bytes to a new file in the image folder and yields its path. Any failure is
// logged ("Error while saving image to application documents, error: ...") and yields none.
QCoro::Task<std::optional<QString>> saveImageToApplicationDocumentsDir(QByteArray bytes, QString mimeType);

// All bytes of a picture file, read off the event loop's thread. Throws std::runtime_error
// when the file cannot be read.
QCoro::Task<QByteArray> readImageFile(QString path);

// Deletes the file. Never fails towards its caller: a failure, a missing file included, is
// logged as a warning and the caller goes on.
QCoro::Task<> cleanupImageFromApplicationDocumentsDir(QString path);

} // namespace ImageFiles
