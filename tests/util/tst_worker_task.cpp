#include "util/worker_task.h"

#include <QCoroTask>
#include <QList>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <stdexcept>

class TestWorkerTask : public QObject
{
    Q_OBJECT

private slots:
    // The work runs on a thread of its own pool, never on Qt's global pool (painting waits for
    // that one) nor on the event loop, and its result comes back unshared: changing it does
    // not copy it.
    void run_worksOffTheGlobalPoolAndHandsBackItsOwnResult()
    {
        struct Seen
        {
            bool onEventLoop = true;
            bool onGlobalPool = true;
        };
        auto seen = std::make_shared<Seen>();
        QThread *eventLoop = QThread::currentThread();
        const QList<int> values = QCoro::waitFor([](std::shared_ptr<Seen> seen,
                                                    QThread *eventLoop) -> QCoro::Task<QList<int>> {
            auto work = [seen, eventLoop]() {
                seen->onEventLoop = QThread::currentThread() == eventLoop;
                seen->onGlobalPool = QThreadPool::globalInstance()->contains(QThread::currentThread());
                return QList<int>(1000, 7);
            };
            QList<int> result = co_await worker::run(std::move(work));
            co_return result;
        }(seen, eventLoop));
        QVERIFY(!seen->onEventLoop);
        QVERIFY(!seen->onGlobalPool);
        QCOMPARE(values.size(), 1000);
        QVERIFY(values.isDetached());
    }

    void run_rethrowsWhatTheWorkThrew()
    {
        const QString message = QCoro::waitFor([]() -> QCoro::Task<QString> {
            auto work = []() -> int { throw std::runtime_error("disk full"); };
            try {
                co_await worker::run(std::move(work));
            } catch (const std::runtime_error &error) {
                co_return QString::fromUtf8(error.what());
            }
            co_return QString();
        }());
        QCOMPARE(message, QStringLiteral("disk full"));
    }

    // What the job captured is destroyed on the worker before its result comes back, so that
    // the memory handed back to the system afterwards includes it.
    void runReleasingMemory_endsTheJobOnTheWorkerFirst()
    {
        struct Held
        {
            std::shared_ptr<QThread *> destroyedOn;
            ~Held() { *destroyedOn = QThread::currentThread(); }
        };
        auto destroyedOn = std::make_shared<QThread *>(nullptr);
        QThread *eventLoop = QThread::currentThread();
        const QThread *seenAtResult
            = QCoro::waitFor([](std::shared_ptr<QThread *> destroyedOn) -> QCoro::Task<QThread *> {
                  auto held = std::make_shared<Held>();
                  held->destroyedOn = destroyedOn;
                  auto work = [held = std::move(held)]() { return QList<int>(1000, 7); };
                  const QList<int> result = co_await worker::runReleasingMemory(std::move(work));
                  co_return result.size() == 1000 ? *destroyedOn : nullptr;
              }(destroyedOn));
        QVERIFY(seenAtResult);
        QVERIFY(seenAtResult != eventLoop);
    }
};

QTEST_GUILESS_MAIN(TestWorkerTask)
#include "tst_worker_task.moc"
