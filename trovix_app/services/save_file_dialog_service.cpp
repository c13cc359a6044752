#include "services/save_file_dialog_service.h"

#include "util/write_failure.h"

#include <QSaveFile>

FileWriteException::FileWriteException(const QString &path, const QString &reason)
    : std::runtime_error("File cannot be written: " + path.toStdString() + ": " + reason.toStdString())
    , m_reason(reason)
{ }

void writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    auto fail = [&](const QString &reason) { throw FileWriteException(path, reason); };
    if (!file.open(QIODevice::WriteOnly)) {
        fail(file.errorString());
    }
    if (const QString reason = WriteFailure::writeAll(file, bytes); !reason.isEmpty()) {
        file.cancelWriting();
        fail(reason);
    }
    if (const QString reason = WriteFailure::commit(file); !reason.isEmpty()) {
        fail(reason);
    }
}
