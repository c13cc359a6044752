#pragma once

#include <QLoggingCategory>
#include <QString>

#include <functional>

// The application's one logger, built on Qt's logging. Log calls name what failed and then
// the error ("Error while fetching next page of partners, error: ..."). Never log a token.
Q_DECLARE_LOGGING_CATEGORY(trovixLog)

#define logInfo() qCInfo(trovixLog).noquote()
#define logWarning() qCWarning(trovixLog).noquote()
#define logError() qCCritical(trovixLog).noquote()
#define logDebug() qCDebug(trovixLog).noquote()

namespace Logger {

enum class Level { debug, info, warning, error };

// Every entry is one line: control characters in the text (line breaks, tabs, other C0 and C1
// characters, DEL, the Unicode line and paragraph separators) are written as escapes ("\n",
// "\t", "\x1b", "\u2028").
//
// Installs the message handler. With `admitNothing` (the production build) nothing is written to
// stderr, and warnings and errors go to "trovix.log" in the application data folder (see
// setWarningFile); otherwise events at `minimum` and above are written to stderr with a pretty
// prefix.
void install(Level minimum, bool admitNothing);

// Warnings and errors also go to the file at `path`, in every build (the production build writes
// no other log output). The file stays below `maxBytes`: when a line would make it longer it
// becomes `path`.1 (the one before becomes `path`.2, and so on up to `generations` old files;
// the oldest goes) and a new file starts. An empty path ends it.
void setWarningFile(const QString &path, qint64 maxBytes = 256 * 1024, int generations = 2);

// Tests: every log event (level and text as logged, not escaped) is handed to `sink` instead of
// stderr and the file.
using Sink = std::function<void(QtMsgType, const QString &)>;
void setSink(Sink sink);

} // namespace Logger
