#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QFuture>
#include <QFutureWatcher>

// Waits for a worker's result without blocking the event loop. (QCoro's own QFuture awaiter can
// resume its coroutine twice.) An exception thrown by the worker is rethrown here.
template<typename T> QCoro::Task<T> workerResult(QFuture<T> future)
{
    QFutureWatcher<T> watcher;
    watcher.setFuture(future);
    if (!future.isFinished()) {
        co_await qCoro(&watcher, &QFutureWatcherBase::finished);
    }
    co_return future.result();
}
