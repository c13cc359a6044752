#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QSaveFile>
#include <QString>

#include <functional>

// Texts for failed file writes ("No space left on device", "Permission denied"), in the
// interface's language.
//
// The common reasons (a full disk, a file too large, no permission, a read-only file system, a
// full quota, ...) are known by their system error (errno) and take the text table's words; any
// other takes the system's own words. A write that comes back short, as on a full disk, sets no
// error of the file at all: its text would read "Unknown error". The error the write left
// (errno) is used then, and a full disk when it left none (a short write without an error is
// what a full disk gives).
//
// Writes run on worker threads too: their texts come from a copy of the table's words that
// followInterfaceLanguage() keeps in step with the interface's language.
namespace WriteFailure {

// The reason the last operation on `file` failed; `systemError` is errno just after it.
QString text(const QFileDevice &file, int systemError = 0);

// The words for a system error (errno): the text table's for the common ones, else the
// system's.
QString systemErrorText(int systemError);

// Keeps the words of the common reasons in the interface's language for every thread from now
// on (called once at start-up on the thread of the interface; later calls change nothing).
// Until then, and on the interface's thread, the current table is read directly.
void followInterfaceLanguage();

// Writes every byte; empty when all were written, else the reason.
QString writeAll(QFileDevice &file, const char *data, qint64 size);
inline QString writeAll(QFileDevice &file, const QByteArray &bytes)
{
    return writeAll(file, bytes.constData(), bytes.size());
}

// Commits the file; empty when it took the old file's place, else the reason (the old file is
// left as it was then).
QString commit(QSaveFile &file);

// Puts `size` bytes at `data` in place of the file at `path` in one step; the old file stays as
// it was unless every byte was written. `beforeReplace` runs once they are all in the new file,
// just before it takes the old one's place. Empty when it worked, else the reason.
QString replaceFile(const QString &path, const char *data, qint64 size,
                    const std::function<void()> &beforeReplace = {});
inline QString replaceFile(const QString &path, const QByteArray &bytes)
{
    return replaceFile(path, bytes.constData(), bytes.size());
}

} // namespace WriteFailure
