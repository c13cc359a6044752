#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

// The platform's save-file dialog: offers bytes for saving under a suggested file name and
// writes them to the file the user picks.
class SaveFileDialogService
{
public:
    virtual ~SaveFileDialogService() = default;

    // The path written, or none when the user cancelled or `bytes` is empty (nothing is offered
    // then). Throws when the dialog fails or the file cannot be written.
    virtual QCoro::Task<std::optional<QString>> saveFile(QString suggestedName, QByteArray bytes) = 0;
};

// A file that cannot be written. what() is "File cannot be written: " with the path and the
// reason; reason() is the system's own text of it ("Permission denied", "No space left on
// device", "File name too long").
class FileWriteException : public std::runtime_error
{
public:
    FileWriteException(const QString &path, const QString &reason);
    QString reason() const { return m_reason; }

private:
    QString m_reason;
};

// Replaces the file at `path` with `bytes` in one step: the old file stays untouched unless
// every byte has been written. Throws FileWriteException.
void writeFileAtomically(const QString &path, const QByteArray &bytes);
