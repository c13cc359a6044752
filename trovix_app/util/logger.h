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

// Installs the message handler. With `admitNothing` (the production build) no event is written;
// otherwise events at `minimum` and above are written to stderr with a pretty prefix.
void install(Level minimum, bool admitNothing);

// Tests: every formatted log line (level and text) is handed to `sink` instead of stderr.
using Sink = std::function<void(QtMsgType, const QString &)>;
void setSink(Sink sink);

} // namespace Logger
