// ctest: tz-berlin
#include "exceptions/format_exception.h"
#include "exceptions/parse_exception.h"
#include "util/device_date_time.h"
#include "util/device_transfer.h"
#include "util/logger.h"
#include "util/measurement_series_parser.h"

#include <QTest>
#include <QUuid>

#include <cmath>
#include <stdexcept>

using Status = MeasurementSeriesParseStatus;
using Kind = MeasurementSeriesBlock::Kind;

namespace {

// Line end used between the lines of a block and before each trailer.
const QByteArray crLf = "\r\n";

// Builds a header block: prefix, a marker byte and the serial number, a line of six titles, a data
// line, and the trailer. The data line splits start and end each into a date field and a time
// field, so it holds eight fields for six titles; the "six titles, nine values" row expects data
// length 7, so the parser joins each date with its time before counting. An empty prefix gives the
// meter's own report.
QByteArray headerBlock(const QByteArray &serial, const QByteArray &start, const QByteArray &end, int logCount,
                       const QByteArray &prefix = "&1")
{
    // Texts are "yy.MM.dd HH:mm:ss": left(8) takes the date and mid(9) skips the single blank, so
    // "24.03.11 10:04:00" gives "24.03.11" and "10:04:00".
    const auto [startDate, startTime] = std::pair(start.left(8), start.mid(9));
    const auto [endDate, endTime] = std::pair(end.left(8), end.mid(9));
    return prefix + "\x05" + serial + "\t\x01" + "additional data\tcalibration\tsensor\tstart\tend\tlogs"
        + crLf + "\x02" + "Beam\tSpruce\tPin\t" + startDate + "\t" + startTime + "\t" + endDate + "\t"
        + endTime + "\t" + QByteArray::number(logCount) + " Log" + crLf + "&Ab3De";
}

// A log header block: a title line and one value line, each after its own marker byte, then a
// trailer; the default prefix is "&2".
QByteArray logHeaderBlock(const QByteArray &titles, const QByteArray &values, const QByteArray &prefix = "&2")
{
    return prefix + "\x02" + titles + crLf + "\x03" + values + crLf + "&Xy12z";
}

// A log block with values only; its titles come from the last log header seen, or from the titles
// passed to convert.
QByteArray headlessBlock(const QByteArray &values, const QByteArray &prefix = "&3")
{
    return prefix + "\x03" + values + crLf + "&q9W8e";
}

// Feeds each block whole and in order and returns the parser in whatever status the last block
// left; it goes on feeding after a parse error.
MeasurementSeriesParser parsed(const QList<QByteArray> &blocks)
{
    MeasurementSeriesParser parser;
    for (const QByteArray &block : blocks) {
        parser.parse(block);
    }
    return parser;
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// The local JSON of a series holds every field but the ids, which are new on every conversion.
QString storedForm(const MeasurementSeries &series)
{
    return series.toJson();
}

} // namespace

// logLines gathers logger output so tests can check the exact error line a failed block produces.
class TestMeasurementSeriesParser : public QObject
{
    Q_OBJECT

    QStringList logLines;

private slots:
    void initTestCase()
    {
        Logger::setSink([this](QtMsgType, const QString &line) { logLines.append(line); });
    }
    void cleanupTestCase() { Logger::setSink({}); }
    void init() { logLines.clear(); }

    void framing_statusAfterEachChunk_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<Status>>("statuses");
        // The literal is split after \xB0 because a following C would otherwise be read as one
        // more hex digit of the same escape; the same split recurs throughout.
        const QByteArray block = headlessBlock("Log 1\t9.5%\t19.7\xB0"
                                               "C");
        // "&=" alone leaves the parser in parsingBlock; the CR LF in the next chunk completes the
        // transfer.
        QTest::newRow("end marker in two chunks")
            << QList<QByteArray> {"&=", "\r\n"} << QList<Status> {Status::parsingBlock, Status::completed};
        // Without a line end, and with nothing after it, "&=" keeps waiting.
        QTest::newRow("end marker without line end")
            << QList<QByteArray> {"&="} << QList<Status> {Status::parsingBlock};
        // A block whose last trailer byte comes in the next chunk is not yet a block; it completes
        // once all five characters after "&" are there.
        QTest::newRow("trailer split over two chunks")
            << QList<QByteArray> {block.chopped(1), block.right(1)}
            << QList<Status> {Status::parsingBlock, Status::awaitingNext};
        // A trailer character that is neither letter nor digit means no block end was found, so
        // the bytes stay buffered and nothing fails.
        QTest::newRow("trailer with a non-alphanumeric character")
            << QList<QByteArray> {block.chopped(1) + "-"} << QList<Status> {Status::parsingBlock};
        // Five characters without CR LF and "&" before them can never end a block.
        QTest::newRow("five characters are never a block")
            << QList<QByteArray> {"abcde"} << QList<Status> {Status::parsingBlock};
        // A trailer with nothing in front is a block end with an empty body, and that body fails.
        QTest::newRow("trailer without a body")
            << QList<QByteArray> {"&abcde"} << QList<Status> {Status::parseError};
        // 0xFF is no letter or digit, so this text is still waiting for its end.
        QTest::newRow("byte 0xFF in the trailer")
            << QList<QByteArray> {QByteArray("x\r\n&abcd\xFF")} << QList<Status> {Status::parsingBlock};
    }
    void framing_statusAfterEachChunk()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<Status>, statuses);
        MeasurementSeriesParser parser;
        // A new parser is uninitialized until bytes arrive.
        QCOMPARE(parser.status(), Status::uninitialized);
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            parser.parse(chunks[i]);
            QCOMPARE(parser.status(), statuses[i]);
        }
    }

    void completeBlock_isStoredAndEmptiesBuffer()
    {
        MeasurementSeriesParser parser;
        parser.parse(headerBlock("SN7", "24.03.11 10:00:00", "24.03.11 10:04:00", 5));
        QCOMPARE(parser.status(), Status::awaitingNext);
        // Once a block completes its bytes leave the buffer; the garbage test checks that an empty
        // buffer and awaitingNext always go together.
        QVERIFY(parser.buffer().isEmpty());
        QCOMPARE(parser.blocks().size(), 1u);
        // The cast relies on the first block being a header, which the kind check on the next line
        // confirms.
        const auto &header = static_cast<const MeasurementSeriesHeaderBlock &>(*parser.blocks()[0]);
        QCOMPARE(header.kind(), Kind::header);
        QCOMPARE(header.data().serialNumber, QStringLiteral("SN7"));
        QCOMPARE(header.data().additionalData, QStringLiteral("Beam"));
        // The device fields are read as UTC wall time: 10:00:00 in the block is 10:00:00 UTC.
        QCOMPARE(header.data().start, utc(2024, 3, 11, 10, 0, 0));
        QCOMPARE(header.data().end, utc(2024, 3, 11, 10, 4, 0));
        QCOMPARE(header.data().logCount, 5);
        // Split at CR LF the header has three lines: serial and titles, the data, and the trailer;
        // the "header with two lines" row rejects fewer.
        QCOMPARE(header.lines().size(), 3);
    }

    void malformedBlock_endsInParseErrorWithLogLine_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QString>("error");
        const QByteArray titles = "logs\ttime\tmoisture\ttemp";
        // A trailer alone has no body and fails with the general format message.
        QTest::newRow("trailer only") << QByteArray("&abcde") << "Invalid block format";
        QTest::newRow("three line ends, no header") << QByteArray("&1\x02"
                                                                  "a\r\nb\r\nc\r\n&abcde")
                                                    << "Invalid block format";
        // Without a prefix and with a single CR LF the text splits into two lines, one short of a
        // header's three.
        QTest::newRow("header with two lines") << QByteArray("\x05SN\t\x01"
                                                             "a\r\n&abcde")
                                               << "Invalid header block line length: 2, expected: 3";
        // Six titles against nine values: after each date is joined with its time, nine fields
        // become seven, so the message reports 6 and 7.
        QTest::newRow("six titles, nine values")
            << QByteArray("&1\x05SN\t\x01"
                          "additional data\tcalibration\tsensor\tstart\tend\tlogs\r\n"
                          "\x02"
                          "a\tb\tc\t24.03.11\t10:00:00\t24.03.11\t10:04:00\t5 Log\textra\r\n&abcde")
            << "Header length (6 is not equal to data length (7)";
        // With "logz" in place of "logs" the count has no title to be found under, and the message
        // names the missing title.
        QTest::newRow("missing header title")
            << QByteArray("&1\x05SN\t\x01"
                          "additional data\tcalibration\tsensor\tstart\tend\tlogz\r\n"
                          "\x02"
                          "a\tb\tc\t24.03.11\t10:00:00\t24.03.11\t10:04:00\t5 Log\r\n&abcde")
            << "Missing value for \"logs\"";
        // Titles and values are compared by count before any value is read: four titles, three
        // values.
        QTest::newRow("log values fewer than titles")
            << logHeaderBlock(titles, "Log 1\t24.03.11  10:00:00\t9.5%")
            << "Header length (4 is not equal to data length (3)";
        // Each measured value needs a number followed by a unit; 9.5 alone has no unit.
        QTest::newRow("value without unit") << logHeaderBlock(titles,
                                                              "Log 1\t24.03.11  10:00:00\t9.5\t19.7\xB0"
                                                              "C")
                                            << "Can not parse 9.5 to value and unit";
        // 1e999 overflows a double to infinity; it is rejected like nan and inf in the next rows,
        // so only finite numbers become values.
        QTest::newRow("moisture too large") << logHeaderBlock(titles,
                                                              "Log 1\t24.03.11  10:00:00\t1e999%\t19.7\xB0"
                                                              "C")
                                            << "Can not parse 1e999% to value and unit";
        QTest::newRow("moisture not a number") << logHeaderBlock(titles,
                                                                 "Log 1\t24.03.11  10:00:00\tnan%\t19.7\xB0"
                                                                 "C")
                                               << "Can not parse nan% to value and unit";
        QTest::newRow("temperature infinite") << logHeaderBlock(titles,
                                                                "Log 1\t24.03.11  10:00:00\t9.5%\tinf\xB0"
                                                                "C")
                                              << QStringLiteral("Can not parse inf\u00B0C to value and unit");
        // Hours run 0 to 23; 24:00:00 is rejected, not rolled over to the next day.
        QTest::newRow("hour 24") << logHeaderBlock(titles,
                                                   "Log 1\t24.03.11  24:00:00\t9.5%\t19.7\xB0"
                                                   "C")
                                 << "Invalid device date-time \"24.03.11  24:00:00\"";
        QTest::newRow("month 13") << logHeaderBlock(titles,
                                                    "Log 1\t24.13.11  10:00:00\t9.5%\t19.7\xB0"
                                                    "C")
                                  << "Invalid device date-time \"24.13.11  10:00:00\"";
        // Log times put two blanks between date and time, unlike the header's one; a single blank
        // is rejected.
        QTest::newRow("log time with one blank") << logHeaderBlock(titles,
                                                                   "Log 1\t24.03.11 10:00:00\t9.5%\t19.7\xB0"
                                                                   "C")
                                                 << "Invalid device date-time \"24.03.11 10:00:00\"";
        // "Log" without a number fails; the message quotes the whole field.
        QTest::newRow("log number missing") << logHeaderBlock(titles,
                                                              "Log\t24.03.11  10:00:00\t9.5%\t19.7\xB0"
                                                              "C")
                                            << "Invalid log number \"Log\"";
        // 99999999999 does not fit an int, while 2147483647 is accepted in a later test; the
        // message quotes only the number, without the "Log " in front.
        QTest::newRow("log number too large")
            << logHeaderBlock(titles,
                              "Log 99999999999\t24.03.11  10:00:00\t9.5%\t19.7\xB0"
                              "C")
            << "Invalid log number \"99999999999\"";
        // Titles are looked up by name: with "moist" the moisture value is missing even though the
        // counts agree.
        QTest::newRow("missing moisture") << logHeaderBlock("logs\ttime\tmoist\ttemp",
                                                            "Log 1\t24.03.11  10:00:00\t9.5%\t1\xB0"
                                                            "C")
                                          << "Missing value for \"moisture\"";
    }
    void malformedBlock_endsInParseErrorWithLogLine()
    {
        QFETCH(QByteArray, block);
        QFETCH(QString, error);
        MeasurementSeriesParser parser;
        parser.parse(block);
        QCOMPARE(parser.status(), Status::parseError);
        // Each failed block yields exactly one log line: this prefix followed by the exception
        // text.
        QCOMPARE(logLines, QStringList {QStringLiteral("Error while parsing block - ") + error});
        // On failure the raw bytes stay in the buffer, compared as Latin-1 text, and no block is
        // stored.
        QCOMPARE(parser.buffer(), QString::fromLatin1(block));
        QVERIFY(parser.blocks().empty());
    }

    // Shows that a failure keeps what was already read and that reset returns the parser to a
    // fresh start.
    void parseError_keepsEarlierBlocks_andResetAllowsANewTransfer()
    {
        MeasurementSeriesParser parser;
        // An empty prefix makes this first header the meter's own report, so isOnline is true.
        parser.parse(headerBlock("SN", "24.03.11 10:00:00", "24.03.11 10:04:00", 1, ""));
        parser.parse(logHeaderBlock("logs\tmoisture\ttemp",
                                    "Log 1\t9.5%\t19.7\xB0"
                                    "C"));
        // A bare trailer fails, but the two stored blocks and the remembered titles survive it.
        parser.parse("&abcde");
        QCOMPARE(parser.status(), Status::parseError);
        QCOMPARE(parser.blocks().size(), 2u);
        QVERIFY(parser.isOnline());
        QVERIFY(parser.lastLogHeaders().has_value());

        // reset clears status, online flag, remembered titles, buffer and blocks, so the parser
        // can leave parseError.
        parser.reset();
        QCOMPARE(parser.status(), Status::uninitialized);
        QVERIFY(!parser.isOnline());
        QVERIFY(!parser.lastLogHeaders().has_value());
        QVERIFY(parser.buffer().isEmpty());
        QVERIFY(parser.blocks().empty());

        // After reset this answer header with the "&1" prefix starts an answer, and isOnline stays
        // false.
        parser.parse(headerBlock("SN", "24.03.11 10:00:00", "24.03.11 10:04:00", 1));
        QCOMPARE(parser.status(), Status::awaitingNext);
        QVERIFY(!parser.isOnline());
    }

    void isOnline_isDecidedByTheFirstBlock_data()
    {
        QTest::addColumn<QList<QByteArray>>("blocks");
        QTest::addColumn<bool>("online");
        // The "&1" prefix marks an answer to a request; without a prefix the header is the meter's
        // own report, which counts as online.
        const QByteArray answerHeader = headerBlock("SN", "24.03.11 10:00:00", "24.03.11 10:01:00", 1, "&1");
        const QByteArray ownHeader = headerBlock("SN", "24.03.11 10:00:00", "24.03.11 10:01:00", 1, "");
        const QByteArray headless = headlessBlock("Log 1\t9.5%\t19.7\xB0"
                                                  "C",
                                                  "");
        QTest::newRow("answer header") << QList<QByteArray> {answerHeader} << false;
        QTest::newRow("header without prefix") << QList<QByteArray> {ownHeader} << true;
        // Only the first block decides: a later answer header does not turn online off.
        QTest::newRow("later answer header changes nothing")
            << QList<QByteArray> {ownHeader, headless, answerHeader} << true;
        // If the first block is not a header the transfer is not online, even when an own header
        // follows.
        QTest::newRow("first block not a header") << QList<QByteArray> {headless, ownHeader} << false;
    }
    void isOnline_isDecidedByTheFirstBlock()
    {
        QFETCH(QList<QByteArray>, blocks);
        QFETCH(bool, online);
        QCOMPARE(parsed(blocks).isOnline(), online);
    }

    // The meter reports a measurement of its own in the middle of an answer: a header block
    // without prefix there starts a transfer of its own, which the next end marker closes; the
    // answer's blocks go on after it, also those that arrive while it is open.
    void ownTransferInsideAnswer_isATransferOfItsOwn()
    {
        const QByteArray titles = "logs\tmoisture\ttemp";
        // In order: answer header, answer log header, own header, own log header with five titles,
        // then a headless block with the answer's "&3" prefix; the own report is still open after
        // the last block.
        MeasurementSeriesParser parser = parsed({
            headerBlock("SN", "24.03.11 10:00:00", "24.03.11 10:02:00", 3),
            logHeaderBlock(titles,
                           "Log 1\t9.5%\t19.7\xB0"
                           "C"),
            headerBlock("SN", "24.03.12 08:00:00", "24.03.12 08:00:00", 1, ""),
            logHeaderBlock("logs\tmoisture\ttemp\tbulk\tatro",
                           "Log 1\t7%\t18\xB0"
                           "C\t650kg/m\xB3\t1.2%",
                           ""),
            headlessBlock("Log 2\t9.0%\t19.0\xB0"
                          "C"),
        });
        QCOMPARE(parser.status(), Status::awaitingNext);
        QVERIFY(parser.interruptsAnswer());
        QVERIFY(parser.isOnline());
        // While the own report is open, blocks() holds its two blocks and
        // interruptedAnswerBlocks() the answer's three, including the headless block that arrived
        // after the own header.
        QCOMPARE(parser.blocks().size(), 2u);
        QCOMPARE(parser.interruptedAnswerBlocks().size(), 3u);
        // The remembered titles are those of the open own report, with bulk and atro.
        QCOMPARE(parser.lastLogHeaders(), QStringList({"logs", "moisture", "temp", "bulk", "atro"}));

        // The end marker closes only the own report; takeCompletedTransfer hands it out, and the
        // parser goes back to the answer.
        parser.parse(MeasurementSeriesParser::endMarker);
        QCOMPARE(parser.status(), Status::completed);
        const MeasurementSeriesParser::Transfer own = parser.takeCompletedTransfer();
        QVERIFY(own.online);
        QCOMPARE(own.lastLogHeaders(), QStringList({"logs", "moisture", "temp", "bulk", "atro"}));
        // The static convert takes the transfer's blocks and no remembered titles, since the own
        // report brings its own log header.
        const MeasurementSeries ownSeries = MeasurementSeriesParser::convert(own.blocks, {});
        QCOMPARE(ownSeries.measurements.size(), 1);
        QCOMPARE(ownSeries.measurements[0].logs[0].bulk, std::optional<double>(650));

        // Back in the answer.
        QCOMPARE(parser.status(), Status::awaitingNext);
        // Back in the answer, online flag, interruption and titles are the answer's again: three
        // titles, not five.
        QVERIFY(!parser.interruptsAnswer());
        QVERIFY(!parser.isOnline());
        QCOMPARE(parser.lastLogHeaders(), QStringList({"logs", "moisture", "temp"}));
        parser.parse(headlessBlock("Log 3\t8.5%\t19.1\xB0"
                                   "C"));
        parser.parse(MeasurementSeriesParser::endMarker);
        QCOMPARE(parser.status(), Status::completed);
        // Taking the answer leaves the parser uninitialized with no blocks, as the last two checks
        // show.
        const MeasurementSeriesParser::Transfer answer = parser.takeCompletedTransfer();
        QVERIFY(!answer.online);
        const MeasurementSeries answered = MeasurementSeriesParser::convert(answer.blocks, {});
        QCOMPARE(answered.measurements.size(), 1);
        // Logs 1 and 2 from before the interruption and log 3 after it form one measurement of
        // three logs.
        QCOMPARE(answered.measurements[0].logs.size(), 3);
        QCOMPARE(answered.measurements[0].logs[2].logNr, 3);
        QCOMPARE(parser.status(), Status::uninitialized);
        QVERIFY(parser.blocks().empty());
    }

    // After the end marker of its own report the meter goes on with the answer at once: both
    // may come in one chunk, also after an end marker without CR LF.
    void endMarkerAndNextBlockInOneChunk_areReadApart_data()
    {
        QTest::addColumn<QByteArray>("end");
        QTest::newRow("end marker") << QByteArray("&=\r\n");
        QTest::newRow("end marker without CR LF") << QByteArray("&=");
    }
    void endMarkerAndNextBlockInOneChunk_areReadApart()
    {
        QFETCH(QByteArray, end);
        const QByteArray next = headlessBlock("Log 2\t9.0%\t19.0\xB0"
                                              "C");
        MeasurementSeriesParser parser = parsed({
            headerBlock("SN", "24.03.11 10:00:00", "24.03.11 10:02:00", 3),
            logHeaderBlock("logs\tmoisture\ttemp",
                           "Log 1\t9.5%\t19.7\xB0"
                           "C"),
            headerBlock("SN", "24.03.12 08:00:00", "24.03.12 08:00:00", 1, ""),
            logHeaderBlock("logs\tmoisture\ttemp",
                           "Log 1\t7%\t18\xB0"
                           "C",
                           ""),
        });
        // The end and the first ten bytes of the next block arrive in one chunk: the own report
        // completes, and the ten bytes stay buffered as the start of the next block.
        parser.parse(end + next.left(10));
        QCOMPARE(parser.status(), Status::completed);
        // The own report holds its header and its log header: two blocks.
        QCOMPARE(parser.takeCompletedTransfer().blocks.size(), 2u);
        QCOMPARE(parser.buffer(), QString::fromLatin1(next.left(10)));
        parser.parse(next.mid(10));
        QCOMPARE(parser.status(), Status::awaitingNext);
        // The answer now has its header, its log header and the new headless block: three.
        QCOMPARE(parser.blocks().size(), 3u);
        QVERIFY(!parser.isOnline());
        // Alone, a bare "&=" still waits for what follows.
        parser.parse("&=");
        QCOMPARE(parser.status(), Status::parsingBlock);
    }

    // A meter that repeats its end marker: the repeats in the same chunk end nothing more and are
    // dropped with the transfer's end; what follows them is read on.
    void repeatedEndMarkers_areDroppedWithTheTransfersEnd()
    {
        MeasurementSeriesParser parser = parsed({
            headerBlock("SN", "24.03.11 10:00:00", "24.03.11 10:02:00", 3),
            logHeaderBlock("logs\tmoisture\ttemp",
                           "Log 1\t9.5%\t19.7\xB0"
                           "C"),
        });
        const QByteArray next = headerBlock("SN", "24.03.12 08:00:00", "24.03.12 08:00:00", 1);
        // A thousand end markers, then eight bytes of the next header: every repeat is dropped,
        // and only those eight bytes stay buffered.
        parser.parse(MeasurementSeriesParser::endMarker.toByteArray().repeated(1000) + next.left(8));
        QCOMPARE(parser.status(), Status::completed);
        // Taking this answer leaves a fresh parser, so the next header becomes the only block of a
        // new transfer.
        QCOMPARE(parser.takeCompletedTransfer().blocks.size(), 2u);
        QCOMPARE(parser.buffer(), QString::fromLatin1(next.left(8)));
        parser.parse(next.mid(8));
        QCOMPARE(parser.status(), Status::awaitingNext);
        QCOMPARE(parser.blocks().size(), 1u);
    }

    // Noise in front of the first block of a transfer is dropped with a warning; anywhere else a
    // block is read strictly.
    void lineNoise_isSkippedOnlyBeforeTheFirstBlock_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<Status>>("statuses");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QStringList>("log"); // the start of each log line
        // The noise holds no "&", so it cannot contain a prefix or trailer of its own.
        const QByteArray noise("\x7f\xfe~#%\x80\x81 noise \xb0\x11");
        const QByteArray answerHeader = headerBlock("SN", "24.03.11 10:00:00", "24.03.11 10:01:00", 1);
        const QByteArray ownHeader = headerBlock("SN", "24.03.11 10:00:00", "24.03.11 10:01:00", 1, "");
        const QByteArray logHeader = logHeaderBlock("logs\tmoisture\ttemp",
                                                    "Log 1\t9.5%\t19.7\xB0"
                                                    "C");
        // The warning gives the number of bytes dropped, here noise.size().
        const QString skipped
            = QStringLiteral("Skipped %1 bytes of line noise in front of the first block").arg(noise.size());
        QTest::newRow("before an answer")
            << QList<QByteArray> {noise + answerHeader, logHeader}
            << QList<Status> {Status::awaitingNext, Status::awaitingNext} << false << QStringList {skipped};
        // Noise alone in a chunk is held in parsingBlock until a block follows; it is then
        // dropped, and the transfer is still read as online.
        QTest::newRow("in a chunk of its own, before a report of the meter's own")
            << QList<QByteArray> {noise, ownHeader}
            << QList<Status> {Status::parsingBlock, Status::awaitingNext} << true << QStringList {skipped};
        // "&x" is no valid prefix, so those two bytes are dropped with the noise: noise.size() +
        // 2.
        QTest::newRow("noise that looks like a prefix")
            << QList<QByteArray> {"&x" + noise + answerHeader} << QList<Status> {Status::awaitingNext}
            << false
            << QStringList {QStringLiteral("Skipped %1 bytes of line noise in front of the first block")
                                .arg(noise.size() + 2)};
        // Once a block is stored, noise in front of the next block makes that block fail.
        QTest::newRow("between two blocks") << QList<QByteArray> {answerHeader, noise + logHeader}
                                            << QList<Status> {Status::awaitingNext, Status::parseError}
                                            << false << QStringList {"Error while parsing block - "};
        // Noise followed only by a trailer leaves no block to find, so it fails like a bare
        // trailer.
        QTest::newRow("noise and a trailer, no block")
            << QList<QByteArray> {noise + "&ABCDE"} << QList<Status> {Status::parseError} << false
            << QStringList {"Error while parsing block - Invalid block format"};
    }
    void lineNoise_isSkippedOnlyBeforeTheFirstBlock()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<Status>, statuses);
        QFETCH(bool, online);
        QFETCH(QStringList, log);
        MeasurementSeriesParser parser;
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            parser.parse(chunks[i]);
            QCOMPARE(parser.status(), statuses[i]);
        }
        QCOMPARE(logLines.size(), log.size());
        for (qsizetype i = 0; i < log.size(); ++i) {
            QVERIFY2(logLines[i].startsWith(log[i]), qPrintable(logLines[i]));
        }
        // Each awaitingNext status stands for one stored block, so their count gives the expected
        // number of blocks; the first stored block must be the header the noise preceded.
        QCOMPARE(parser.blocks().size(), std::size_t(statuses.count(Status::awaitingNext)));
        if (!parser.blocks().empty()) {
            QCOMPARE(parser.blocks()[0]->kind(), Kind::header);
        }
        QCOMPARE(parser.isOnline(), online);
    }

    void logHeaderBlock_setsLastLogHeaders()
    {
        // A log header and a headless block with no header block before them: the headless values
        // are read with the titles the log header left.
        const MeasurementSeriesParser parser = parsed({logHeaderBlock("logs\tmoisture\ttemp",
                                                                      "Log 4\t9.5%\t19.7\xB0"
                                                                      "C"),
                                                       headlessBlock("Log 5\t9.0%\t19.0\xB0"
                                                                     "C")});
        QCOMPARE(parser.lastLogHeaders(), QStringList({"logs", "moisture", "temp"}));
        QCOMPARE(parser.blocks()[1]->kind(), Kind::logHeadless);
        const auto &headless = static_cast<const MeasurementSeriesLogHeadlessBlock &>(*parser.blocks()[1]);
        // Values are split at tabs and read as Latin-1, so byte 0xB0 becomes U+00B0.
        QCOMPARE(headless.values(), QStringList({"Log 5", "9.0%", "19.0\u00B0C"}));
        // parseValues takes the titles as an argument and reads "Log 5" as log number 5.
        QCOMPARE(headless.parseValues(*parser.lastLogHeaders()).logNr, 5);
    }

    void convert_logHeaderAndHeadlessBlocks_makeOneMeasurement()
    {
        // The header says three logs; each log brings its own time, so nothing is spread between
        // start and end.
        const MeasurementSeriesParser parser = parsed({
            headerBlock("SN1", "24.03.11 12:30:00", "24.03.11 12:31:00", 3),
            logHeaderBlock("logs\ttime\tmoisture\ttemp\tbulk\tatro",
                           "Log 1\t24.03.11  12:30:00\t9.5%\t19.7\xB0"
                           "C\t450kg/m\xB3\t1.5MJ/m\xB3"),
            headlessBlock("Log 2\t24.03.11  12:30:30\t9.0%\t-2\xB0"
                          "F\t460kg/m\xB3\t1.6MJ/m\xB3"),
            headlessBlock("Log 3\t24.03.11  23:31:00\t8.5%\t20\xB0\t470kg/m\xB3\t1.7MJ/m\xB3"),
        });
        const MeasurementSeries series = parser.convert({});
        // convert leaves the series' id and name empty; each measurement gets a random UUID as its
        // id.
        QVERIFY(!series.id && !series.name);
        QCOMPARE(series.measurements.size(), 1);
        const Measurement &m = series.measurements[0];
        QCOMPARE(m.serialNumber, QStringLiteral("SN1"));
        QCOMPARE(m.additionalData, QStringLiteral("Beam"));
        QCOMPARE(m.calibration, QStringLiteral("Spruce"));
        QCOMPARE(m.sensor, QStringLiteral("Pin"));
        QCOMPARE(m.startDateTime, utc(2024, 3, 11, 12, 30, 0));
        QCOMPARE(m.startDateTime.timeSpec(), Qt::UTC);
        QCOMPARE(m.logs.size(), 3);
        QVERIFY(QUuid::fromString(m.id).version() == QUuid::Random);

        // The aggregate lists the log number and time, then each value followed by its unit, in
        // the order of the log header's columns.
        const MeasurementLog expectedFirst {1,    utc(2024, 3, 11, 12, 30, 0), 9.5, Unit::percent,
                                            19.7, Unit::degreeCelsius,         450, Unit::kgPerCubicMeter,
                                            1.5,  Unit::mjPerCubicMeter};
        QCOMPARE(m.logs[0], expectedFirst);
        QCOMPARE(m.logs[1].temperature, -2.0);
        QCOMPARE(m.logs[1].temperatureUnit, Unit::degreeFahrenheit);
        // A bare degree sign with no letter after it, as in the third log, is read as Celsius.
        QCOMPARE(m.logs[2].temperatureUnit, Unit::degreeCelsius);
        // A time given in the values is used as it stands, 23:31 here, even though the header ends
        // at 12:31.
        QCOMPARE(m.logs[2].timestamp, utc(2024, 3, 11, 23, 31, 0));
        QCOMPARE(m.logs[2].logNr, 3);
    }

    void convert_closingHeadlessBlock_usesRememberedTitles_data()
    {
        QTest::addColumn<QStringList>("remembered");
        QTest::addColumn<QByteArray>("values");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QDateTime>("time");
        const QStringList titles {"logs", "time", "moisture", "temp"};
        QTest::newRow("with own time") << titles
                                       << QByteArray("Log 1\t24.03.11  10:00:30\t9.5%\t19.7\xB0"
                                                     "C")
                                       << QString() << utc(2024, 3, 11, 10, 0, 30);
        // A closing headless block without a time column takes the header's end, 10:01:00;
        // spreading by log number 1 would have given the start.
        QTest::newRow("without time takes the header's end") << QStringList {"logs", "moisture", "temp"}
                                                             << QByteArray("Log 1\t9.5%\t19.7\xB0"
                                                                           "C")
                                                             << QString() << utc(2024, 3, 11, 10, 1, 0);
        // With no remembered titles the three values meet zero titles, and convert throws
        // std::invalid_argument with the count message.
        QTest::newRow("no remembered titles")
            << QStringList()
            << QByteArray("Log 1\t9.5%\t19.7\xB0"
                          "C")
            << "Header length (0 is not equal to data length (3)" << QDateTime();
    }
    void convert_closingHeadlessBlock_usesRememberedTitles()
    {
        QFETCH(QStringList, remembered);
        QFETCH(QByteArray, values);
        QFETCH(QString, error);
        QFETCH(QDateTime, time);
        // An own report with an empty prefix on both blocks: the values' titles can only come from
        // convert's argument.
        const MeasurementSeriesParser parser = parsed(
            {headerBlock("SN", "24.03.11 10:00:00", "24.03.11 10:01:00", 5, ""), headlessBlock(values, "")});
        QCOMPARE(parser.status(), Status::awaitingNext);
        if (!error.isEmpty()) {
            // The catch takes only std::invalid_argument; any other exception type leaves this
            // test as a failure.
            try {
                parser.convert(remembered);
                QFAIL("convert did not fail");
            } catch (const std::invalid_argument &e) {
                QCOMPARE(QString::fromUtf8(e.what()), error);
            }
            return;
        }
        const MeasurementSeries series = parser.convert(remembered);
        QCOMPARE(series.measurements.size(), 1);
        QCOMPARE(series.measurements[0].logs.size(), 1);
        QCOMPARE(series.measurements[0].logs[0].timestamp, time);
    }

    void convert_failures_data()
    {
        QTest::addColumn<QList<QByteArray>>("blocks");
        QTest::addColumn<QString>("error");
        const QByteArray header = headerBlock("SN", "24.03.11 10:00:00", "24.03.11 10:01:00", 2);
        const QByteArray logHeader = logHeaderBlock("logs\tmoisture\ttemp",
                                                    "Log 1\t9.5%\t19.7\xB0"
                                                    "C");
        const QByteArray headless = headlessBlock("Log 2\t9.5%\t19.7\xB0"
                                                  "C");
        // Two headers in a row: the second stands where a log block is due, and the message names
        // the expected and the found types.
        QTest::newRow("header after header")
            << QList<QByteArray> {header, header, logHeader}
            << "ParseException - Expected type MeasurementSeriesLogHeaderBlock or "
               "MeasurementSeriesLogHeadlessBlock "
               "instead of MeasurementSeriesHeaderBlock as next block";
        // A headless block may only close a transfer; when more blocks follow it, convert rejects
        // it.
        QTest::newRow("headless block not last")
            << QList<QByteArray> {header, headless, header, logHeader}
            << "ParseException - Expected headless block to be the last block";
        // Every header needs at least one log block after it.
        QTest::newRow("header last") << QList<QByteArray> {header, logHeader, header}
                                     << "ParseException - Expected a log block after the last header block";
        // Cutting the serial field out of the first header leaves a required field empty; this
        // message carries no ParseException prefix.
        QTest::newRow("first header without serial number")
            << QList<QByteArray> {QByteArray(header).replace("\x05SN\t", ""), logHeader}
            << "All required fields must be set.";
        // Start 2024 and end 2040 with a count of 2 give one step of sixteen years; log 2000000000
        // lies 1999999999 steps on, far past year 9999, so convert throws.
        QTest::newRow("log time beyond the calendar")
            << QList<QByteArray> {headerBlock("SN", "24.03.11 10:00:00", "40.03.11 10:00:00", 2),
                                  logHeaderBlock("logs\tmoisture\ttemp",
                                                 "Log 2000000000\t9.5%\t1\xB0"
                                                 "C")}
            << "ParseException - Log time of log 2000000000 is out of range";
    }
    void convert_failures()
    {
        QFETCH(QList<QByteArray>, blocks);
        QFETCH(QString, error);
        const MeasurementSeriesParser parser = parsed(blocks);
        // Every block parses on its own; only convert, which checks their order and content,
        // fails.
        QCOMPARE(parser.status(), Status::awaitingNext);
        try {
            parser.convert({});
            QFAIL("convert did not fail");
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }

    void convert_skipsLogBlocksBeforeTheFirstHeader()
    {
        // The headless block before the first header belongs to no measurement and is dropped, so
        // only log 1 remains.
        const MeasurementSeriesParser parser = parsed({
            headlessBlock("Log 9\t1%\t1\xB0"
                          "C"),
            headerBlock("SN", "24.03.11 10:00:00", "24.03.11 10:01:00", 1),
            logHeaderBlock("logs\tmoisture\ttemp",
                           "Log 1\t9.5%\t19.7\xB0"
                           "C"),
        });
        const MeasurementSeries series = parser.convert({});
        QCOMPARE(series.measurements.size(), 1);
        QCOMPARE(series.measurements[0].logs.size(), 1);
        QCOMPARE(series.measurements[0].logs[0].logNr, 1);
    }

    void convert_laterHeadersUseTheFirstSerialNumber()
    {
        const QByteArray logHeader = logHeaderBlock("logs\tmoisture\ttemp",
                                                    "Log 1\t9.5%\t19.7\xB0"
                                                    "C");
        // Two headers with different serials: the second measurement takes FIRST as its serial but
        // keeps its own start time, and each gets its own id.
        const MeasurementSeriesParser parser = parsed({
            headerBlock("FIRST", "24.03.11 10:00:00", "24.03.11 10:01:00", 1),
            logHeader,
            headerBlock("SECOND", "24.03.11 11:00:00", "24.03.11 11:01:00", 1),
            logHeader,
        });
        const MeasurementSeries series = parser.convert({});
        QCOMPARE(series.measurements.size(), 2);
        QCOMPARE(series.measurements[1].serialNumber, QStringLiteral("FIRST"));
        QCOMPARE(series.measurements[1].startDateTime, utc(2024, 3, 11, 11, 0, 0));
        QVERIFY(series.measurements[0].id != series.measurements[1].id);
    }

    void convert_logsWithoutTime_areSpreadBetweenStartAndEnd_data()
    {
        QTest::addColumn<int>("logCount");
        QTest::addColumn<QByteArray>("end");
        QTest::addColumn<QList<QDateTime>>("times");
        // Start 10:00 and end 10:04 with five logs: step = 240000 ms / (5 − 1) = 60000 ms, so log
        // n lies at start + (n − 1) minutes: 10:00, 10:01 and 10:02.
        QTest::newRow("five logs over four minutes")
            << 5 << QByteArray("24.03.11 10:04:00")
            << QList<QDateTime> {utc(2024, 3, 11, 10, 0, 0), utc(2024, 3, 11, 10, 1, 0),
                                 utc(2024, 3, 11, 10, 2, 0)};
        // One second over three steps: log 2 at trunc(1000 / 3 × 1) = 333 ms and log 3 at
        // trunc(1000 / 3 × 2) = 666 ms.
        QTest::newRow("uneven spacing is cut towards zero")
            << 4 << QByteArray("24.03.11 10:00:01")
            << QList<QDateTime> {utc(2024, 3, 11, 10, 0, 0), utc(2024, 3, 11, 10, 0, 0).addMSecs(333),
                                 utc(2024, 3, 11, 10, 0, 0).addMSecs(666)};
        // A count of 1 gives zero steps; every log then takes the start time, whatever its number.
        QTest::newRow("one log takes the start")
            << 1 << QByteArray("24.03.11 10:04:00")
            << QList<QDateTime> {utc(2024, 3, 11, 10, 0, 0), utc(2024, 3, 11, 10, 0, 0),
                                 utc(2024, 3, 11, 10, 0, 0)};
    }
    void convert_logsWithoutTime_areSpreadBetweenStartAndEnd()
    {
        QFETCH(int, logCount);
        QFETCH(QByteArray, end);
        QFETCH(QList<QDateTime>, times);
        const MeasurementSeriesParser parser = parsed({
            headerBlock("SN", "24.03.11 10:00:00", end, logCount),
            logHeaderBlock("logs\tmoisture\ttemp",
                           "Log 1\t9.5%\t19.7\xB0"
                           "C"),
            headlessBlock("Log 2\t9.5%\t19.7\xB0"
                          "C"),
            headlessBlock("Log 3\t9.5%\t19.7\xB0"
                          "C"),
        });
        const QList<MeasurementLog> logs = parser.convert({}).measurements.at(0).logs;
        QCOMPARE(logs.size(), times.size());
        for (qsizetype i = 0; i < logs.size(); ++i) {
            QCOMPARE(logs[i].timestamp, times[i]);
            // Spread times keep the UTC time spec.
            QCOMPARE(logs[i].timestamp->timeSpec(), Qt::UTC);
        }
    }

    // Extreme counts and numbers from the device: the step arithmetic must not overflow int
    // (the sanitizer build stops on it; a plain build gave a time thousands of years off).
    void convert_logsWithoutTime_extremeCountOrNumber_computedIn64Bits_data()
    {
        QTest::addColumn<QByteArray>("logCount");
        QTest::addColumn<QByteArray>("logNumber");
        // These values push count − 1 or number − 1 to the int limits; count −2147483648 with
        // number 3 gives 240000 / −2147483649 × 2 ≈ −0.0002 ms, cut to zero, so the start time.
        QTest::newRow("log count -2147483648") << QByteArray("-2147483648") << QByteArray("3");
        QTest::newRow("log number -2147483648") << QByteArray("5") << QByteArray("-2147483648");
        QTest::newRow("both -2147483648") << QByteArray("-2147483648") << QByteArray("-2147483648");
        QTest::newRow("log number 2147483647") << QByteArray("5") << QByteArray("2147483647");
    }
    void convert_logsWithoutTime_extremeCountOrNumber_computedIn64Bits()
    {
        QFETCH(QByteArray, logCount);
        QFETCH(QByteArray, logNumber);
        QByteArray header = headerBlock("SN", "24.03.11 10:00:00", "24.03.11 10:04:00", 0);
        // The header is built with count 0 and its text is then replaced, so the count reaches the
        // parser as raw text.
        header.replace("\t0 Log", "\t" + logCount + " Log");
        const MeasurementSeriesParser parser = parsed({
            header,
            logHeaderBlock("logs\tmoisture\ttemp",
                           "Log " + logNumber
                               + "\t9.5%\t19.7\xB0"
                                 "C"),
        });
        QCOMPARE(parser.blocks().size(), std::size_t(2));
        // The expected time is recomputed in double as start + trunc(span / steps × step); count 5
        // with number 2147483647 gives 60000 × 2147483646 ms, about 4083 years after 2024, still
        // within range.
        const double start = static_cast<double>(utc(2024, 3, 11, 10, 0, 0).toMSecsSinceEpoch());
        const double span = 4 * 60 * 1000;
        const double steps = static_cast<double>(logCount.toLongLong() - 1);
        const double step = static_cast<double>(logNumber.toLongLong() - 1);
        const double msecs = start + std::trunc(span / steps * step);
        constexpr double latest = 253402300799999.0; // 9999-12-31 23:59:59.999
        constexpr double earliest = -62135596800000.0; // 0001-01-01
        // Outside that range convert must throw ParseException instead of giving a time.
        if (msecs < earliest || msecs > latest) {
            QVERIFY_THROWS_EXCEPTION(ParseException, parser.convert({}));
            return;
        }
        const QList<MeasurementLog> logs = parser.convert({}).measurements.at(0).logs;
        QCOMPARE(logs.size(), 1);
        // Within range, convert's milliseconds must equal the truncated double result exactly.
        QCOMPARE(logs[0].timestamp->toMSecsSinceEpoch(), static_cast<qint64>(msecs));
    }

    void deviceDateTime_fields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("expected");
        // now decides the century: a two-digit year stays in now's century if the date is at most
        // twenty years after now; otherwise it falls in the century before.
        const QDateTime mid2024 = utc(2024, 6, 15, 12, 0, 0);
        QTest::newRow("hour 12 stays 12") << "24.03.11 12:30:00" << mid2024 << utc(2024, 3, 11, 12, 30, 0);
        QTest::newRow("hour 23") << "24.03.11 23:05:09" << mid2024 << utc(2024, 3, 11, 23, 5, 9);
        QTest::newRow("hour 0") << "24.03.11 00:00:00" << mid2024 << utc(2024, 3, 11, 0, 0, 0);
        // Each field may have a single digit.
        QTest::newRow("single-digit fields") << "24.3.1 9:5:7" << mid2024 << utc(2024, 3, 1, 9, 5, 7);
        QTest::newRow("twenty years ahead") << "44.06.01 00:00:00" << mid2024 << utc(2044, 6, 1, 0, 0, 0);
        // 2044-07-01 would be more than twenty years after 2024-06-15, so the year is taken as
        // 1944.
        QTest::newRow("past twenty years ahead")
            << "44.07.01 00:00:00" << mid2024 << utc(1944, 7, 1, 0, 0, 0);
        QTest::newRow("last century") << "99.12.31 23:59:59" << mid2024 << utc(1999, 12, 31, 23, 59, 59);
        QTest::newRow("leap day") << "24.02.29 10:00:00" << mid2024 << utc(2024, 2, 29, 10, 0, 0);
        // Blanks around the text are ignored.
        QTest::newRow("surrounding blanks")
            << " 24.03.11 12:30:00 " << mid2024 << utc(2024, 3, 11, 12, 30, 0);
    }
    void deviceDateTime_fields()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, expected);
        // The separator between date and time is passed in: one blank here, as in header blocks.
        const QDateTime value = DeviceDateTime::parse(text, u" ", now);
        QCOMPARE(value, expected);
        QCOMPARE(value.timeSpec(), Qt::UTC);
        // Comparing time() too shows that the wall-clock fields were not shifted by a time zone.
        QCOMPARE(value.time(), expected.time());
    }

    void deviceDateTime_rejectsWhatIsNoDate_data()
    {
        QTest::addColumn<QString>("text");
        // Rejected: 29 February in a non-leap year, minute or second 60, a four-digit year,
        // missing seconds, an AM/PM suffix, dashes, empty text, and a non-digit inside a field.
        for (const char *text :
             {"23.02.29 10:00:00", "24.03.11 12:60:00", "24.03.11 12:00:60", "2024.03.11 12:00:00",
              "24.03.11 12:00", "24.03.11 12:00:00 PM", "24-03-11 12:00:00", "", "24.0x.11 1:2:3"}) {
            QTest::newRow(text) << QString::fromLatin1(text);
        }
    }
    void deviceDateTime_rejectsWhatIsNoDate()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(FormatException,
                                 DeviceDateTime::parse(text, u" ", utc(2024, 6, 15, 12, 0, 0)));
    }

    void fixtures_giveTheSameSeriesWholeInChunksAndByteByByte_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("measurements");
        QTest::addColumn<bool>("online");
        QTest::newRow("answer") << "answer_three_measurements.bin" << 3 << false;
        QTest::newRow("online log header") << "online_log_header.bin" << 1 << true;
        QTest::newRow("online headless") << "online_headless.bin" << 1 << true;
    }
    void fixtures_giveTheSameSeriesWholeInChunksAndByteByByte()
    {
        QFETCH(QString, fixture);
        QFETCH(int, measurements);
        QFETCH(bool, online);
        const QStringList remembered {"logs", "time", "moisture", "temp", "bulk", "atro"};
        // Cutting the fixture into blocks lets feed split each block on its own, so no chunk spans
        // two blocks.
        const QList<QByteArray> blocks = DeviceTransfer::splitBlocks(DeviceTransfer::readFixture(fixture));
        // splitBlocks leaves the end marker with CR LF as the last entry.
        QCOMPARE(blocks.last(), QByteArray("&=\r\n"));

        MeasurementSeriesParser whole;
        DeviceTransfer::feed(whole, blocks, 0);
        QCOMPARE(whole.status(), Status::completed);
        QCOMPARE(whole.isOnline(), online);
        const MeasurementSeries expected = whole.convert(remembered);
        QCOMPARE(expected.measurements.size(), measurements);

        // The fixed seed gives the same chunk sizes on every run, so a failure can be repeated.
        QRandomGenerator random(42);
        for (int round = 0; round < 20; ++round) {
            MeasurementSeriesParser chunked;
            // Round r allows chunks of up to 1 + r % 16 bytes, so bounds 1 to 16 occur across the
            // twenty rounds, with random sizes below each bound.
            DeviceTransfer::feed(chunked, blocks, 1 + round % 16, &random);
            QCOMPARE(chunked.status(), Status::completed);
            // storedForm leaves out the ids, which are new on each conversion; everything else
            // must match the result from whole blocks.
            QCOMPARE(storedForm(chunked.convert(remembered)), storedForm(expected));
        }
        MeasurementSeriesParser byteByByte;
        DeviceTransfer::feed(byteByByte, blocks, 1);
        QCOMPARE(byteByByte.status(), Status::completed);
        // Feeding byte by byte must give as many blocks as feeding whole blocks.
        QCOMPARE(byteByByte.blocks().size(), whole.blocks().size());
        QCOMPARE(storedForm(byteByByte.convert(remembered)), storedForm(expected));
    }

    void answerFixture_content()
    {
        MeasurementSeriesParser parser;
        DeviceTransfer::feed(
            parser, DeviceTransfer::splitBlocks(DeviceTransfer::readFixture("answer_three_measurements.bin")),
            7);
        const MeasurementSeries series = parser.convert({});
        QCOMPARE(series.measurements.size(), 3);
        const Measurement &first = series.measurements[0];
        QCOMPARE(first.serialNumber, QStringLiteral("40213377"));
        QCOMPARE(first.startDateTime, utc(2024, 3, 11, 12, 30, 5));
        QCOMPARE(first.logs.size(), 3);
        QCOMPARE(first.logs[2].moisture, 8.1);
        QCOMPARE(first.logs[2].temperature, 21.7);
        QCOMPARE(first.logs[2].timestamp, utc(2024, 3, 11, 12, 31, 30));

        const MeasurementLog &second = series.measurements[1].logs.at(0);
        QCOMPARE(second.timestamp, utc(2024, 3, 11, 23, 59, 59));
        QCOMPARE(second.temperatureUnit, Unit::degreeCelsius);
        QCOMPARE(second.bulk, 1973.0);
        QCOMPARE(second.bulkUnit, Unit::kgPerCubicMeter);
        QCOMPARE(second.atroUnit, Unit::percent);

        const Measurement &third = series.measurements[2];
        QCOMPARE(third.additionalData, QStringLiteral("Fu\u00DFboden"));
        QCOMPARE(third.logs.size(), 5);
        // The third measurement's logs are one minute apart: log 3 at 10:02 and log 5 at 10:04.
        QCOMPARE(third.logs[4].timestamp, utc(2024, 3, 12, 10, 4, 0));
        QCOMPARE(third.logs[2].timestamp, utc(2024, 3, 12, 10, 2, 0));
    }

    void onlineFixtures_headlessReportUsesTitlesOfTheEarlierTransfer()
    {
        MeasurementSeriesParser parser;
        DeviceTransfer::feed(
            parser, DeviceTransfer::splitBlocks(DeviceTransfer::readFixture("online_log_header.bin")), 0);
        const Measurement first = parser.convert({}).measurements.at(0);
        QCOMPARE(first.logs.at(0).bulk, 7.0);
        QCOMPARE(first.logs.at(0).bulkUnit, Unit::kgPerCubicMeterA);
        QCOMPARE(first.logs.at(0).moisture, 12.5);
        QCOMPARE(first.logs.at(1).atroUnit, Unit::hlPerKg);
        QCOMPARE(first.logs.at(1).temperatureUnit, Unit::degreeFahrenheit);
        // The first transfer's titles are kept and later passed to convert for the second, whose
        // headless report brings none.
        const QStringList remembered = parser.lastLogHeaders().value();

        // reset drops the remembered titles, so the second transfer ends without any, as the check
        // after it shows.
        parser.reset();
        DeviceTransfer::feed(
            parser, DeviceTransfer::splitBlocks(DeviceTransfer::readFixture("online_headless.bin")), 3);
        QCOMPARE(parser.status(), Status::completed);
        QVERIFY(!parser.lastLogHeaders());
        const MeasurementLog log = parser.convert(remembered).measurements.at(0).logs.at(0);
        // Read with those titles, the second report has bulk in g/m³ and atro 2.75.
        QCOMPARE(log.bulkUnit, Unit::gPerCubicMeter);
        QCOMPARE(log.atro, 2.75);
        QCOMPARE(log.timestamp, utc(2024, 3, 13, 8, 5, 0));
    }

    void garbage_neverThrowsOrCrashes()
    {
        QRandomGenerator random(7);
        // The alphabet holds the bytes that matter to framing and to values, so random text often
        // forms prefixes, markers and fields.
        const QByteArray alphabet("&\r\n\t\x01\x02\x03\x05 .:%\xB0\xB3"
                                  "abcXYZ0123456789Log");
        for (int round = 0; round < 300; ++round) {
            MeasurementSeriesParser parser;
            for (int chunk = 0; chunk < 20; ++chunk) {
                QByteArray bytes;
                const int size = static_cast<int>(random.bounded(1, 40));
                for (int i = 0; i < size; ++i) {
                    bytes.append(alphabet[static_cast<qsizetype>(random.bounded(alphabet.size()))]);
                }
                // About one chunk in four gets a valid trailer appended, so blocks end and get
                // parsed instead of only being buffered.
                if (random.bounded(4) == 0) {
                    bytes.append("&a1B2c");
                }
                parser.parse(bytes);
                const Status status = parser.status();
                QVERIFY(status == Status::parsingBlock || status == Status::awaitingNext
                        || status == Status::parseError || status == Status::completed);
                // The buffer is empty exactly in awaitingNext; every other status leaves bytes in
                // it.
                QCOMPARE(parser.buffer().isEmpty(), status == Status::awaitingNext);
            }
            // convert may throw on such blocks; any std::exception is accepted, since the run only
            // checks that parsing and converting never crash.
            try {
                parser.convert({"logs", "moisture", "temp"});
            } catch (const std::exception &) { }
        }
    }
};

QTEST_GUILESS_MAIN(TestMeasurementSeriesParser)
#include "tst_measurement_series_parser.moc"
