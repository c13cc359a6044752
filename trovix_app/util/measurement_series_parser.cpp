/*
 * Collects device bytes into blocks, groups them into transfers and converts a transfer into
 * measurements. parse appends each chunk to a buffer. Only when the buffer ends with a trailer is
 * it passed to the block factory, and then store files the block. An unprefixed header arriving
 * during an answer opens a second, interrupting transfer. A buffer starting with an end marker
 * sets the completed status, and takeCompletedTransfer hands out the interrupting or current
 * transfer while keeping the bytes after the marker. convert walks the blocks header by header,
 * attaching the log blocks that follow each one and filling missing log times.
 */
#include "util/measurement_series_parser.h"

#include "exceptions/parse_exception.h"
#include "util/logger.h"

#include <QByteArrayView>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// Explicit ranges rather than isalnum, so the locale cannot change the result.
bool isAsciiAlphanumeric(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Earliest and latest moments a log time may have (years 1 to 9999).
constexpr double earliestMSecs = -62135596800000.0;
constexpr double latestMSecs = 253402300799999.0;

// The time of a log without its own: spread evenly between the header's start and end.
QDateTime autoLogTimestamp(const MeasurementSeriesHeaderBlockData &header, int logNr)
{
    // A single log takes the start, which also keeps steps from being zero in the division.
    if (header.logCount == 1) {
        return header.start;
    }
    // Computed in double so that large spans cannot overflow qint64 when multiplied by the step.
    const auto start = static_cast<double>(header.start.toMSecsSinceEpoch());
    const auto end = static_cast<double>(header.end.toMSecsSinceEpoch());
    // In 64 bits: a count or number of -2147483648 minus one does not fit an int.
    const auto steps = static_cast<double>(static_cast<qint64>(header.logCount) - 1);
    const auto step = static_cast<double>(static_cast<qint64>(logNr) - 1);
    // Example: start 0, end 9000 ms, logCount 4, logNr 2. Then steps is 3 and step is 1, so the
    // offset is 3000 ms. trunc rounds toward zero.
    const double offset = std::trunc((end - start) / steps * step);
    const double msecs = start + offset;
    if (!std::isfinite(msecs) || msecs < earliestMSecs || msecs > latestMSecs) {
        throw ParseException(QStringLiteral("Log time of log %1 is out of range").arg(logNr));
    }
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), Qt::UTC);
}

MeasurementLog buildLog(MeasurementSeriesLogBlockData data, const MeasurementSeriesHeaderBlockData &header)
{
    // data is taken by value so that the missing time can be filled in before building.
    if (!data.time) {
        data.time = autoLogTimestamp(header, data.logNr);
    }
    return MeasurementLogBuilder().setFromBlockData(data).build();
}

} // namespace

bool MeasurementSeriesParser::endsWithTrailer(QByteArrayView text)
{
    const qsizetype size = text.size();
    // A trailer is '&' followed by five ASCII letters or digits, for example "&AB12C" at the very
    // end. Anything of six bytes or fewer is rejected.
    if (size <= 5 || text[size - 6] != '&') {
        return false;
    }
    for (qsizetype i = size - 5; i < size; ++i) {
        if (!isAsciiAlphanumeric(text[i])) {
            return false;
        }
    }
    return true;
}

std::optional<QStringList> MeasurementSeriesTransfer::lastLogHeaders() const
{
    if (!lastLogHeaderBlock) {
        return std::nullopt;
    }
    return lastLogHeaderBlock->headers();
}

const MeasurementSeriesParser::Blocks &MeasurementSeriesParser::interruptedAnswerBlocks() const
{
    static const Blocks none;
    // The blocks of the interrupted answer stay in m_transfer while the interrupting transfer
    // collects the rest. Without an interruption a shared empty list is returned.
    return m_interrupting ? m_transfer.blocks : none;
}

qsizetype MeasurementSeriesParser::firstBlockStart(QByteArrayView text)
{
    const auto isLineMark = [](char c) { return c == '\x01' || c == '\x02' || c == '\x03' || c == '\x05'; };
    const auto startsBlock = [&](qsizetype at) {
        // A block starts at a line mark byte, or at '&' with a line mark two bytes later (the
        // prefix is two bytes long).
        return isLineMark(text[at]) || (text[at] == '&' && at + 2 < text.size() && isLineMark(text[at + 2]));
    };
    if (text.isEmpty() || startsBlock(0)) {
        return 0;
    }
    for (qsizetype at = 1; at < text.size(); ++at) {
        if (startsBlock(at)) {
            return at;
        }
    }
    // Without any block start nothing is skipped, and the factory reports the bad text.
    return 0;
}

void MeasurementSeriesParser::parse(QByteArrayView bytes)
{
    m_status = MeasurementSeriesParseStatus::parsingBlock;
    m_buffer.append(bytes);
    // The end marker is checked before the trailer, so a buffer starting with "&=" is never handed
    // to the block factory.
    if (endMarkerLength() > 0) {
        m_status = MeasurementSeriesParseStatus::completed;
        return;
    }
    // Chunks may split a block anywhere, so bytes accumulate until the buffer ends with a trailer.
    if (!endsWithTrailer(m_buffer)) {
        return;
    }

    // Line noise before the first block of a transfer (a meter just switched on, a cable
    // plugged in) is dropped; between blocks nothing is.
    const qsizetype start = m_transfer.blocks.empty() ? firstBlockStart(m_buffer) : 0;
    if (start > 0) {
        logWarning()
            << QStringLiteral("Skipped %1 bytes of line noise in front of the first block").arg(start);
    }
    const QByteArrayView text = QByteArrayView(m_buffer).sliced(start);

    std::shared_ptr<const MeasurementSeriesBlock> block;
    try {
        // On failure the status becomes parseError and the buffer keeps its bytes, because the
        // clearing below is skipped.
        block = MeasurementSeriesBlockFactory::createBlock(text);
    } catch (const std::exception &error) {
        logError() << QStringLiteral("Error while parsing block - ") + QString::fromUtf8(error.what());
        m_status = MeasurementSeriesParseStatus::parseError;
        return;
    } catch (...) {
        logError() << QStringLiteral("Error while parsing block - unknown error");
        m_status = MeasurementSeriesParseStatus::parseError;
        return;
    }

    // The prefix flag is taken from the text after noise removal, since the factory drops the
    // prefix.
    store(std::move(block), text.startsWith('&'));
    // Keeps the buffer's capacity for the next block.
    m_buffer.resize(0);
    m_status = MeasurementSeriesParseStatus::awaitingNext;
}

void MeasurementSeriesParser::store(std::shared_ptr<const MeasurementSeriesBlock> block, bool prefixed)
{
    const MeasurementSeriesBlock::Kind kind = block->kind();
    const bool header = kind == MeasurementSeriesBlock::Kind::header;
    // Routing: with an interruption open, unprefixed blocks go to it and prefixed ones continue
    // the answer. An unprefixed header during an answer opens the interruption. Otherwise the
    // first block of a transfer sets its answer and online flags.
    Transfer *target = &m_transfer;
    if (m_interrupting) {
        // Blocks with a prefix still belong to the interrupted answer.
        if (!prefixed) {
            target = &*m_interrupting;
        }
    } else if (header && !prefixed && m_transfer.answer) {
        // The interruption is marked online because it begins with an unprefixed header.
        m_interrupting.emplace();
        m_interrupting->online = true;
        target = &*m_interrupting;
    } else if (m_transfer.blocks.empty()) {
        m_transfer.answer = prefixed;
        // Decided by the first block: a transfer that begins otherwise is no online one.
        m_transfer.online = header && !prefixed;
    }
    if (kind == MeasurementSeriesBlock::Kind::logHeader) {
        // Only the latest log header block is kept, for lastLogHeaders.
        target->lastLogHeaderBlock = std::static_pointer_cast<const MeasurementSeriesLogHeaderBlock>(block);
    }
    target->blocks.push_back(std::move(block));
}

qsizetype MeasurementSeriesParser::endMarkerLength() const
{
    // Called for every chunk, and nearly every chunk is part of a block: its first two bytes
    // settle that ("&=" is no block's prefix).
    const qsizetype size = m_buffer.size();
    const char *data = m_buffer.constData();
    // The third byte is read only when at least three bytes are present.
    if (size < 3 || data[0] != '&' || data[1] != '=') {
        return 0;
    }
    if (data[2] == '\r') {
        // "&=\r" without its LF yet gives 0, so the next chunk is awaited.
        return size >= 4 && data[3] == '\n' ? endMarker.size() : 0;
    }
    // The meter went on with the next transfer right after an end marker without CR LF.
    return blocks().empty() ? 0 : 2;
}

MeasurementSeriesParser::Transfer MeasurementSeriesParser::takeCompletedTransfer()
{
    // The marker length is found before the buffer is replaced below.
    qsizetype marker = endMarkerLength();
    if (marker > 0 && !m_interrupting) {
        // Further end markers right after it close no transfer (the next one has no block yet):
        // a meter that repeats its end marker many times is read past them at once.
        while (QByteArrayView(m_buffer).sliced(marker).startsWith(endMarker)) {
            marker += endMarker.size();
        }
    }
    // The bytes after the marker are copied before reset() clears m_buffer, so the start of the
    // next transfer survives. With no marker the buffer is dropped.
    QByteArray rest = marker > 0 ? m_buffer.sliced(marker) : QByteArray();
    Transfer done;
    // Handing out the interruption leaves the interrupted answer in m_transfer to continue.
    if (m_interrupting) {
        done = std::move(*m_interrupting);
        m_interrupting.reset();
        m_status = MeasurementSeriesParseStatus::awaitingNext;
    } else {
        done = std::exchange(m_transfer, {});
        // reset() also clears m_interrupting and the buffer; the saved rest is put back after it.
        reset();
    }
    m_buffer = std::move(rest);
    return done;
}

MeasurementSeries MeasurementSeriesParser::convert(const QStringList &rememberedLogHeaders) const
{
    return convert(blocks(), rememberedLogHeaders);
}

MeasurementSeries MeasurementSeriesParser::convert(const Blocks &blocks,
                                                   const QStringList &rememberedLogHeaders)
{
    using Kind = MeasurementSeriesBlock::Kind;

    // Every measurement carries the serial number of the transfer's first header block.
    std::optional<QString> serialNumber;
    // The serial number comes from the first header block only, even when later headers carry
    // another.
    for (const auto &block : blocks) {
        if (block->kind() == Kind::header) {
            serialNumber = static_cast<const MeasurementSeriesHeaderBlock &>(*block).data().serialNumber;
            break;
        }
    }

    MeasurementSeries series;
    const std::size_t count = blocks.size();
    // Reserves one measurement per header block, since each header yields one.
    series.measurements.reserve(static_cast<qsizetype>(std::count_if(
        blocks.begin(), blocks.end(), [](const auto &block) { return block->kind() == Kind::header; })));
    std::size_t i = 0;
    while (i < count) {
        if (blocks[i]->kind() != Kind::header) {
            ++i;
            continue;
        }
        const MeasurementSeriesHeaderBlockData &header
            = static_cast<const MeasurementSeriesHeaderBlock &>(*blocks[i]).data();
        // A header needs a block after it to give its logs.
        if (i + 1 >= count) {
            throw ParseException(QStringLiteral("Expected a log block after the last header block"));
        }
        const MeasurementSeriesBlock &next = *blocks[i + 1];
        QList<MeasurementLog> logs;
        switch (next.kind()) {
        case Kind::logHeader: {
            const auto &logHeader = static_cast<const MeasurementSeriesLogHeaderBlock &>(next);
            // Counts the following headless blocks first, so the logs list is reserved once.
            std::size_t j = i + 2;
            while (j < count && blocks[j]->kind() == Kind::logHeadless) {
                ++j;
            }
            logs.reserve(static_cast<qsizetype>(j - i - 1));
            // The log header block itself carries the first log.
            logs.append(buildLog(logHeader.data(), header));
            // The columns of this log header serve every following headless block, so titles are
            // matched once.
            const MeasurementSeriesLogColumns &columns = logHeader.columns();
            j = i + 2;
            while (j < count && blocks[j]->kind() == Kind::logHeadless) {
                const auto &headless = static_cast<const MeasurementSeriesLogHeadlessBlock &>(*blocks[j]);
                logs.append(buildLog(headless.parseValues(columns), header));
                ++j;
            }
            i = j;
            break;
        }
        case Kind::logHeadless: {
            // A headless block directly after a header is accepted only as the last block. It is
            // read with titles remembered from an earlier transfer.
            if (i + 2 != count) {
                throw ParseException(QStringLiteral("Expected headless block to be the last block"));
            }
            MeasurementSeriesLogBlockData data
                = static_cast<const MeasurementSeriesLogHeadlessBlock &>(next).parseValues(
                    rememberedLogHeaders);
            // Here a missing time takes the header's end, not a spread time.
            if (!data.time) {
                data.time = header.end;
            }
            logs.append(MeasurementLogBuilder().setFromBlockData(data).build());
            i = count;
            break;
        }
        // Two header blocks in a row cannot be paired, so the conversion stops.
        case Kind::header:
            throw ParseException(QStringLiteral("Expected type MeasurementSeriesLogHeaderBlock or "
                                                "MeasurementSeriesLogHeadlessBlock instead of ")
                                 + next.typeName() + QStringLiteral(" as next block"));
        }

        // Each header yields one measurement holding the logs gathered above.
        MeasurementBuilder builder;
        builder.serialNumber = serialNumber;
        builder.additionalData = header.additionalData;
        builder.calibration = header.calibration;
        builder.sensor = header.sensor;
        builder.startDateTime = header.start;
        builder.endDateTime = header.end;
        builder.logs = std::move(logs);
        series.measurements.append(builder.build());
    }
    return series;
}

void MeasurementSeriesParser::reset()
{
    // Drops both transfers and the buffered bytes.
    m_status = MeasurementSeriesParseStatus::uninitialized;
    m_transfer = {};
    m_interrupting.reset();
    m_buffer.clear();
}
