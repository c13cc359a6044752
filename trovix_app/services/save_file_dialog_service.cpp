/*
 * Builds the unwritable-file exception, and writes files through WriteFailure::replaceFile,
 * throwing FileWriteException whenever it returns a non-empty reason.
 */
#include "services/save_file_dialog_service.h"

#include "util/write_failure.h"

FileWriteException::FileWriteException(const QString &path, const QString &reason)
    : std::runtime_error("File cannot be written: " + path.toStdString() + ": " + reason.toStdString())
    , m_reason(reason)
{ }

void writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    if (const QString reason = WriteFailure::replaceFile(path, bytes); !reason.isEmpty()) {
        throw FileWriteException(path, reason);
    }
}
