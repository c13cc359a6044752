// Feeds arbitrary device bytes to the block parser. The input is a list of records, so the
// fuzzer chooses where chunks end:
//   a byte c < 0x80 followed by c bytes: one chunk for parse() (shorter at the end of the input);
//   a byte c >= 0x80: an operation, (c & 3) == 0 reset(), == 1 convert() with the last log
//   titles, == 2 convert() with none, == 3 nothing.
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

void convert(const MeasurementSeriesParser &parser, const QStringList &titles)
{
    try {
        const MeasurementSeries series = parser.convert(titles);
        for (const Measurement &m : series.measurements) {
            check(!m.id.isEmpty());
            (void)m.toJson();
        }
    } catch (const ParseException &) {
    } catch (const FormatException &) {
    } catch (const std::invalid_argument &) { }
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
    std::size_t pos = 0;
    while (pos < size) {
        const std::uint8_t control = data[pos++];
        if (control >= 0x80) {
            switch (control & 3) {
            case 0:
                parser.reset();
                check(parser.status() == MeasurementSeriesParseStatus::uninitialized
                      && parser.blocks().empty());
                break;
            case 1:
                convert(parser, parser.lastLogHeaders().value_or(QStringList()));
                break;
            case 2:
                convert(parser, {});
                break;
            default:
                break;
            }
            continue;
        }
        const std::size_t length = std::min<std::size_t>(control, size - pos);
        const std::size_t blocksBefore = parser.blocks().size();
        const qsizetype bufferBefore = parser.buffer().size();
        parser.parse(QByteArray(reinterpret_cast<const char *>(data + pos), static_cast<qsizetype>(length)));
        pos += length;

        const MeasurementSeriesParseStatus status = parser.status();
        check(status != MeasurementSeriesParseStatus::uninitialized
              && status != MeasurementSeriesParseStatus::checksumError);
        const bool stored = status == MeasurementSeriesParseStatus::awaitingNext;
        check(parser.blocks().size() == blocksBefore + (stored ? 1 : 0));
        check(stored ? parser.buffer().isEmpty()
                     : parser.buffer().size() == bufferBefore + static_cast<qsizetype>(length));
    }
    convert(parser, parser.lastLogHeaders().value_or(QStringList()));
    return 0;
}
