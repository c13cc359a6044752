#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <vector>

// Holds coroutines at a wait until the test lets them through, so that interleavings can be
// driven step by step. Waiters resume from the event loop, like a real asynchronous answer.
class Gate
{
public:
    // An open gate lets every wait through at once.
    explicit Gate(bool open = false)
        : m_open(open)
    { }

    // Lets the current waiters through; later waits are held again unless the gate is open.
    void release()
    {
        std::vector<std::coroutine_handle<>> waiters;
        waiters.swap(m_waiters);
        for (std::coroutine_handle<> waiter : waiters) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }
    void setOpen(bool open)
    {
        m_open = open;
        if (open) {
            release();
        }
    }
    int waiting() const { return static_cast<int>(m_waiters.size()); }

    auto wait()
    {
        struct Awaiter
        {
            Gate *gate;
            bool await_ready() const noexcept { return gate->m_open; }
            void await_suspend(std::coroutine_handle<> handle) { gate->m_waiters.push_back(handle); }
            void await_resume() const noexcept { }
        };
        return Awaiter {this};
    }

private:
    bool m_open;
    std::vector<std::coroutine_handle<>> m_waiters;
};
