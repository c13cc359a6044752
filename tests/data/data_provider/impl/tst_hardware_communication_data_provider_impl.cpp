// ctest: tz-berlin
#include "fakes/fake_hardware_transport.h"
#include "support/device_transfer.h"
#include "support/provider_spies.h"
#include "util/logger.h"
#include "util/worker_task.h"

#include <QCoroTask>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

using testsupport::seriesAt;
using testsupport::statusesOf;

using namespace std::chrono_literals;
using Status = MeasurementSeriesDataProviderStatus;

namespace {

// Short engine timers: command, empty device, awaiting next.
HardwareCommunicationTimeouts shortTimeouts(std::chrono::milliseconds command = 5000ms,
                                            std::chrono::milliseconds emptyDevice = 150ms,
                                            std::chrono::milliseconds awaitingNext = 150ms)
{
    // Arguments are in the order command, empty-device, awaiting-next. The 150 ms defaults let the
    // waits of 200 to 500 ms below pass every timer.
    return HardwareCommunicationTimeouts {command, emptyDevice, awaitingNext};
}

} // namespace

// The fake transport runs the engine under test. receive() feeds meter bytes, `writes` records
// what was sent, and switches such as failWrites, commandWriteGate and loseLink() cause failures.
class TestHardwareCommunicationDataProviderImpl : public QObject
{
    Q_OBJECT

private:
    // Replaced by makeTransport whenever a test needs other timeouts. The spies are then rebuilt
    // on the new object.
    std::unique_ptr<FakeHardwareTransport> m_transport;
    std::unique_ptr<QSignalSpy> m_statuses;
    std::unique_ptr<QSignalSpy> m_data;
    std::unique_ptr<QSignalSpy> m_online;
    QStringList m_errors;

    // Connects before attaching the spies. The connect statuses are therefore not recorded, and a
    // command's status list starts with executing.
    void makeTransport(HardwareCommunicationTimeouts timeouts = shortTimeouts())
    {
        m_transport = std::make_unique<FakeHardwareTransport>(timeouts);
        QCoro::waitFor(m_transport->connect());
        m_statuses
            = std::make_unique<QSignalSpy>(m_transport.get(), &MeasurementSeriesDataProvider::statusStream);
        m_data = std::make_unique<QSignalSpy>(m_transport.get(), &MeasurementSeriesDataProvider::dataStream);
        m_online = std::make_unique<QSignalSpy>(m_transport.get(),
                                                &MeasurementSeriesDataProvider::onlineDataStream);
    }

    // Waits only until the command has been written and its timers set. The answer has to be fed
    // separately.
    void send(DeviceCommand command) { QCoro::waitFor(m_transport->sendCommand(command)); }

    // Feeds the transfer block by block, as the meter does after each acknowledgement, and waits
    // for its end.
    void feed(const QByteArray &transfer)
    {
        // The count taken before feeding lets awaitTransferEnd accept only a final status emitted
        // after this transfer started.
        const qsizetype statusesBefore = m_statuses->size();
        for (const QByteArray &piece : DeviceTransfer::split(transfer)) {
            m_transport->receive(piece);
        }
        awaitTransferEnd(statusesBefore);
    }

    // A complete transfer is turned into measurements on a worker; its end is a final status.
    void awaitTransferEnd(qsizetype statusesBefore)
    {
        // QTRY_VERIFY keeps the event loop running while it polls. The queued results from the
        // worker can arrive within its default timeout.
        QTRY_VERIFY(m_statuses->size() > statusesBefore
                    && (statusesOf(*m_statuses).last() == Status::executionSucceeded
                        || statusesOf(*m_statuses).last() == Status::executionFailed));
    }

private Q_SLOTS:
    // Every test starts with a connected transport on the default short timeouts and an empty
    // error list.
    void init()
    {
        m_errors.clear();
        Logger::setSink([this](QtMsgType type, const QString &line) {
            if (type == QtCriticalMsg) {
                m_errors << line;
            }
        });
        makeTransport();
    }

    // The sink is removed first, so lines logged while the transport is destroyed do not write
    // into m_errors.
    void cleanup()
    {
        Logger::setSink({});
        m_statuses.reset();
        m_data.reset();
        m_online.reset();
        m_transport.reset();
    }

    // Chunk size 0 feeds whole pieces. 7 cuts pieces so that block trailers fall across two
    // chunks. 1 feeds byte by byte.
    void loadCommand_writesCommandAndOneConfirmationPerBlock_data()
    {
        QTest::addColumn<int>("chunkSize");
        QTest::newRow("whole blocks") << 0;
        QTest::newRow("7-byte chunks, trailers split") << 7;
        QTest::newRow("single bytes") << 1;
    }

    // The engine writes "&s" for the command and one "&=" for each completed block. The
    // acknowledgement must appear only when the last byte of a block arrives, never after a
    // partial chunk.
    void loadCommand_writesCommandAndOneConfirmationPerBlock()
    {
        QFETCH(int, chunkSize);
        send(DeviceCommand::loadAllManualLogs);
        const QByteArrayList pieces
            = DeviceTransfer::split(DeviceTransfer::fixture("answer_three_measurements.bin"));
        QByteArrayList expectedWrites {"&s"};
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const QByteArray &piece = pieces[i];
            if (chunkSize == 0) {
                m_transport->receive(piece);
            } else {
                for (qsizetype at = 0; at < piece.size(); at += chunkSize) {
                    m_transport->receive(piece.mid(at, chunkSize));
                    // No acknowledgement before the block is complete.
                    if (at + chunkSize < piece.size()) {
                        QCOMPARE(m_transport->writes.size(), expectedWrites.size());
                    }
                }
            }
            // The final piece is the end marker, which is not acknowledged. For 13 pieces the
            // expected writes are "&s" plus 12 "&=".
            if (i + 1 < pieces.size()) {
                expectedWrites << "&=";
            }
            QCOMPARE(m_transport->writes, expectedWrites);
        }
        // 1 because executing was already recorded by send().
        awaitTransferEnd(1);
        QCOMPARE(statusesOf(*m_statuses), (QList<Status> {Status::executing, Status::executionSucceeded}));
        QCOMPARE(m_data->size(), 1);
        QCOMPARE(m_online->size(), 0);
        const MeasurementSeries series = seriesAt(*m_data, 0);
        QCOMPARE(series.measurements.size(), 3);
        QCOMPARE(series.measurements[0].logs.size(), 3);
        QCOMPARE(series.measurements[2].logs.size(), 5);
        // Compared in UTC. 23:59:58 UTC falls in the next day in a UTC+1 zone, so a local-time
        // conversion would change the date.
        QCOMPARE(series.measurements[1].startDateTime,
                 QDateTime(QDate(2024, 3, 11), QTime(23, 59, 58), Qt::UTC));
        // Timers were all cancelled at the end: nothing more happens.
        QTest::qWait(400);
        QCOMPARE(m_statuses->size(), 2);
        QCOMPARE(m_data->size(), 1);
        QVERIFY(m_errors.isEmpty());
    }

    // Rows cover every status. Only connected and the three finished-command states accept a new
    // command.
    void sendCommand_runsOnlyInReadyStates_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<bool>("runs");
        QTest::newRow("initial") << Status::initial << false;
        QTest::newRow("connecting") << Status::connecting << false;
        QTest::newRow("connectionFailed") << Status::connectionFailed << false;
        QTest::newRow("executing") << Status::executing << false;
        QTest::newRow("unexpectedDisconnect") << Status::unexpectedDisconnect << false;
        QTest::newRow("connected") << Status::connected << true;
        QTest::newRow("executionFailed") << Status::executionFailed << true;
        QTest::newRow("executionSucceeded") << Status::executionSucceeded << true;
        QTest::newRow("commandTimeout") << Status::commandTimeout << true;
    }

    // setStatus forces the engine state. Clearing the spy drops whatever that emitted, so only the
    // command's own effects are checked.
    void sendCommand_runsOnlyInReadyStates()
    {
        QFETCH(Status, status);
        QFETCH(bool, runs);
        m_transport->setStatus(status);
        m_statuses->clear();
        send(DeviceCommand::loadLastAutomaticLog);
        // A refused command writes nothing and emits nothing. An accepted one writes "&L".
        QCOMPARE(m_transport->writes, runs ? QByteArrayList {"&L"} : QByteArrayList {});
        QCOMPARE(m_statuses->isEmpty(), !runs);
    }

    // Delete commands expect no answer. They succeed as soon as their single write is done.
    void deleteCommand_succeedsAfterItsWriteWithoutTimers_data()
    {
        QTest::addColumn<DeviceCommand>("command");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("manual") << DeviceCommand::deleteManualLogs << QByteArray("&c");
        QTest::newRow("automatic") << DeviceCommand::deleteAutomaticLogs << QByteArray("&C");
    }

    void deleteCommand_succeedsAfterItsWriteWithoutTimers()
    {
        QFETCH(DeviceCommand, command);
        QFETCH(QByteArray, written);
        send(command);
        QCOMPARE(m_transport->writes, QByteArrayList {written});
        QCOMPARE(statusesOf(*m_statuses), (QList<Status> {Status::executing, Status::executionSucceeded}));
        // Waiting 400 ms passes the 150 ms empty-device time. No status and no empty series may
        // follow, which shows no timer was started.
        QTest::qWait(400); // past the empty-device time
        QCOMPARE(m_statuses->size(), 2);
        QCOMPARE(m_data->size(), 0);
    }

    // Command time 400 ms, empty-device 150 ms. Bytes that never complete a block do not count as
    // an answer, so the empty-device timer publishes a series with no id, name or measurements.
    void silentDevice_givesEmptySeriesAndCancelsCommandTimer()
    {
        makeTransport(shortTimeouts(400ms, 150ms, 150ms));
        send(DeviceCommand::loadAllAutomaticLogs);
        m_transport->receive("&S\x05partial"); // bytes that complete no block do not stop the timer
        QVERIFY(m_data->wait(1000));
        const MeasurementSeries series = seriesAt(*m_data, 0);
        QVERIFY(!series.id && !series.name && series.measurements.isEmpty());
        QCOMPARE(statusesOf(*m_statuses), (QList<Status> {Status::executing, Status::executionSucceeded}));
        // 500 ms passes the 400 ms command time. A third status here would mean success did not
        // cancel the command timer.
        QTest::qWait(500); // past the command time
        QCOMPARE(m_statuses->size(), 2);
        QVERIFY(m_errors.isEmpty());
    }

    // A chunk of many end markers (200 KB of them) ends the transfer once, without running
    // out of stack; an end marker with no block before it ends nothing.
    void endMarkersInOneChunk_endTheTransferOnce()
    {
        send(DeviceCommand::loadAllManualLogs);
        // Four end markers before any block end nothing. No series is published and the status
        // stays executing.
        m_transport->receive(MeasurementSeriesParser::endMarker.toByteArray().repeated(4));
        QTest::qWait(50);
        QCOMPARE(m_data->size(), 0);
        QCOMPARE(statusesOf(*m_statuses), QList<Status> {Status::executing});
        QByteArrayList pieces
            = DeviceTransfer::split(DeviceTransfer::fixture("answer_three_measurements.bin"));
        QCOMPARE(pieces.last(), MeasurementSeriesParser::endMarker.toByteArray());
        // 51200 copies of the four-byte marker come to 204800 bytes in one chunk. They arrive
        // after the 12 blocks of the answer.
        pieces.last() = pieces.last().repeated(51200);
        for (const QByteArray &piece : std::as_const(pieces)) {
            m_transport->receive(piece);
        }
        awaitTransferEnd(1);
        QTest::qWait(300); // past every timer
        QCOMPARE(statusesOf(*m_statuses), (QList<Status> {Status::executing, Status::executionSucceeded}));
        QCOMPARE(m_data->size(), 1);
        QCOMPARE(seriesAt(*m_data, 0).measurements.size(), 3);
        QCOMPARE(m_online->size(), 0);
        // The extra end markers must be consumed, not left in the parser's buffer.
        QVERIFY(m_transport->engineParser().bufferBytes().isEmpty());
    }

    // An end marker without CR LF does not end the transfer at once. The 150 ms awaiting-next
    // timer ends it, and the series appears within the 1 s wait.
    void bareEndMarker_endsTransferAfterAwaitingNextTime()
    {
        send(DeviceCommand::loadAllManualLogs);
        QByteArrayList pieces
            = DeviceTransfer::split(DeviceTransfer::fixture("answer_three_measurements.bin"));
        pieces.last() = "&="; // the end marker without CR LF
        for (const QByteArray &piece : pieces) {
            m_transport->receive(piece);
        }
        // Checked right after the last piece: nothing may be published before that timer fires.
        QCOMPARE(m_data->size(), 0);
        QVERIFY(m_data->wait(1000));
        QCOMPARE(seriesAt(*m_data, 0).measurements.size(), 3);
        QCOMPARE(statusesOf(*m_statuses), (QList<Status> {Status::executing, Status::executionSucceeded}));
    }

    // One whole block, then 10 bytes of the next. The 150 ms awaiting-next timer, not the 5000 ms
    // command timer, ends the command within 1 s as commandTimeout with one error line.
    void noNextBlock_endsInCommandTimeoutWithErrorLine()
    {
        send(DeviceCommand::loadAllManualLogs);
        const QByteArrayList pieces
            = DeviceTransfer::split(DeviceTransfer::fixture("answer_three_measurements.bin"));
        m_transport->receive(pieces[0]);
        m_transport->receive(pieces[1].left(10)); // half a block, then silence
        QTRY_COMPARE_WITH_TIMEOUT(m_statuses->size(), 2, 1000);
        QCOMPARE(statusesOf(*m_statuses).last(), Status::commandTimeout);
        QCOMPARE(m_data->size(), 0);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors[0].contains(QLatin1String("error: ")));
    }

    // Command time 300 ms, the other two timers 5000 ms. With no answer at all, the command timer
    // ends the command.
    void wholeCommandTime_endsInCommandTimeout()
    {
        makeTransport(shortTimeouts(300ms, 5000ms, 5000ms));
        send(DeviceCommand::loadAllManualLogs);
        QTRY_COMPARE_WITH_TIMEOUT(m_statuses->size(), 2, 1000);
        QCOMPARE(statusesOf(*m_statuses).last(), Status::commandTimeout);
        QCOMPARE(m_errors.size(), 1);
        // The empty-device timer went with it: no empty series follows.
        QTest::qWait(200);
        QCOMPARE(m_data->size(), 0);
    }

    // "&ABCDE" fails while the bytes are received, with no worker involved. The failure status is
    // checked right after receive() and the parser is reset.
    void unreadableBlock_failsCancelsTimersAndNextCommandStartsClean()
    {
        send(DeviceCommand::loadAllManualLogs);
        m_transport->receive("&ABCDE"); // a trailer without a body
        QCOMPARE(statusesOf(*m_statuses), (QList<Status> {Status::executing, Status::executionFailed}));
        QVERIFY(parserIsEmpty());
        QVERIFY(!m_errors.isEmpty() && m_errors[0].startsWith(QLatin1String("Error while parsing block - ")));
        QTest::qWait(400);
        QCOMPARE(m_statuses->size(), 2);
        QCOMPARE(m_data->size(), 0);

        // The next command on the same transport parses a full answer as if nothing had gone
        // wrong.
        send(DeviceCommand::loadAllManualLogs);
        feed(DeviceTransfer::fixture("answer_three_measurements.bin"));
        QCOMPARE(m_data->size(), 1);
        QCOMPARE(seriesAt(*m_data, 0).measurements.size(), 3);
    }

    // The blocks parse, but the conversion on the worker rejects two header blocks in a row. It
    // fails with one ParseException line and leaves the parser empty.
    void unconvertibleTransfer_failsAndPublishesNothing()
    {
        send(DeviceCommand::loadAllManualLogs);
        QByteArrayList pieces
            = DeviceTransfer::split(DeviceTransfer::fixture("answer_three_measurements.bin"));
        // A header block followed by another header block.
        m_transport->receive(pieces[0]);
        m_transport->receive(pieces[4]);
        m_transport->receive(pieces.last());
        awaitTransferEnd(1);
        QCOMPARE(statusesOf(*m_statuses), (QList<Status> {Status::executing, Status::executionFailed}));
        QCOMPARE(m_data->size(), 0);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(
            m_errors[0].startsWith(QLatin1String(
                "Error while converting parsed blocks into measurement series, error ParseException - ")),
            qPrintable(m_errors[0]));
        QVERIFY(parserIsEmpty());
    }

    // An online transfer arrives without a command. It is published on onlineDataStream only,
    // reports executionSucceeded, and keeps its log titles.
    void onlineTransfers_publishOnOnlineStreamAndRememberTitles()
    {
        feed(DeviceTransfer::fixture("online_log_header.bin"));
        QCOMPARE(m_online->size(), 1);
        QCOMPARE(m_data->size(), 0);
        QCOMPARE(statusesOf(*m_statuses), QList<Status> {Status::executionSucceeded});
        QCOMPARE(m_transport->rememberedLogHeaders(),
                 (QStringList {"logs", "time", "moisture", "temp", "bulk", "atro"}));
        // Each block of the report is acknowledged with "&=", just as an answer block would be.
        QCOMPARE(m_transport->writes, (QByteArrayList {"&=", "&=", "&="}));

        // A later report without titles is read with the remembered ones.
        feed(DeviceTransfer::fixture("online_headless.bin"));
        QCOMPARE(m_online->size(), 2);
        const MeasurementSeries series = seriesAt(*m_online, 1);
        QCOMPARE(series.measurements.size(), 1);
        QCOMPARE(series.measurements[0].logs.size(), 1);
        // The headless report's value only reaches the right field through the remembered titles.
        QCOMPARE(series.measurements[0].logs[0].atro, std::optional<double>(2.75));
        QVERIFY(m_errors.isEmpty());
    }

    // The meter reports a measurement of its own while it answers a command: that report is a
    // transfer of its own, published on the online stream; the answer goes on after its end
    // marker, and only the answer's end reports the outcome.
    void ownTransferInsideAnswer_isPublishedApartAndTheAnswerCompletes_data()
    {
        // 0 puts the report first. 12 puts it after all 12 answer blocks, right before the
        // answer's end marker.
        QTest::addColumn<int>("answerBlocksBefore");
        QTest::addColumn<QByteArray>("ownEnd"); // the report's end marker
        QTest::addColumn<bool>("endWithNext"); // arrives in one chunk with the answer's next block
        QTest::newRow("before the first answer block") << 0 << QByteArray("&=\r\n") << false;
        QTest::newRow("between two logs of a measurement") << 2 << QByteArray("&=\r\n") << false;
        QTest::newRow("after the last answer block") << 12 << QByteArray("&=\r\n") << false;
        QTest::newRow("end marker and the next block in one chunk") << 2 << QByteArray("&=\r\n") << true;
        QTest::newRow("end marker without CR LF, the next block after it") << 5 << QByteArray("&=") << true;
    }
    // The meter's report is spliced into the answer after answerBlocksBefore pieces. With
    // endWithNext, the report's end marker is glued to the front of the answer's next piece.
    // Otherwise it replaces the report's last piece.
    void ownTransferInsideAnswer_isPublishedApartAndTheAnswerCompletes()
    {
        QFETCH(int, answerBlocksBefore);
        QFETCH(QByteArray, ownEnd);
        QFETCH(bool, endWithNext);
        send(DeviceCommand::loadAllManualLogs);
        const QByteArrayList answer
            = DeviceTransfer::split(DeviceTransfer::fixture("answer_three_measurements.bin"));
        QByteArrayList own = DeviceTransfer::split(DeviceTransfer::fixture("online_log_header.bin"));
        // 13 pieces: 12 blocks and the end marker, the same count the "after the last answer
        // block" row relies on.
        QCOMPARE(answer.size(), 13);
        QByteArrayList rest = answer.mid(answerBlocksBefore);
        if (endWithNext) {
            rest.first().prepend(ownEnd);
            own.removeLast();
        } else {
            own.last() = ownEnd;
        }
        const QByteArrayList pieces = answer.mid(0, answerBlocksBefore) + own + rest;
        for (const QByteArray &piece : pieces) {
            m_transport->receive(piece);
        }
        awaitTransferEnd(1);
        // The report's conversion may finish after the answer's, so its publication is awaited
        // separately.
        QTRY_COMPARE(m_online->size(), 1);
        QCOMPARE(statusesOf(*m_statuses), (QList<Status> {Status::executing, Status::executionSucceeded}));
        QCOMPARE(m_data->size(), 1);
        QList<int> logCounts;
        for (const Measurement &m : seriesAt(*m_data, 0).measurements) {
            logCounts << int(m.logs.size());
        }
        // The answer's measurements keep their 3, 1 and 5 logs. No block of the report was mixed
        // into them.
        QCOMPARE(logCounts, (QList<int> {3, 1, 5}));
        const MeasurementSeries reported = seriesAt(*m_online, 0);
        QCOMPARE(reported.measurements.size(), 1);
        QCOMPARE(reported.measurements[0].additionalData, std::optional<QString>(QStringLiteral("Attic")));
        QCOMPARE(reported.measurements[0].logs.size(), 2);
        // Every block of both was acknowledged, and the report's titles are remembered.
        QCOMPARE(m_transport->writes.count("&="), 12 + 3);
        QCOMPARE(m_transport->rememberedLogHeaders(),
                 (QStringList {"logs", "time", "moisture", "temp", "bulk", "atro"}));
        QVERIFY(m_errors.isEmpty());
    }

    // A report of the meter's own inside an answer that cannot be converted is dropped with its
    // error line; the answer still completes.
    void unconvertibleOwnTransferInsideAnswer_isLoggedAndTheAnswerCompletes()
    {
        send(DeviceCommand::loadAllManualLogs);
        const QByteArrayList answer
            = DeviceTransfer::split(DeviceTransfer::fixture("answer_three_measurements.bin"));
        const QByteArrayList own = DeviceTransfer::split(DeviceTransfer::fixture("online_log_header.bin"));
        // The report's header block alone, closed by its end marker.
        const QByteArrayList pieces = answer.mid(0, 4) + QByteArrayList {own[0], own.last()} + answer.mid(4);
        for (const QByteArray &piece : pieces) {
            m_transport->receive(piece);
        }
        awaitTransferEnd(1);
        QCOMPARE(statusesOf(*m_statuses), (QList<Status> {Status::executing, Status::executionSucceeded}));
        QCOMPARE(seriesAt(*m_data, 0).measurements.size(), 3);
        // Awaited because the report's error line comes from the worker and may follow the
        // answer's end.
        QTRY_COMPARE(m_errors.size(), 1);
        QCOMPARE(m_online->size(), 0);
        QVERIFY2(m_errors[0].startsWith(
                     QLatin1String("Error while converting parsed blocks into measurement series, error ")),
                 qPrintable(m_errors[0]));
    }

    // Only online reports set the remembered titles. An answer transfer leaves them as they were.
    void answerTransfer_doesNotChangeRememberedTitles()
    {
        feed(DeviceTransfer::fixture("online_log_header.bin"));
        const QStringList remembered = m_transport->rememberedLogHeaders();
        send(DeviceCommand::loadAllManualLogs);
        feed(DeviceTransfer::fixture("answer_three_measurements.bin"));
        QCOMPARE(m_data->size(), 1);
        QCOMPARE(m_transport->rememberedLogHeaders(), remembered);
    }

    // An earlier command's awaiting-next timer must not end a retry: after a failed
    // acknowledgement the user may send the command again at once.
    void retryAfterFailedAcknowledgement_isNotEndedByEarlierTimer()
    {
        // Empty-device 1000 ms and awaiting-next 300 ms. The 500 ms wait below passes only the
        // first command's awaiting-next timer.
        makeTransport(shortTimeouts(5000ms, 1000ms, 300ms));
        send(DeviceCommand::loadAllManualLogs);
        // The acknowledgement of the first block fails, which ends the first command as
        // executionFailed at once.
        m_transport->failWrites = true;
        m_transport->receive(
            DeviceTransfer::split(DeviceTransfer::fixture("answer_three_measurements.bin"))[0]);
        QCOMPARE(statusesOf(*m_statuses).last(), Status::executionFailed);
        m_transport->failWrites = false;
        m_statuses->clear();

        send(DeviceCommand::loadAllManualLogs);
        QTest::qWait(500); // past the first command's awaiting-next time
        // Only executing. The first command's timer fired during the wait and must not have ended
        // the retry.
        QCOMPARE(statusesOf(*m_statuses), QList<Status> {Status::executing});
        feed(DeviceTransfer::fixture("answer_three_measurements.bin"));
        QCOMPARE(statusesOf(*m_statuses), (QList<Status> {Status::executing, Status::executionSucceeded}));
        QCOMPARE(seriesAt(*m_data, 0).measurements.size(), 3);
    }

    // A command given while the meter sends a transfer of its own waits for that transfer's
    // end, however it ends, and then goes out exactly once; meanwhile it is shown as running,
    // and no outcome is reported before its answer's.
    void commandDuringOwnTransfer_goesOutOnceAfterItsEnd_data()
    {
        // How the meter's own transfer ends: normally, by silence, by an unreadable block, by
        // silence after a timed-out answer, or by a second report starting while the first is
        // converted.
        QTest::addColumn<QString>("ownEnd");
        QTest::addColumn<bool>("afterDroppedAnswer");
        QTest::newRow("the transfer ends") << "end" << false;
        QTest::newRow("the transfer breaks off") << "silence" << false;
        QTest::newRow("an unreadable block") << "unreadable" << false;
        QTest::newRow("breaks off after a dropped late answer") << "silence" << true;
        QTest::newRow("a second transfer begins while the first is converted") << "second" << false;
    }
    // The command given during the report must be held until the report ends, then written exactly
    // once. Until then it shows executing, and only its own answer reports an outcome.
    void commandDuringOwnTransfer_goesOutOnceAfterItsEnd()
    {
        QFETCH(QString, ownEnd);
        QFETCH(bool, afterDroppedAnswer);
        const QByteArray command("&s");
        const QByteArrayList answer
            = DeviceTransfer::split(DeviceTransfer::fixture("answer_three_measurements.bin"));
        const QByteArrayList own = DeviceTransfer::split(DeviceTransfer::fixture("online_log_header.bin"));
        if (ownEnd == QLatin1String("second")) {
            // The second transfer must not break off while the first one's end is awaited.
            makeTransport(shortTimeouts(5000ms, 150ms, 5000ms));
        }
        if (afterDroppedAnswer) {
            // An answer that timed out, whose rest arrives late and is dropped.
            send(DeviceCommand::loadAllManualLogs);
            m_transport->receive(answer[0]);
            QTRY_COMPARE(statusesOf(*m_statuses).last(), Status::commandTimeout);
            m_transport->receive(answer[1]);
            m_transport->receive(answer.last());
            m_errors.clear();
        }
        // Earlier attempts may already have written "&s", so later checks count relative to this
        // number.
        const qsizetype commandsBefore = m_transport->writes.count(command);
        const qsizetype statusesBefore = m_statuses->size();

        if (ownEnd == QLatin1String("second")) {
            // The worker is held, so the first transfer's conversion runs until it is let go.
            QSemaphore held;
            // One worker thread, blocked on the semaphore, keeps the first report's conversion
            // queued. The scope guard restores the thread count when this block ends.
            const int threads = worker::pool()->maxThreadCount();
            worker::pool()->setMaxThreadCount(1);
            worker::pool()->start([&held]() { held.acquire(); });
            const auto restore = qScopeGuard([threads]() { worker::pool()->setMaxThreadCount(threads); });
            for (const QByteArray &piece : own) {
                m_transport->receive(piece);
            }
            // Sent while the first report is complete but not yet converted.
            send(DeviceCommand::loadAllManualLogs);
            // A second report begins before the first is published. The held command must still
            // wait.
            m_transport->receive(own[0]);
            held.release();
            QTRY_COMPARE(m_online->size(), 1); // the first transfer is published
            QCoreApplication::processEvents();
            // After the first report is published the command still has not gone out, because the
            // second report is in progress.
            QCOMPARE(m_transport->writes.count(command), commandsBefore);
            for (const QByteArray &piece : own.mid(1)) {
                m_transport->receive(piece);
            }
        } else {
            m_transport->receive(own[0]);
            send(DeviceCommand::loadAllManualLogs);
            // The command is shown as executing at once, but "&s" is not written while the report
            // is in progress.
            QCOMPARE(statusesOf(*m_statuses).mid(statusesBefore), QList<Status> {Status::executing});
            QCOMPARE(m_transport->writes.count(command), commandsBefore);
            if (ownEnd == QLatin1String("end")) {
                for (const QByteArray &piece : own.mid(1)) {
                    m_transport->receive(piece);
                }
            } else if (ownEnd == QLatin1String("unreadable")) {
                // For "silence", no bytes follow and the report is ended by its awaiting-next
                // timer.
                m_transport->receive("&ABCDE");
            }
        }
        // The report has ended one way or another, and the held command is written now.
        QTRY_COMPARE(m_transport->writes.count(command), commandsBefore + 1);
        for (const QByteArray &piece : answer) {
            m_transport->receive(piece);
        }
        awaitTransferEnd(statusesBefore);
        // 200 ms passes the 150 ms timers. Still exactly one "&s" and no extra status.
        QTest::qWait(200); // past every timer
        QCOMPARE(m_transport->writes.count(command), commandsBefore + 1);
        QCOMPARE(statusesOf(*m_statuses).mid(statusesBefore),
                 (QList<Status> {Status::executing, Status::executionSucceeded}));
        QCOMPARE(seriesAt(*m_data, m_data->size() - 1).measurements.size(), 3);
    }

    // A link that is closed or lost during a load publishes nothing, in particular no empty
    // series that would wipe the user's data.
    void linkGoneDuringLoad_publishesNothing_data()
    {
        QTest::addColumn<bool>("lost");
        QTest::addColumn<bool>("afterFirstBlock");
        QTest::newRow("disconnect before the first block") << false << false;
        QTest::newRow("disconnect during the transfer") << false << true;
        QTest::newRow("link lost before the first block") << true << false;
        QTest::newRow("link lost during the transfer") << true << true;
    }

    // Closing the link by the user or losing it, before or after the first block. No series may
    // follow, and only a lost link adds unexpectedDisconnect.
    void linkGoneDuringLoad_publishesNothing()
    {
        QFETCH(bool, lost);
        QFETCH(bool, afterFirstBlock);
        send(DeviceCommand::loadAllManualLogs);
        if (afterFirstBlock) {
            m_transport->receive(
                DeviceTransfer::split(DeviceTransfer::fixture("answer_three_measurements.bin"))[0]);
        }
        if (lost) {
            m_transport->loseLink();
        } else {
            QCoro::waitFor(m_transport->disconnect());
        }
        // Closing the link resets the parser at once, so any block already received is discarded.
        QVERIFY(parserIsEmpty());
        QTest::qWait(400); // past the empty-device and awaiting-next times
        QCOMPARE(m_data->size(), 0);
        const QList<Status> expected = lost ? QList<Status> {Status::executing, Status::unexpectedDisconnect}
                                            : QList<Status> {Status::executing};
        QCOMPARE(statusesOf(*m_statuses), expected);
    }

    // The transfer is complete, but the link goes while its measurements are being made on the
    // worker: whatever the worker finishes afterwards is dropped, and the next command on a new
    // link starts clean. (A small transfer may also be done before the link goes; then it was
    // published before.)
    void linkGoneDuringConversion_publishesNothingAfterwards_data()
    {
        QTest::addColumn<bool>("lost");
        QTest::newRow("user disconnect") << false;
        QTest::newRow("link lost") << true;
    }

    // `events` records order. A series emitted after "link gone" would make it the last entry.
    void linkGoneDuringConversion_publishesNothingAfterwards()
    {
        QFETCH(bool, lost);
        QStringList events;
        QObject::connect(m_transport.get(), &MeasurementSeriesDataProvider::dataStream, m_transport.get(),
                         [&events]() { events << QStringLiteral("series"); });
        send(DeviceCommand::loadAllManualLogs);
        for (const QByteArray &piece :
             DeviceTransfer::split(DeviceTransfer::fixture("answer_three_measurements.bin"))) {
            m_transport->receive(piece);
        }
        // The whole answer has been received, so its conversion may still be running on the
        // worker.
        events << QStringLiteral("link gone");
        if (lost) {
            m_transport->loseLink();
        } else {
            QCoro::waitFor(m_transport->disconnect());
        }
        QTest::qWait(200);
        // A small transfer may already have been published before this marker. Then "series" comes
        // earlier and this check still holds.
        QCOMPARE(events.last(), QStringLiteral("link gone"));

        // The same transport connects again. The spy is cleared so the next series is counted from
        // zero.
        QCoro::waitFor(m_transport->connect());
        m_data->clear();
        send(DeviceCommand::loadAllManualLogs);
        feed(DeviceTransfer::fixture("answer_three_measurements.bin"));
        QCOMPARE(m_data->size(), 1);
        QCOMPARE(seriesAt(*m_data, 0).measurements.size(), 3);
    }

    void linkClosedWhileCommandWriteSuspended_startsNoTimerAndReportsNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("user disconnect") << QStringLiteral("disconnect");
        QTest::newRow("disconnect and connect again") << QStringLiteral("reconnect");
        QTest::newRow("link lost") << QStringLiteral("lost");
    }

    // The command's write is held in the gate while the link is closed, lost, or closed and
    // reopened. When the write resumes it must start no timer and report nothing.
    void linkClosedWhileCommandWriteSuspended_startsNoTimerAndReportsNothing()
    {
        QFETCH(QString, how);
        Gate gate;
        m_transport->commandWriteGate = &gate;
        auto command = m_transport->sendCommand(DeviceCommand::loadAllManualLogs);
        // One waiter means the command coroutine is suspended inside its write.
        QTRY_COMPARE(gate.waiting(), 1);
        if (how == QLatin1String("lost")) {
            m_transport->loseLink();
        } else {
            QCoro::waitFor(m_transport->disconnect());
            if (how == QLatin1String("reconnect")) {
                QCoro::waitFor(m_transport->connect());
            }
        }
        // Counted after closing, so the unexpectedDisconnect of a lost link is not held against
        // the resumed command.
        const qsizetype statusesBefore = m_statuses->size();
        gate.release();
        QCoro::waitFor(std::move(command));
        // 400 ms passes the 150 ms empty-device time. An orphaned timer would publish an empty
        // series.
        QTest::qWait(400); // past the empty-device time
        QCOMPARE(m_data->size(), 0);
        QCOMPARE(m_statuses->size(), statusesBefore);
        QVERIFY(!statusesOf(*m_statuses).contains(Status::executionSucceeded));
        if (how == QLatin1String("reconnect")) {
            // The link that was opened again runs the next command as usual.
            m_transport->commandWriteGate = nullptr;
            // With no bytes fed, the empty-device timer publishes an empty series after 150 ms,
            // well within the 2 s wait.
            send(DeviceCommand::loadAllManualLogs);
            QTRY_COMPARE_WITH_TIMEOUT(m_data->size(), 1, 2000);
            QCOMPARE(statusesOf(*m_statuses).last(), Status::executionSucceeded);
        }
    }

    // The command's own write fails. It ends as executionFailed, and the 400 ms wait shows no
    // timer was left running.
    void failedCommandWrite_endsCommandWithoutTimers()
    {
        m_transport->failWrites = true;
        send(DeviceCommand::loadAllManualLogs);
        QCOMPARE(statusesOf(*m_statuses), (QList<Status> {Status::executing, Status::executionFailed}));
        QTest::qWait(400);
        QCOMPARE(m_statuses->size(), 2);
        QCOMPARE(m_data->size(), 0);
    }

    // Here the command write works but an acknowledgement fails. The failure is reported, yet a
    // timer is still running and adds commandTimeout within 1 s.
    void failedAcknowledgement_failsThenTimesOut()
    {
        send(DeviceCommand::loadAllManualLogs);
        m_transport->failWrites = true;
        m_transport->receive(
            DeviceTransfer::split(DeviceTransfer::fixture("answer_three_measurements.bin"))[0]);
        QCOMPARE(statusesOf(*m_statuses), (QList<Status> {Status::executing, Status::executionFailed}));
        QTRY_COMPARE_WITH_TIMEOUT(m_statuses->size(), 3, 1000);
        QCOMPARE(statusesOf(*m_statuses).last(), Status::commandTimeout);
        QCOMPARE(m_data->size(), 0);
    }

private:
    // True when the parser holds no bytes and no blocks and is back in its uninitialized state,
    // the state a new transfer starts from.
    bool parserIsEmpty() const
    {
        const MeasurementSeriesParser &parser = m_transport->engineParser();
        return parser.buffer().isEmpty() && parser.blocks().empty()
            && parser.status() == MeasurementSeriesParseStatus::uninitialized;
    }
};

QTEST_GUILESS_MAIN(TestHardwareCommunicationDataProviderImpl)
#include "tst_hardware_communication_data_provider_impl.moc"
