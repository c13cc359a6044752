#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QSaveFile>
#include <QString>

// Texts for failed file writes in the system's own words ("No space left on device",
// "Permission denied").
//
// A write that comes back short, as on a full disk, sets no error of the file at all: its text
// would read "Unknown error". The system's text of the error the write left (errno) is used
// then, and the text for a full disk when it left none (a short write without an error is what
// a full disk gives).
namespace WriteFailure {

// The reason the last operation on `file` failed; `systemError` is errno just after it.
QString text(const QFileDevice &file, int systemError = 0);

// Writes every byte; empty when all were written, else the reason.
QString writeAll(QFileDevice &file, const char *data, qint64 size);
inline QString writeAll(QFileDevice &file, const QByteArray &bytes)
{
    return writeAll(file, bytes.constData(), bytes.size());
}

// Commits the file; empty when it took the old file's place, else the reason (the old file is
// left as it was then).
QString commit(QSaveFile &file);

} // namespace WriteFailure
