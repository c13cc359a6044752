#pragma once

#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

// Runs the task to its end in a nested event loop and rethrows what it threw (QCoro's own
// waitFor never returns when the task fails).
template<typename T> T waitOrThrow(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                co_await std::move(task);
            } catch (...) {
                error = std::current_exception();
            }
        }());
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> result;
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                result.emplace(co_await std::move(task));
            } catch (...) {
                error = std::current_exception();
            }
        }());
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*result);
    }
}
