/*
 * Maps errno values to interface-language texts for failed writes. systemErrorText reads the text
 * table directly on the interface thread. On other threads it reads a mutex-guarded copy that
 * followInterfaceLanguage fills and refreshes on each localeChanged, falling back to the system's
 * message. text() prefers the table, then Qt's own error string, then errno, or ENOSPC when errno
 * is zero. writeAll, commit and replaceFile clear errno before each call, so a value left by an
 * earlier call is not blamed.
 */
#include "util/write_failure.h"

#include "i18n/strings.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

namespace WriteFailure {

namespace {

// The common reasons of a failed write, with their text table entries.
struct Reason
{
    int error;
    const char16_t *key;
};
// Both "too many open files" errors share one key, so the 13 reasons use 12 texts.
const std::array<Reason, 13> reasons {{
    {int(std::errc::no_space_on_device), u"common.writeFailure.noSpaceLeft"},
    {int(std::errc::file_too_large), u"common.writeFailure.fileTooLarge"},
    {int(std::errc::permission_denied), u"common.writeFailure.permissionDenied"},
    {int(std::errc::operation_not_permitted), u"common.writeFailure.notPermitted"},
    {int(std::errc::read_only_file_system), u"common.writeFailure.readOnlyFileSystem"},
    {EDQUOT, u"common.writeFailure.quotaExceeded"},
    {int(std::errc::filename_too_long), u"common.writeFailure.nameTooLong"},
    {int(std::errc::io_error), u"common.writeFailure.ioError"},
    {int(std::errc::no_such_file_or_directory), u"common.writeFailure.noSuchFile"},
    {int(std::errc::not_a_directory), u"common.writeFailure.notADirectory"},
    {int(std::errc::is_a_directory), u"common.writeFailure.isADirectory"},
    {int(std::errc::too_many_files_open), u"common.writeFailure.tooManyOpenFiles"},
    {int(std::errc::too_many_files_open_in_system), u"common.writeFailure.tooManyOpenFiles"},
}};

const char16_t *keyOf(int error)
{
    for (const Reason &reason : reasons) {
        if (reason.error == error) {
            return reason.key;
        }
    }
    // A null key sends the caller to the system's own words.
    return nullptr;
}

// The words of the common reasons in the interface's current language, for writes on other
// threads (the text tables belong to the interface's thread).
struct Words
{
    QMutex mutex;
    // Set once under the lock, so a second call makes no second connection to localeChanged.
    bool following = false;
    QHash<int, QString> texts;
};
Words &words()
{
    static Words instance;
    return instance;
}

void takeCurrentWords()
{
    // The texts are built before the lock is taken, so threads reading the copy wait only for the
    // swap, not for the lookups.
    QHash<int, QString> texts;
    for (const Reason &reason : reasons) {
        texts.insert(reason.error, i18n::t(QStringView(reason.key)));
    }
    Words &shared = words();
    const QMutexLocker lock(&shared.mutex);
    shared.texts = std::move(texts);
}

bool onInterfaceThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

} // namespace

void followInterfaceLanguage()
{
    Words &shared = words();
    {
        const QMutexLocker lock(&shared.mutex);
        if (shared.following) {
            return;
        }
        shared.following = true;
    }
    takeCurrentWords();
    LocaleSettings &locales = LocaleSettings::instance();
    // The connection's context is the settings object, so it ends together with it.
    QObject::connect(&locales, &LocaleSettings::localeChanged, &locales, []() { takeCurrentWords(); });
}

QString systemErrorText(int systemError)
{
    if (const char16_t *key = keyOf(systemError)) {
        // The interface thread reads the table itself, so its texts are current even before
        // followInterfaceLanguage runs.
        if (onInterfaceThread()) {
            return i18n::t(QStringView(key));
        }
        Words &shared = words();
        const QMutexLocker lock(&shared.mutex);
        // Before followInterfaceLanguage has run, the copy is empty and the system's message is
        // used instead.
        if (const auto found = shared.texts.constFind(systemError); found != shared.texts.cend()) {
            return *found;
        }
    }
    return QString::fromStdString(std::system_category().message(systemError));
}

QString text(const QFileDevice &file, int systemError)
{
    // A known errno wins over Qt's text, so common reasons always read the same.
    if (keyOf(systemError)) {
        return systemErrorText(systemError);
    }
    if (file.error() != QFileDevice::NoError) {
        // Qt's text for an error it has no words for, in English or in the interface's language.
        const QString own = file.errorString();
        // errorString may be either the English or the translated "Unknown error", so both are
        // rejected.
        if (!own.isEmpty() && own != QLatin1String("Unknown error")
            && own != QCoreApplication::translate("QIODevice", "Unknown error")) {
            return own;
        }
    }
    // Example: a write that came back short with errno 0 and no file error is reported as ENOSPC,
    // giving the full-disk text.
    return systemErrorText(systemError != 0 ? systemError : ENOSPC);
}

QString writeAll(QFileDevice &file, const char *data, qint64 size)
{
    errno = 0;
    const qint64 written = file.write(data, size);
    // errno is read right after the write, before any other call can overwrite it.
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
        // Cancelling discards the temporary file, so the file at the path stays as it was.
        file.cancelWriting();
        return reason;
    }
    errno = 0;
    if (file.commit()) {
        return {};
    }
    // A failed commit leaves the old file in place.
    return text(file, errno);
}

QString replaceFile(const QString &path, const char *data, qint64 size,
                    const std::function<void()> &beforeReplace)
{
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        return text(file, errno);
    }
    if (const QString reason = writeAll(file, data, size); !reason.isEmpty()) {
        // The partial new file is discarded and never replaces the old one.
        file.cancelWriting();
        return reason;
    }
    if (beforeReplace) {
        // Runs only after every byte is written. If the commit that follows still fails, whatever
        // this callback did stays done.
        beforeReplace();
    }
    return commit(file);
}

} // namespace WriteFailure
