#pragma once

#include "util/uncaught_error.h"

#include <QCoroTask>
#include <QString>

#include <coroutine>
#include <exception>

// Starts a coroutine without awaiting it. Whatever escapes it is logged and reported to the
// crash reporter instead of being lost inside the task. Every fire-and-forget task goes
// through here.
namespace detail {
struct DetachedCoroutine
{
    struct promise_type
    {
        DetachedCoroutine get_return_object() noexcept { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { UncaughtError::report(QStringLiteral("detached task"), std::current_exception()); }
    };
};

template<typename T>
DetachedCoroutine runDetachedImpl(QCoro::Task<T> task, QString context)
{
    try {
        co_await std::move(task);
    } catch (...) {
        UncaughtError::report(context, std::current_exception());
    }
}
} // namespace detail

template<typename T>
void runDetached(QCoro::Task<T> task, const QString &context = QStringLiteral("task"))
{
    detail::runDetachedImpl(std::move(task), context);
}
