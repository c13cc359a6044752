/*
 * Exercises three utilities: a Bloc subclass that records its handler steps in its state list, the
 * ServiceLocator singleton with named registrations, and runDetached with the UncaughtError
 * reporter and the Logger sink. The Bloc tests send events through add() and read state() or
 * stateChanged. QTRY_COMPARE and qWait spin the event loop so that coroutine sleeps can finish.
 */
#include "service_locator.h"
#include "util/logger.h"
#include "util/state_holder.h"
#include "util/uncaught_error.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <variant>

namespace {

struct Ping
{
    int value;
};
struct Slow
{
    int value;
};
using TestEvent = std::variant<Ping, Slow>;

// Records the order in which handler steps run.
class RecordingBloc : public Bloc<QList<int>, TestEvent>
{
public:
    RecordingBloc()
        : Bloc({})
    { }

protected:
    // Ping is handled without suspending. Any other alternative is taken as Slow, whose handler
    // suspends so that later events can run in between.
    QCoro::Task<> onEvent(TestEvent event) override
    {
        if (auto *ping = std::get_if<Ping>(&event)) {
            _onPing(*ping);
            co_return;
        }
        co_await _onSlow(std::get<Slow>(event));
    }

private:
    void _onPing(Ping e) { append(e.value); }
    QCoro::Task<> _onSlow(Slow e)
    {
        append(e.value);
        // The guard is checked after the sleep, so the second append is skipped if the bloc was
        // destroyed while the handler was suspended.
        QPointer<RecordingBloc> self(this);
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        if (self) {
            append(e.value + 1);
        }
    }
    // Copies the current state, extends the copy and emits it, so each append publishes a new
    // list.
    void append(int v)
    {
        QList<int> next = state();
        next.append(v);
        emitState(next);
    }
};

struct Service
{
    virtual ~Service() = default;
    virtual int value() const = 0;
};
struct ServiceImpl : Service
{
    explicit ServiceImpl(int v)
        : v(v)
    { }
    int value() const override { return v; }
    int v;
};

} // namespace

class TestStateHolder : public QObject
{
    Q_OBJECT
private slots:
    // Slow appends 10 and sleeps 20 ms. Ping runs during that wait and appends 1. Slow then
    // resumes and appends 11, giving {10, 1, 11}.
    void handlersInterleaveAtTheirWaits()
    {
        RecordingBloc bloc;
        bloc.add(Slow {10});
        bloc.add(Ping {1});
        QTRY_COMPARE(bloc.state(), (QList<int> {10, 1, 11}));
    }

    void closedHolder_publishesNothingAndRefusesEvents()
    {
        RecordingBloc bloc;
        QSignalSpy spy(&bloc, &StateHolder::stateChanged);
        bloc.add(Slow {10});
        QTRY_COMPARE(spy.count(), 1);
        // Added before close(), handled after it: dropped.
        bloc.add(Ping {2});
        bloc.close();
        QVERIFY_THROWS_EXCEPTION(StateHolderClosedException, bloc.add(Ping {1}));
        // Waiting longer than the 20 ms sleep gives the pending 11 and Ping 2 time to publish. The
        // checks below show that neither did.
        QTest::qWait(50);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(bloc.state(), QList<int> {10});
    }

    void locator_namedInstancesAndMissingType()
    {
        auto &sl = ServiceLocator::instance();
        // Clearing before and after the test stops registrations from leaking between tests
        // through the shared singleton.
        sl.reset();
        sl.registerSingleton<Service>(std::make_shared<ServiceImpl>(1), QStringLiteral("a"));
        sl.registerSingleton<Service>(std::make_shared<ServiceImpl>(2), QStringLiteral("b"));
        QCOMPARE(locator<Service>(QStringLiteral("a"))->value(), 1);
        QCOMPARE(locator<Service>(QStringLiteral("b"))->value(), 2);
        // Named registrations do not satisfy an unnamed lookup, so the plain locator call throws.
        QVERIFY(!sl.isRegistered<Service>());
        QVERIFY_THROWS_EXCEPTION(std::logic_error, locator<Service>());
        sl.reset();
    }

    void detachedTaskReportsEscapedError()
    {
        QString seen;
        QStringList logged;
        UncaughtError::setReporter(
            [&](const QString &, std::exception_ptr e) { seen = UncaughtError::describe(e); });
        Logger::setSink([&](QtMsgType, const QString &line) { logged << line; });
        auto failing = []() -> QCoro::Task<> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            throw std::runtime_error("boom");
        };
        runDetached(failing(), QStringLiteral("sign-in"));
        QTRY_COMPARE(seen, QStringLiteral("boom"));
        // The sinks are cleared before the check, because a failing QVERIFY2 returns early and
        // would leave them capturing destroyed locals.
        Logger::setSink({});
        UncaughtError::setReporter({});
        QVERIFY2(logged.size() == 1
                     && logged[0].endsWith(QLatin1String("Uncaught error in sign-in, error: boom")),
                 qPrintable(logged.join(u'|')));
    }
};

QTEST_GUILESS_MAIN(TestStateHolder)
#include "tst_state_holder.moc"
