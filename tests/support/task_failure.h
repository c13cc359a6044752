#pragma once

#include <QCoroTask>

#include <exception>

namespace testsupport {

namespace detail {
template<typename T> QCoro::Task<> catchInto(QCoro::Task<T> task, std::exception_ptr *error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        *error = std::current_exception();
    }
}
} // namespace detail

// Runs `task` to its end and answers what it threw (null when it finished normally).
// QCoro::waitFor does not return for a task that ends in an exception.
template<typename T> std::exception_ptr failureOf(QCoro::Task<T> task)
{
    std::exception_ptr error;
    QCoro::waitFor(detail::catchInto(std::move(task), &error));
    return error;
}

// The what() text of the failure of `task`, or an empty text when it did not fail.
template<typename T> QString failureTextOf(QCoro::Task<T> task)
{
    const std::exception_ptr error = failureOf(std::move(task));
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace testsupport
