#include "util/logger.h"

#include <QDateTime>

#include <cstdio>
#include <mutex>

Q_LOGGING_CATEGORY(trovixLog, "trovix")

namespace {

std::mutex g_mutex;
Logger::Sink g_sink;
bool g_admitNothing = false;
Logger::Level g_minimum = Logger::Level::debug;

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
    return Logger::Level::error;
}

const char *labelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "DEBUG";
    case QtInfoMsg:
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

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    std::lock_guard lock(g_mutex);
    if (g_sink) {
        g_sink(type, message);
        return;
    }
    if (g_admitNothing || levelOf(type) < g_minimum) {
        return;
    }
    const QString line = QStringLiteral("%1 %2 [%3] %4\n")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")),
                                  QString::fromLatin1(labelOf(type)),
                                  QString::fromLatin1(context.category ? context.category : "default"),
                                  message);
    std::fputs(line.toLocal8Bit().constData(), stderr);
}

} // namespace

namespace Logger {

void install(Level minimum, bool admitNothing)
{
    {
        std::lock_guard lock(g_mutex);
        g_minimum = minimum;
        g_admitNothing = admitNothing;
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
