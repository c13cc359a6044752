#include "util/write_failure.h"

#include <cerrno>
#include <system_error>

namespace WriteFailure {

QString text(const QFileDevice &file, int systemError)
{
    if (file.error() != QFileDevice::NoError) {
        const QString own = file.errorString();
        if (!own.isEmpty() && own != QLatin1String("Unknown error")) {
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

} // namespace WriteFailure
