#pragma once

#include "util/heap_settings.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

// Runs `work` on a thread of the global pool and resumes the awaiting coroutine on the event
// loop with its result; what `work` throws is rethrown there. The event loop goes on meanwhile.
//
// `work` must own everything it reads (copies, not references into objects that the event loop
// may change or destroy) and must touch no QObject or widget that lives on another thread.
namespace worker {

// The threads `run` uses. Qt's own global pool is left to Qt: the raster paint engine and image
// scaling hand pieces of their work to it and the event loop waits for them, which a long job
// holding its threads would turn into a frozen window.
inline QThreadPool *pool()
{
    static QThreadPool instance;
    return &instance;
}

template<typename T> struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
};

namespace detail {

template<typename Work, typename T> QCoro::Task<T> run(Work work, bool releaseMemory)
{
    QFuture<Outcome<T>> future = QtConcurrent::run(pool(), [work = std::move(work), releaseMemory]() mutable {
        Outcome<T> outcome;
        {
            // The job and everything it holds end with this scope, on this thread.
            Work job = std::move(work);
            try {
                outcome.value.emplace(job());
            } catch (...) {
                outcome.error = std::current_exception();
            }
        }
        if (releaseMemory) {
            HeapSettings::releaseFreedMemory();
        }
        return outcome;
    });
    // (QCoro's own QFuture awaiter can resume its coroutine twice: a watcher is used instead.)
    QFutureWatcher<Outcome<T>> watcher;
    watcher.setFuture(future);
    if (!future.isFinished()) {
        co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    }
    // Taken, not copied: a copy would leave the result shared with the future's store, and the
    // first change to it would then copy it once more on the event loop.
    Outcome<T> outcome = future.takeResult();
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    co_return std::move(*outcome.value);
}

} // namespace detail

template<typename Work, typename T = std::invoke_result_t<Work>> QCoro::Task<T> run(Work work)
{
    return detail::run<Work, T>(std::move(work), false);
}

// As run(), for a job that builds a large amount of short-lived data, such as an export: once the
// job and everything it captured are gone, the worker trims the allocator
// (HeapSettings::releaseFreedMemory, glibc's malloc_trim), which hands the free memory of every
// arena back to the system: that of the worker's own arena, where the job's data lay, and what is
// free in the other threads' arenas and the main heap at that moment.
template<typename Work, typename T = std::invoke_result_t<Work>> QCoro::Task<T> runReleasingMemory(Work work)
{
    return detail::run<Work, T>(std::move(work), true);
}

} // namespace worker
