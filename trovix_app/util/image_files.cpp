/*
 * Keeps picked pictures as files in the application's image folder, each named by a new UUID with
 * an extension taken from its MIME type. Creating the folder, writing, reading and removing all
 * run on QtConcurrent workers, while the coroutine waits on a QFutureWatcher's finished signal.
 * Saving and cleanup get a failure string back from the worker and log it; reading throws instead.
 * isInApplicationImageFolder compares the resolved forms of the folder and the candidate path.
 */
#include "util/image_files.h"

#include "util/logger.h"
#include "util/write_failure.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace ImageFiles {

namespace {

// The path with "." and ".." resolved and, as far as it exists, symbolic links followed.
QString resolvedPath(const QString &path)
{
    // Walks up to the nearest existing ancestor, collecting the missing tail. For "/a/b/new.png"
    // where only /a/b exists, the tail is "/new.png" and is appended to the canonical form of
    // /a/b.
    QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString existing = absolute;
    QString rest;
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        // No existing part was found up to the root, so the cleaned absolute path is returned
        // unresolved.
        if (slash <= 0) {
            return absolute;
        }
        rest.prepend(existing.mid(slash));
        existing.truncate(slash);
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    return canonical.isEmpty() ? absolute : canonical + rest;
}

// Waits for a worker's result. (QCoro's own QFuture awaiter can resume its coroutine twice.)
QCoro::Task<QString> resultOf(QFuture<QString> future)
{
    // The watcher is attached before the isFinished check, so a finish after attaching still
    // reaches it. An already finished future skips the wait.
    QFutureWatcher<QString> watcher;
    watcher.setFuture(future);
    if (!future.isFinished()) {
        co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    }
    co_return future.result();
}

} // namespace

QString applicationImageFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/images");
}

bool isInApplicationImageFolder(const QString &path)
{
    if (path.isEmpty()) {
        return false;
    }
    const QString folder = resolvedPath(applicationImageFolder());
    const QString file = resolvedPath(path);
    // Appending the slash keeps a sibling such as "images2" from matching. The size check requires
    // at least one character after the slash.
    return file.startsWith(folder + QLatin1Char('/')) && file.size() > folder.size() + 1;
}

QString extensionForMimeType(const QString &mimeType)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType.toLower());
    return type.isValid() ? type.preferredSuffix() : QString();
}

QCoro::Task<std::optional<QString>> saveImageToApplicationDocumentsDir(QByteArray bytes, QString mimeType)
{
    const QString folder = applicationImageFolder();
    // The path is built here so that the worker lambda captures it, and the caller receives the
    // same path on success.
    const QString path = folder + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces)
        + QLatin1Char('.') + extensionForMimeType(mimeType);
    // File work runs on a worker so that the event loop goes on meanwhile.
    QFuture<QString> work = QtConcurrent::run([folder, path, bytes]() -> QString {
        // mkpath also succeeds when the folder already exists.
        if (!QDir().mkpath(folder)) {
            return QStringLiteral("cannot create folder ") + folder;
        }
        const QString failure = WriteFailure::replaceFile(path, bytes);
        // An empty string means success, so the path is added only to failure texts.
        return failure.isEmpty() ? failure : failure + QStringLiteral(" (") + path + QLatin1Char(')');
    });
    // No temporaries in the awaiting expression: GCC 12 mishandles their lifetime there.
    QString error = co_await resultOf(work);
    if (!error.isEmpty()) {
        logError() << "Error while saving image to application documents, error: " + error;
        co_return std::nullopt;
    }
    co_return path;
}

QCoro::Task<QByteArray> readImageFile(QString path)
{
    struct Read
    {
        QByteArray bytes;
        QString error;
    };
    QFuture<Read> work = QtConcurrent::run([path]() -> Read {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return {{}, file.errorString() + QStringLiteral(" (") + path + QLatin1Char(')')};
        }
        // File errors are checked after readAll as well, so a read that stops partway is reported
        // and not returned as short bytes.
        Read read {file.readAll(), {}};
        if (file.error() != QFileDevice::NoError) {
            read.error = file.errorString() + QStringLiteral(" (") + path + QLatin1Char(')');
        }
        return read;
    });
    QFutureWatcher<Read> watcher;
    watcher.setFuture(work);
    if (!work.isFinished()) {
        co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    }
    Read read = work.result();
    if (!read.error.isEmpty()) {
        // The throw happens back in the coroutine, so it reaches whoever awaits this task.
        throw std::runtime_error("Can not read image file: " + read.error.toStdString());
    }
    co_return std::move(read.bytes);
}

QCoro::Task<> cleanupImageFromApplicationDocumentsDir(QString path)
{
    // A missing file is reported as a failure string, so cleanup logs it as a warning rather than
    // throwing.
    QFuture<QString> work = QtConcurrent::run([path]() -> QString {
        QFile file(path);
        if (!file.exists()) {
            return QStringLiteral("no such file ") + path;
        }
        if (!file.remove()) {
            return file.errorString() + QStringLiteral(" (") + path + QLatin1Char(')');
        }
        return {};
    });
    QString error = co_await resultOf(work);
    if (!error.isEmpty()) {
        logWarning()
            << "Error while deleting image from application documents directory but continuing, error: "
                + error;
    }
}

} // namespace ImageFiles
