/*
 * Routes every Qt log message through one handler, which runs under a global mutex. The handler
 * either passes the raw text to a test sink, or escapes it to one line, appends warnings and worse
 * to a rotating file when a path is set, and prints messages at or above the minimum level to
 * stderr unless output is suppressed. install, setWarningFile and setSink only update the shared
 * globals under the mutex and install the handler again, so their order does not matter.
 */
#include "util/logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <mutex>

Q_LOGGING_CATEGORY(trovixLog, "trovix")

namespace {

// All the state below is read and written only while this mutex is held.
std::mutex g_mutex;
Logger::Sink g_sink;
bool g_admitNothing = false;
Logger::Level g_minimum = Logger::Level::debug;
QString g_filePath;
qint64 g_fileMaxBytes = 0;
int g_fileGenerations = 0;

Logger::Level levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return Logger::Level::debug;
    case QtInfoMsg:
        return Logger::Level::info;
    case QtWarningMsg:
        return Logger::Level::warning;
    case QtCriticalMsg:
    case QtFatalMsg:
        return Logger::Level::error;
    }
    // Covers values outside the listed enumerators.
    return Logger::Level::error;
}

const char *labelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "DEBUG";
    case QtInfoMsg:
        // The labels are padded to five characters so the columns of entries line up.
        return "INFO ";
    case QtWarningMsg:
        return "WARN ";
    case QtCriticalMsg:
        return "ERROR";
    case QtFatalMsg:
        return "FATAL";
    }
    return "?";
}

// Outside text (a store key, a provider's error text, a file or device name) may hold line
// breaks and other control characters: they are written as escapes, so that every entry stays
// one line and no text can pass for an entry of its own.
QString oneLine(const QString &message)
{
    const auto isControl
        = [](char16_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029; };
    // Fast path: a message with nothing to escape is returned as it is.
    if (std::none_of(message.cbegin(), message.cend(), [&](QChar c) { return isControl(c.unicode()); })) {
        return message;
    }
    QString line;
    line.reserve(message.size() + 16);
    for (const QChar c : message) {
        const char16_t code = c.unicode();
        if (!isControl(code)) {
            line.append(c);
        } else if (code == u'\n') {
            line.append(QLatin1String("\\n"));
        } else if (code == u'\r') {
            line.append(QLatin1String("\\r"));
        } else if (code == u'\t') {
            line.append(QLatin1String("\\t"));
        } else if (code <= 0xff) {
            line.append(QStringLiteral("\\x%1").arg(static_cast<int>(code), 2, 16, QLatin1Char('0')));
        } else {
            line.append(QStringLiteral("\\u%1").arg(static_cast<int>(code), 4, 16, QLatin1Char('0')));
        }
    }
    return line;
}

QString generation(int number)
{
    // Generation 0 is the live file, and generation n is the path with ".n" appended.
    return number == 0 ? g_filePath : g_filePath + QLatin1Char('.') + QString::number(number);
}

// Appends one line to the warning file, starting a new one when it would grow too large.
// Failures are dropped: there is nowhere left to report them.
void appendToFile(const QByteArray &line)
{
    const QFileInfo info(g_filePath);
    // Rotates when the existing file plus the new line would exceed the limit. With 2 generations,
    // path.2 is removed, path.1 becomes path.2 and the live file becomes path.1. With 0
    // generations, the live file is simply deleted.
    if (info.exists() && info.size() + line.size() > g_fileMaxBytes) {
        QFile::remove(generation(g_fileGenerations));
        for (int number = g_fileGenerations; number > 0; --number) {
            QFile::rename(generation(number - 1), generation(number));
        }
        if (g_fileGenerations == 0) {
            QFile::remove(g_filePath);
        }
    }
    // Recreates the folder in case it is missing.
    QDir().mkpath(info.absolutePath());
    QFile file(g_filePath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        // The line is cut to the byte limit, so a single entry never exceeds it.
        file.write(line.left(g_fileMaxBytes));
    }
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // A message raised while one is written (by the file calls) is dropped, not waited for.
    static thread_local bool writing = false;
    // The per-thread flag makes a message raised on the same thread during writing return here,
    // instead of locking the non-recursive mutex a second time.
    if (writing) {
        return;
    }
    writing = true;
    // The guard clears the flag on every exit path, the early sink return included.
    const auto done = qScopeGuard([] { writing = false; });
    std::lock_guard lock(g_mutex);
    // Tests see the text as it was logged.
    if (g_sink) {
        g_sink(type, message);
        return;
    }
    const QString text = oneLine(message);
    // The file is written before the stderr filter, so warnings reach it even when stderr admits
    // nothing. It gets UTC ISO timestamps, while stderr gets local HH:mm:ss.zzz.
    if (!g_filePath.isEmpty() && levelOf(type) >= Logger::Level::warning) {
        appendToFile(QStringLiteral("%1 %2 [%3] %4\n")
                         .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs),
                              QString::fromLatin1(labelOf(type)),
                              QString::fromLatin1(context.category ? context.category : "default"), text)
                         .toUtf8());
    }
    if (g_admitNothing || levelOf(type) < g_minimum) {
        return;
    }
    const QString line = QStringLiteral("%1 %2 [%3] %4\n")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")),
                                  QString::fromLatin1(labelOf(type)),
                                  QString::fromLatin1(context.category ? context.category : "default"), text);
    // Converted to the local 8-bit encoding for the terminal.
    std::fputs(line.toLocal8Bit().constData(), stderr);
}

} // namespace

namespace Logger {

void setWarningFile(const QString &path, qint64 maxBytes, int generations)
{
    {
        std::lock_guard lock(g_mutex);
        g_filePath = path;
        g_fileMaxBytes = maxBytes;
        g_fileGenerations = generations;
    }
    // qInstallMessageHandler replaces any previous handler, so installing the same one again is
    // harmless.
    qInstallMessageHandler(handler);
}

void install(Level minimum, bool admitNothing)
{
    {
        std::lock_guard lock(g_mutex);
        g_minimum = minimum;
        g_admitNothing = admitNothing;
    }
    // When nothing is admitted to stderr, warnings still go to trovix.log in the application data
    // folder, with setWarningFile's default limits.
    if (admitNothing) {
        setWarningFile(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                       + QStringLiteral("/trovix.log"));
    }
    qInstallMessageHandler(handler);
}

void setSink(Sink sink)
{
    {
        std::lock_guard lock(g_mutex);
        g_sink = std::move(sink);
    }
    qInstallMessageHandler(handler);
}

} // namespace Logger
