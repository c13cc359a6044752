#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QFuture>
#include <QFutureWatcher>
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

template<typename T> struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;
};

template<typename Work, typename T = std::invoke_result_t<Work>> QCoro::Task<T> run(Work work)
{
    QFuture<Outcome<T>> future = QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome<T> outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    // (QCoro's own QFuture awaiter can resume its coroutine twice: a watcher is used instead.)
    QFutureWatcher<Outcome<T>> watcher;
    watcher.setFuture(future);
    if (!future.isFinished()) {
        co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    }
    Outcome<T> outcome = future.result();
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    co_return std::move(*outcome.value);
}

} // namespace worker
