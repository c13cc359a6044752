#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <deque>

// A lock for coroutines on one event loop: `co_await lock.lock()` waits until every earlier
// holder has unlocked, first come first served. It is not reentrant: a holder that locks again
// waits for itself forever, so callers never lock inside a locked section.
//
// The lock is handed to the next waiter on unlock, and the waiter resumes from the event loop,
// never inside unlock(), so a long queue of waiters cannot grow the stack.
class AsyncLock
{
public:
    AsyncLock() = default;
    AsyncLock(const AsyncLock &) = delete;
    AsyncLock &operator=(const AsyncLock &) = delete;

    bool isLocked() const { return m_locked; }
    int waiting() const { return static_cast<int>(m_waiters.size()); }

    struct Awaiter
    {
        AsyncLock *lock;
        bool await_ready() noexcept
        {
            if (!lock->m_locked) {
                lock->m_locked = true;
                return true;
            }
            return false;
        }
        void await_suspend(std::coroutine_handle<> handle) { lock->m_waiters.push_back(handle); }
        void await_resume() noexcept { }
    };

    // Awaitable; the awaiting coroutine holds the lock when it resumes.
    Awaiter lock() { return Awaiter {this}; }

    void unlock()
    {
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        // The lock stays taken: it passes straight to the first waiter.
        const std::coroutine_handle<> next = m_waiters.front();
        m_waiters.pop_front();
        QMetaObject::invokeMethod(
            &m_context, [next]() { next.resume(); }, Qt::QueuedConnection);
    }

    // Unlocks when it goes out of scope, also when the locked section throws.
    class Guard
    {
    public:
        explicit Guard(AsyncLock *lock)
            : m_lock(lock)
        { }
        ~Guard() { m_lock->unlock(); }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;

    private:
        AsyncLock *m_lock;
    };

private:
    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
    // Resumptions are posted to this object's thread (the thread that made the lock).
    QObject m_context;
};
