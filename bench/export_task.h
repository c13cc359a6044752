#pragma once

// Runs an export's task to its end on this thread's event loop, for the export benchmarks.

#include <QCoreApplication>
#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

// The export's bytes; its error is rethrown.
inline QByteArray finishExport(QCoro::Task<QByteArray> task)
{
    std::optional<QByteArray> result;
    std::exception_ptr error;
    auto runner = [](QCoro::Task<QByteArray> t, std::optional<QByteArray> *out,
                     std::exception_ptr *err) -> QCoro::Task<> {
        try {
            *out = co_await std::move(t);
        } catch (...) {
            *err = std::current_exception();
        }
    };
    auto running = runner(std::move(task), &result, &error);
    // Sleeps until the next event (the export's end arrives as one), so that this thread does
    // not compete with the export's worker for a core.
    while (!result && !error) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (error) {
        std::rethrow_exception(error);
    }
    return *result;
}
