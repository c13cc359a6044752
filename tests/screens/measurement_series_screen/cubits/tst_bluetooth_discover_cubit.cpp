/*
 * Tests BluetoothDiscoverCubit against a GatedBleCentral that init recreates before every test.
 * The tests drive the cubit through startDiscovery, stopDiscovery, restartDiscovery,
 * toggleShowAllDevices and close, and feed it advertisements and adapter changes through the
 * central's discover and setAdapterState. Assertions read the cubit's published state and the
 * central's startCalls and stopCalls counters. Coroutines are either awaited with QCoro::waitFor
 * or left running with runDetached, so a test can act while one is suspended at the start gate or
 * in the restart pause.
 */
#include "screens/measurement_series_screen/bluetooth_test_support.h"
#include "screens/measurement_series_screen/cubits/bluetooth_discover_cubit.h"
#include "util/logger.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {
QStringList names(const BluetoothDiscoverState &state)
{
    QStringList list;
    for (const BleDiscovery &d : state.discoveredDevices) {
        list << d.advertisement.name.value_or(QStringLiteral("<none>"));
    }
    return list;
}
} // namespace

class TestBluetoothDiscoverCubit : public QObject
{
    Q_OBJECT

    std::shared_ptr<GatedBleCentral> m_central;

    // Every cubit shares m_central. The 5 ms restart pause lets restarts, such as the one toggling
    // show-all causes, finish well inside a QTRY timeout; tests that measure the pause set their
    // own value.
    std::unique_ptr<BluetoothDiscoverCubit> makeCubit()
    {
        auto cubit = std::make_unique<BluetoothDiscoverCubit>(m_central, meterService());
        cubit->setRestartPause(5ms);
        return cubit;
    }

private Q_SLOTS:
    // Runs before each test function, so counters, gate and adapter state start fresh. Tests that
    // never set the state rely on the default letting discovery start.
    void init() { m_central = std::make_shared<GatedBleCentral>(); }

    void creation_takesAdapterStateWithoutDiscovering_data()
    {
        QTest::addColumn<BleAdapterState>("adapter");
        QTest::newRow("on") << BleAdapterState::poweredOn;
        QTest::newRow("off") << BleAdapterState::poweredOff;
        QTest::newRow("unsupported") << BleAdapterState::unsupported;
    }
    void creation_takesAdapterStateWithoutDiscovering()
    {
        // The cubit copies the adapter state when it is constructed, stays in initial status,
        // leaves showAllDevices off and does not call start on its own.
        QFETCH(BleAdapterState, adapter);
        m_central->state = adapter;
        auto cubit = makeCubit();
        QCOMPARE(cubit->state().bluetoothState, adapter);
        QCOMPARE(cubit->state().status, BluetoothDiscoverStatus::initial);
        QVERIFY(!cubit->state().showAllDevices);
        QCOMPARE(m_central->startCalls, 0);
    }

    // The first half shows a powered-off adapter blocks the start without changing status. The
    // second half shows repeated starts or stops reach the central once each.
    void start_onlyWhenPoweredOnAndNotDiscovering()
    {
        m_central->state = BleAdapterState::poweredOff;
        auto cubit = makeCubit();
        QCoro::waitFor(cubit->startDiscovery());
        QCOMPARE(m_central->startCalls, 0);
        QCOMPARE(cubit->state().status, BluetoothDiscoverStatus::initial);

        // startCalls is shared by both cubits, so the count of 1 below holds only because the
        // powered-off cubit added none.
        m_central->state = BleAdapterState::poweredOn;
        auto on = makeCubit();
        QCoro::waitFor(on->startDiscovery());
        QCoro::waitFor(on->startDiscovery());
        QCOMPARE(m_central->startCalls, 1);
        QCOMPARE(on->state().status, BluetoothDiscoverStatus::discovering);
        QCoro::waitFor(on->stopDiscovery());
        QCoro::waitFor(on->stopDiscovery());
        QCOMPARE(m_central->stopCalls, 1);
        QCOMPARE(on->state().status, BluetoothDiscoverStatus::stopped);
    }

    void discovered_filterNamesAndOneRowPerAddress()
    {
        auto cubit = makeCubit();
        QCoro::waitFor(cubit->startDiscovery());
        m_central->discover(discovery(QStringLiteral("Meter A"), 1, 2, 3));
        m_central->discover(discovery(QStringLiteral("Headset"), 4, 5, 6, false)); // not the meter's service
        m_central->discover(discovery(std::nullopt, 7, 7, 7)); // no name
        m_central->discover(discovery(QString(), 8, 8, 8)); // empty name
        m_central->discover(discovery(QStringLiteral("Meter B"), 9, 9, 9));
        // The same three numbers as "Meter A" mean the same address, so the existing row is
        // replaced in place: the result is "Meter A renamed", "Meter B", not three rows.
        m_central->discover(discovery(QStringLiteral("Meter A renamed"), 1, 2, 3));
        // "Headset" fails the service check, and the nullopt and empty names are dropped, so only
        // the two meters remain.
        QCOMPARE(names(cubit->state()), (QStringList {"Meter A renamed", "Meter B"}));

        // Show all: the list is built again under the new filter, nameless devices still left out.
        cubit->toggleShowAllDevices();
        QVERIFY(cubit->state().showAllDevices);
        // QTRY is needed because the restart waits out the restart pause before starting again;
        // the single stop belongs to that restart and the list is emptied by it.
        QTRY_COMPARE(m_central->startCalls, 2);
        QCOMPARE(m_central->stopCalls, 1);
        QCOMPARE(cubit->state().discoveredDevices.size(), 0);
        m_central->discover(discovery(QStringLiteral("Headset"), 4, 5, 6, false));
        m_central->discover(discovery(std::nullopt, 7, 7, 7, false));
        m_central->discover(discovery(QStringLiteral("Meter A"), 1, 2, 3));
        // Under show-all, "Headset" passes even though it does not carry the meter's service,
        // while the nameless device is still dropped; rows keep arrival order.
        QCOMPARE(names(cubit->state()), (QStringList {"Headset", "Meter A"}));
    }

    void restart_stopsPausesAndStartsWithEmptyList()
    {
        auto cubit = makeCubit();
        // A longer pause here makes the wait measurable; the check below allows 35 ms rather than
        // 40 to tolerate timer slack.
        cubit->setRestartPause(40ms);
        QCoro::waitFor(cubit->startDiscovery());
        m_central->discover(discovery(QStringLiteral("Meter"), 1, 2, 3));
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(cubit->restartDiscovery());
        QVERIFY(timer.elapsed() >= 35);
        QCOMPARE(m_central->stopCalls, 1);
        QCOMPARE(m_central->startCalls, 2);
        QCOMPARE(cubit->state().status, BluetoothDiscoverStatus::discovering);
        QVERIFY(cubit->state().discoveredDevices.isEmpty());

        // From stopped it starts at once.
        QCoro::waitFor(cubit->stopDiscovery());
        timer.restart();
        QCoro::waitFor(cubit->restartDiscovery());
        // The second stop comes from the explicit stopDiscovery above; restarting from stopped
        // adds only a start, so the counts go 2 and 3.
        QCOMPARE(m_central->stopCalls, 2);
        QCOMPARE(m_central->startCalls, 3);
    }

    void adapterEvents_errorEmptiesListPoweredOnStartsAgain()
    {
        QStringList warnings;
        // The sink captures warning lines into a local list. It is reset right after the event,
        // before the list goes out of scope, so no later log writes through a dangling reference.
        Logger::setSink([&warnings](QtMsgType type, const QString &line) {
            if (type == QtWarningMsg) {
                warnings << line;
            }
        });
        auto cubit = makeCubit();
        QCoro::waitFor(cubit->startDiscovery());
        m_central->discover(discovery(QStringLiteral("Meter"), 1, 2, 3));
        // Losing power while discovering sets error status, records the adapter state, empties the
        // list and logs exactly one warning that names the state.
        m_central->setAdapterState(BleAdapterState::poweredOff);
        Logger::setSink({});
        QCOMPARE(cubit->state().status, BluetoothDiscoverStatus::error);
        QCOMPARE(cubit->state().bluetoothState, BleAdapterState::poweredOff);
        QVERIFY(cubit->state().discoveredDevices.isEmpty());
        QCOMPARE(
            warnings,
            QStringList {QStringLiteral("Error while discovering bluetooth devices, state: poweredOff")});

        m_central->setAdapterState(BleAdapterState::poweredOn);
        // Power returning starts discovery again on its own; it is asynchronous, hence QTRY, and
        // it is the cubit's second start call.
        QTRY_COMPARE(cubit->state().status, BluetoothDiscoverStatus::discovering);
        QCOMPARE(m_central->startCalls, 2);
    }

    void failingStartOrStop_publishesNothing()
    {
        m_central->startError = QStringLiteral("radio busy");
        auto cubit = makeCubit();
        // The spy counts every publication from here on. A failed start and a failed stop each
        // publish nothing, so the single publication is the successful start.
        QSignalSpy published(cubit.get(), &StateHolder::stateChanged);
        QCoro::waitFor(cubit->startDiscovery());
        QCOMPARE(cubit->state().status, BluetoothDiscoverStatus::initial);
        m_central->startError.clear();
        QCoro::waitFor(cubit->startDiscovery());
        QCOMPARE(cubit->state().status, BluetoothDiscoverStatus::discovering);
        m_central->stopError = QStringLiteral("gone");
        QCoro::waitFor(cubit->stopDiscovery());
        QCOMPARE(cubit->state().status, BluetoothDiscoverStatus::discovering);
        QCOMPARE(published.size(), 1);
    }

    void closed_publishesNothingAndLeavesNoDiscoveryRunning()
    {
        auto cubit = makeCubit();
        // With the gate closed, the central's start call stays suspended; waiting() == 1 proves
        // startDiscovery is parked inside it.
        m_central->startGate.setOpen(false);
        runDetached(cubit->startDiscovery());
        QCOMPARE(m_central->startGate.waiting(), 1);
        QSignalSpy published(cubit.get(), &StateHolder::stateChanged);
        cubit->close();
        // After close, neither an advertisement nor an adapter change may publish state.
        m_central->discover(discovery(QStringLiteral("Meter"), 1, 2, 3));
        m_central->setAdapterState(BleAdapterState::poweredOff);
        // The start that was under way completes after the close: it is stopped again.
        m_central->startGate.release();
        // Once released, the pending start completes and the cubit answers with a stop, so no
        // discovery keeps running after close.
        QTRY_COMPARE(m_central->stopCalls, 1);
        QCOMPARE(m_central->startCalls, 1);
        QCOMPARE(published.size(), 0);
        QCOMPARE(cubit->state().status, BluetoothDiscoverStatus::initial);
    }

    void restartPauseAfterClose_doesNotStartAgain()
    {
        auto cubit = makeCubit();
        cubit->setRestartPause(30ms);
        QCoro::waitFor(cubit->startDiscovery());
        runDetached(cubit->restartDiscovery());
        // The restart's stop has already happened before runDetached returns; the coroutine is now
        // inside the 30 ms pause.
        QCOMPARE(m_central->stopCalls, 1);
        cubit->close();
        // Waiting 80 ms outlasts the pause, so a start would have happened by now if close did not
        // cancel it.
        QTest::qWait(80);
        QCOMPARE(m_central->startCalls, 1);
    }
};

// The .moc include is required because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestBluetoothDiscoverCubit)
#include "tst_bluetooth_discover_cubit.moc"
