// Feeds arbitrary device bytes to the block parser. The input is a list of records, so the
// fuzzer chooses where chunks end:
//   a byte c < 0x80 followed by c bytes: one chunk for parse() (shorter at the end of the input);
//   a byte c >= 0x80: an operation, (c & 3) == 0 reset(), == 1 convert() with the last log
//   titles, == 2 convert() with none, == 3 nothing.
// After a chunk that completes a transfer, the transfer is taken out and converted as the command
// engine does, and what followed its end marker is read on.
// parse() must never throw; convert() may only throw the errors it documents.

#include "exceptions/format_exception.h"
#include "exceptions/parse_exception.h"
#include "util/logger.h"
#include "util/measurement_series_parser.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace {

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void convert(const MeasurementSeriesParser::Blocks &blocks, const QStringList &titles)
{
    try {
        const MeasurementSeries series = MeasurementSeriesParser::convert(blocks, titles);
        for (const Measurement &m : series.measurements) {
            check(!m.id.isEmpty());
            (void)m.toJson();
        }
    } catch (const ParseException &) {
    } catch (const FormatException &) {
    } catch (const std::invalid_argument &) { }
}

std::size_t blockCount(const MeasurementSeriesParser &parser)
{
    return parser.blocks().size() + parser.interruptedAnswerBlocks().size();
}

// One chunk, with the checks of what parse() promises.
void parseChunk(MeasurementSeriesParser &parser, const QByteArray &chunk)
{
    const std::size_t blocksBefore = blockCount(parser);
    const qsizetype bufferBefore = parser.buffer().size();
    parser.parse(chunk);
    const MeasurementSeriesParseStatus status = parser.status();
    check(status != MeasurementSeriesParseStatus::uninitialized
          && status != MeasurementSeriesParseStatus::checksumError);
    const bool stored = status == MeasurementSeriesParseStatus::awaitingNext;
    check(blockCount(parser) == blocksBefore + (stored ? 1 : 0));
    check(stored ? parser.buffer().isEmpty() : parser.buffer().size() == bufferBefore + chunk.size());
    check(!parser.interruptsAnswer() || parser.isOnline());
}

// What the command engine does at the end of a transfer.
void finishTransfer(MeasurementSeriesParser &parser, QStringList &remembered)
{
    while (parser.status() == MeasurementSeriesParseStatus::completed) {
        const bool inner = parser.interruptsAnswer();
        const std::size_t answerBlocks = parser.interruptedAnswerBlocks().size();
        const qsizetype bufferBefore = parser.buffer().size();
        MeasurementSeriesParser::Transfer transfer = parser.takeCompletedTransfer();
        check(parser.buffer().size() <= bufferBefore - 2);
        if (inner) {
            check(transfer.online && parser.status() == MeasurementSeriesParseStatus::awaitingNext
                  && !parser.interruptsAnswer() && parser.blocks().size() == answerBlocks);
        } else {
            check(parser.status() == MeasurementSeriesParseStatus::uninitialized && parser.blocks().empty());
        }
        if (transfer.online && transfer.lastLogHeaders()) {
            remembered = *transfer.lastLogHeaders();
        }
        convert(transfer.blocks, remembered);
        if (!parser.buffer().isEmpty()) {
            parseChunk(parser, QByteArray());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Logger::setSink([](QtMsgType, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    MeasurementSeriesParser parser;
    QStringList remembered;
    std::size_t pos = 0;
    while (pos < size) {
        const std::uint8_t control = data[pos++];
        if (control >= 0x80) {
            switch (control & 3) {
            case 0:
                parser.reset();
                check(parser.status() == MeasurementSeriesParseStatus::uninitialized
                      && parser.blocks().empty() && !parser.interruptsAnswer());
                break;
            case 1:
                convert(parser.blocks(), parser.lastLogHeaders().value_or(QStringList()));
                break;
            case 2:
                convert(parser.blocks(), {});
                break;
            default:
                break;
            }
            continue;
        }
        const std::size_t length = std::min<std::size_t>(control, size - pos);
        parseChunk(parser,
                   QByteArray(reinterpret_cast<const char *>(data + pos), static_cast<qsizetype>(length)));
        pos += length;
        finishTransfer(parser, remembered);
    }
    convert(parser.blocks(), parser.lastLogHeaders().value_or(QStringList()));
    return 0;
}
