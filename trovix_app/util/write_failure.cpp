#include "util/write_failure.h"

#include <QCoreApplication>

#include <cerrno>
#include <system_error>

namespace WriteFailure {

QString text(const QFileDevice &file, int systemError)
{
    if (file.error() != QFileDevice::NoError) {
        // Qt's text for an error it has no words for, in English or in the interface's language.
        const QString own = file.errorString();
        if (!own.isEmpty() && own != QLatin1String("Unknown error")
            && own != QCoreApplication::translate("QIODevice", "Unknown error")) {
            return own;
        }
    }
    const int error = systemError != 0 ? systemError : ENOSPC;
    return QString::fromStdString(std::system_category().message(error));
}

QString writeAll(QFileDevice &file, const char *data, qint64 size)
{
    errno = 0;
    const qint64 written = file.write(data, size);
    const int systemError = errno;
    if (written == size) {
        return {};
    }
    return text(file, systemError);
}

QString commit(QSaveFile &file)
{
    // The bytes still buffered are written first: commit() would put the file in place even
    // when writing them fails (a full disk), leaving a short file behind.
    errno = 0;
    if (!file.flush()) {
        const QString reason = text(file, errno);
        file.cancelWriting();
        return reason;
    }
    errno = 0;
    if (file.commit()) {
        return {};
    }
    return text(file, errno);
}

QString replaceFile(const QString &path, const char *data, qint64 size,
                    const std::function<void()> &beforeReplace)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return file.errorString();
    }
    if (const QString reason = writeAll(file, data, size); !reason.isEmpty()) {
        file.cancelWriting();
        return reason;
    }
    if (beforeReplace) {
        beforeReplace();
    }
    return commit(file);
}

} // namespace WriteFailure
