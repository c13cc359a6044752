#pragma once

#include <QString>

#include <exception>
#include <functional>

// Errors that escape a handler or a fire-and-forget task end up here: they are logged and
// handed to the crash reporter (which installs itself as the reporter at start-up).
namespace UncaughtError {

using Reporter = std::function<void(const QString &context, std::exception_ptr error)>;

void setReporter(Reporter reporter);

// Logs "Uncaught error in <context>, error: <what>" and passes the error to the reporter.
void report(const QString &context, std::exception_ptr error) noexcept;

// The text of an exception pointer (what() for std::exception, a fixed text otherwise).
QString describe(std::exception_ptr error);

} // namespace UncaughtError
