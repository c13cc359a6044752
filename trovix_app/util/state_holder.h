#pragma once

#include "util/detached_task.h"

#include <QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <stdexcept>
#include <utility>

// Thrown by Bloc::add() once the holder is closed: an event that can no longer be handled is
// refused loudly instead of vanishing.
class StateHolderClosedException : public std::logic_error
{
public:
    StateHolderClosedException()
        : std::logic_error("Cannot add an event to a closed state holder")
    { }
};

// Base of the two kinds of state holders. A `...Cubit` exposes operations and publishes states;
// a `...Bloc` receives events, each handled by a coroutine of its own, and publishes states.
// A closed holder publishes nothing more.
class StateHolder : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    bool isClosed() const { return m_closed; }

    // Stops publishing. Subclasses release subscriptions and timers in onClose().
    void close()
    {
        if (m_closed) {
            return;
        }
        m_closed = true;
        onClose();
        Q_EMIT closed();
    }

Q_SIGNALS:
    // A new state is available (read it with state()).
    void stateChanged();
    void closed();

protected:
    virtual void onClose() { }

private:
    bool m_closed = false;
};

template<typename State> class Cubit : public StateHolder
{
public:
    explicit Cubit(State initial, QObject *parent = nullptr)
        : StateHolder(parent)
        , m_state(std::move(initial))
    { }

    const State &state() const { return m_state; }

protected:
    // Replaces the state and notifies listeners; a no-op once closed.
    void emitState(State next)
    {
        if (isClosed()) {
            return;
        }
        m_state = std::move(next);
        Q_EMIT stateChanged();
    }

private:
    State m_state;
};

// `Event` is usually a std::variant of the holder's event classes; onEvent() dispatches each
// to its private `_on<Event>` handler. Handlers start in the order the events were added and
// run interleaved at their co_awaits; each must re-read state() after every wait.
template<typename State, typename Event> class Bloc : public Cubit<State>
{
public:
    using Cubit<State>::Cubit;

    // Posts the event to the event loop; its handler starts there. Throws
    // StateHolderClosedException once the holder is closed. An event added before close()
    // whose handler has not started yet is dropped.
    void add(Event event)
    {
        if (this->isClosed()) {
            throw StateHolderClosedException();
        }
        QPointer<Bloc> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, event = std::move(event)]() mutable {
                if (!self || self->isClosed()) {
                    return;
                }
                runDetached(self->onEvent(std::move(event)), QStringLiteral("event handler"));
            },
            Qt::QueuedConnection);
    }

protected:
    virtual QCoro::Task<> onEvent(Event event) = 0;
};
