/*
 * Keeps one process-wide reporter behind a mutex. report() logs the error's text, then copies the
 * reporter under the lock and calls the copy after releasing it. A reporter may therefore call
 * setReporter() or report() itself without deadlocking on the non-recursive mutex.
 */
#include "util/uncaught_error.h"

#include "util/logger.h"

#include <mutex>

namespace {
std::mutex g_mutex;
UncaughtError::Reporter g_reporter;
} // namespace

namespace UncaughtError {

void setReporter(Reporter reporter)
{
    std::lock_guard lock(g_mutex);
    g_reporter = std::move(reporter);
}

QString describe(std::exception_ptr error)
{
    if (!error) {
        return QStringLiteral("no error");
    }
    try {
        // Rethrowing is the only way to reach the object inside an exception_ptr; anything not
        // derived from std::exception gets the fixed text.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void report(const QString &context, std::exception_ptr error) noexcept
{
    try {
        logError() << QStringLiteral("Uncaught error in %1, error: %2").arg(context, describe(error));
        Reporter reporter;
        {
            std::lock_guard lock(g_mutex);
            reporter = g_reporter;
        }
        if (reporter) {
            reporter(context, error);
        }
    } catch (...) {
        // Reporting must never throw into the event loop.
    }
}

} // namespace UncaughtError
